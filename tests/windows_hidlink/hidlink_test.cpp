// CHidLink over simulated HID interfaces and frames: the matching rules of
// the device search, exchanges, time-outs, closed links, several links on one
// frame, partial opens, wake-ups and unplugs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tessaron/protocol/codec.h"
#include "tessaron/windows/hid_link.h"
#include "tessaron/windows/sim_hid.h"
#include "tessaron/windows/sim_os.h"

namespace tessaron::win {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace p = tessaron::proto;

const std::wstring kSuffix = L"#7&1a2b3c4d&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::wstring HidPath(std::uint16_t vendor, std::uint16_t product, const std::wstring& tag) {
  return L"\\\\?\\hid#" + DeviceIdText(DeviceEntry(vendor, product)) + L"&" + tag + kSuffix;
}

std::wstring Upper(std::wstring s) {
  for (auto& c : s) {
    if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
  }
  return s;
}

// ---- the device table and the matching rule -----------------------------------

TEST(DeviceTable, IsBuiltFromTheVendorSettingsInItsOrder) {
  const auto& t = kDeviceTable;
  ASSERT_EQ(t.size(), 20u);
  EXPECT_EQ(t[0], DeviceEntry(p::kSecondVendorId, 0x0002));
  EXPECT_EQ(t[1], DeviceEntry(p::kFamilyVendorId, 0x0001));
  EXPECT_EQ(t[2], DeviceEntry(p::kFamilyVendorId, 0x0002));
  EXPECT_EQ(t[3], DeviceEntry(p::kFamilyVendorId, 0x0003));
  for (std::uint16_t i = 0; i < 16; ++i) EXPECT_EQ(t[4 + i], DeviceEntry(p::kFamilyVendorId, 0x0010 + i));
  for (auto entry : t) EXPECT_NE(entry >> 16, 0x845Eu) << "wine's virtual devices would match";
  EXPECT_EQ(DeviceIdText(DeviceEntry(0x7E55, 0x001F)), L"vid_7e55&pid_001f");
}

TEST(DeviceTable, MatchingRules) {
  const auto fam = p::kFamilyVendorId;
  const auto second = p::kSecondVendorId;
  struct Case {
    const char* what;
    std::wstring path;
    std::wstring tag;
    int expected;
  };
  const std::wstring good = HidPath(fam, 0x0001, L"col03");
  const Case cases[] = {
      {"family product 1 on col03", good, L"col03", 1},
      {"family product 0x1F", HidPath(fam, 0x001F, L"col03"), L"col03", 19},
      {"second vendor, product 2", HidPath(second, 0x0002, L"col04"), L"col04", 0},
      {"the tag in upper case", HidPath(fam, 0x0001, L"COL03"), L"col03", -1},
      {"another collection", HidPath(fam, 0x0001, L"col04"), L"col03", -1},
      {"no collection at all", L"\\\\?\\hid#" + DeviceIdText(DeviceEntry(fam, 1)) + kSuffix, L"col03", -1},
      {"product not in the table", HidPath(fam, 0x0004, L"col03"), L"col03", -1},
      {"product just past the table", HidPath(fam, 0x0020, L"col03"), L"col03", -1},
      {"second vendor, product 1", HidPath(second, 0x0001, L"col03"), L"col03", -1},
      {"wine's own device", L"\\\\?\\hid#vid_845e&pid_0001#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       L"col03", -1},
      {"the tag anywhere in the path", L"\\\\?\\hid#" + DeviceIdText(DeviceEntry(fam, 0x10)) + L"#x-col03-y",
       L"col03", 4},
      // Both ids occur: the table's order decides.
      {"two ids in one path", good + L"&" + DeviceIdText(DeviceEntry(second, 2)), L"col03", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchDevicePath(c.path, c.tag), c.expected) << c.what;

  // Hexadecimal in upper case is another text; product 0x1A always has a letter.
  const std::wstring id = DeviceIdText(DeviceEntry(fam, 0x1A));  // "vid_xxxx&pid_001a"
  std::wstring upperHex = id;
  for (std::size_t i : {4u, 5u, 6u, 7u, 13u, 14u, 15u, 16u}) upperHex[i] = Upper(id.substr(i, 1))[0];
  EXPECT_EQ(MatchDevicePath(L"\\\\?\\hid#" + id + L"&col03", L"col03"), 14);
  EXPECT_EQ(MatchDevicePath(L"\\\\?\\hid#" + upperHex + L"&col03", L"col03"), -1);
}

// ---- the link over simulated frames ----------------------------------------------

struct LinkTest : ::testing::Test {
  sim::SimFrame frame;
  SimHidSystem hid;
  LinkTest() { hid.AttachFrame(frame); }

  static p::Report ModeQuery() { return p::withReportId(p::encodeModeFlagQuery()); }
};

TEST_F(LinkTest, FindsAndOpensTheFramesCollections) {
  CHidLink link(hid);
  EXPECT_TRUE(link.FindDevice(kCommandCollection));
  EXPECT_TRUE(link.FindDevice(kPresenceCollection));
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(hid.OpenHandles(), 0);

  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.DevicePath(), hid.PathOf(frame, L"col03"));
  EXPECT_EQ(hid.OpenHandles(), 3);
  const auto attrs = link.QueryAttributes();
  EXPECT_EQ(attrs.vendorId, frame.config().vendorId);
  EXPECT_EQ(attrs.productId, frame.config().productId);
  EXPECT_EQ(attrs.versionNumber, frame.config().release);

  link.CloseDevice();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(hid.OpenHandles(), 0);
  const auto closed = link.QueryAttributes();
  EXPECT_EQ(closed.vendorId | closed.productId | closed.versionNumber, 0);
}

TEST_F(LinkTest, AnExchangeWritesTheCommandAndReadsTheReply) {
  frame.setModeFlag(3);
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  p::Report reply{};
  ASSERT_TRUE(link.Exchange(ModeQuery(), reply));
  EXPECT_EQ(reply[0], p::kReportId);
  EXPECT_EQ(p::modeFlagOf(reply), 3);
  const auto got = frame.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].report, ModeQuery());
}

TEST_F(LinkTest, AReadNotYetAnsweredIsPendingUntilTheReplyComes) {
  frame.setReplyDelay(200ms);
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  ASSERT_TRUE(link.WriteReport(ModeQuery()));
  p::Report reply;
  reply.fill(0xAA);
  ASSERT_EQ(link.ReadReport(reply), err::kIoPending);
  EXPECT_EQ(reply, p::Report{}) << "the buffer is cleared when the read starts";
  ASSERT_TRUE(link.AwaitRead(kReplyWaitMs));
  EXPECT_EQ(reply[1], p::grp::kModeFlagQuery);
}

TEST_F(LinkTest, AReplyWithinTheSecondStillCounts) {
  frame.setReplyDelay(600ms);
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  p::Report reply{};
  EXPECT_TRUE(link.Exchange(ModeQuery(), reply));
  EXPECT_EQ(reply[1], p::grp::kModeFlagQuery);
}

// The real one-second wait, once: the time-out fails the exchange, the link
// stays open and the next exchange gets its own answer.
TEST_F(LinkTest, AnUnansweredReadFailsAfterOneSecondAndLeavesTheLinkUsable) {
  frame.setSilent(true);
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  p::Report reply{};
  const auto start = Clock::now();
  EXPECT_FALSE(link.Exchange(ModeQuery(), reply));
  EXPECT_GE(Clock::now() - start, 1000ms);
  EXPECT_EQ(reply, p::Report{});
  EXPECT_TRUE(link.IsOpen());

  frame.setSilent(false);
  frame.setModeFlag(1);
  ASSERT_TRUE(link.Exchange(ModeQuery(), reply));
  EXPECT_EQ(p::modeFlagOf(reply), 1);
}

// A caller that leaves byte 0 empty still reaches the frame: the link puts
// the report ID in; the exchange's pause goes through the link's time seam.
TEST_F(LinkTest, TheLinkStampsTheReportIdAndPausesThroughItsSeam) {
  frame.setModeFlag(2);
  RecordingPause pause;
  CHidLink link(hid, pause);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  p::Report reply{};
  ASSERT_TRUE(link.Exchange(p::encodeModeFlagQuery(), reply, 100));
  EXPECT_EQ(p::modeFlagOf(reply), 2);
  const auto got = frame.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].report[0], p::kReportId);
  EXPECT_EQ(pause.pauses, std::vector<std::uint32_t>{100});
}

// The simulated port refuses what Windows refuses: a report without the ID.
TEST_F(LinkTest, ThePortRefusesAReportWithoutTheReportId) {
  auto port = hid.CreatePort();
  ASSERT_TRUE(port->Open(hid.PathOf(frame, L"col03")).write);
  EXPECT_FALSE(port->StartWrite(p::encodeModeFlagQuery()));
  EXPECT_TRUE(frame.received().empty());
  EXPECT_TRUE(port->StartWrite(ModeQuery()));
  EXPECT_EQ(frame.received().size(), 1u);
  port->Close();
}

TEST_F(LinkTest, ReadsAndWritesOnAClosedLinkFail) {
  CHidLink link(hid);
  p::Report buf;
  buf.fill(0xAA);
  EXPECT_NE(link.ReadReport(buf), err::kSuccess);
  EXPECT_EQ(buf, p::Report{}) << "a failed read never yields a report";
  EXPECT_FALSE(link.AwaitRead(10));
  EXPECT_FALSE(link.WriteReport(ModeQuery()));

  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  link.CloseDevice();
  EXPECT_EQ(link.ReadReport(buf), err::kInvalidHandle);
  EXPECT_FALSE(link.WriteReport(ModeQuery()));
  EXPECT_TRUE(frame.received().empty());
}

TEST_F(LinkTest, EveryOpenLinkGetsItsOwnCopyOfEachReport) {
  frame.setReplyDelay(150ms);  // the reply comes while `main` waits for it
  CHidLink main(hid), settings(hid), late(hid);
  ASSERT_TRUE(main.OpenDevice(kCommandCollection));
  ASSERT_TRUE(settings.OpenDevice(kCommandCollection));
  p::Report a{}, b{}, c{};
  ASSERT_TRUE(main.Exchange(p::withReportId(p::encodeTouchQuery()), a));
  // Opened after the reply: it was not there to receive it.
  ASSERT_TRUE(late.OpenDevice(kCommandCollection));
  hid.SetWaitLimit(50ms);
  ASSERT_EQ(settings.ReadReport(b), err::kSuccess);
  EXPECT_EQ(b, a);
  EXPECT_EQ(late.ReadReport(c), err::kIoPending);
  EXPECT_FALSE(late.AwaitRead(kReplyWaitMs));
}

TEST_F(LinkTest, ThePresenceCollectionCarriesNoReports) {
  CHidLink smo(hid);
  ASSERT_TRUE(smo.OpenDevice(kPresenceCollection));
  EXPECT_NE(smo.DevicePath().find(L"col04"), std::wstring::npos);
  EXPECT_FALSE(smo.WriteReport(ModeQuery()));
  frame.inject(p::withReportId(p::encodeTouchReply(true)));
  hid.SetWaitLimit(50ms);
  p::Report r{};
  ASSERT_EQ(smo.ReadReport(r), err::kIoPending);
  EXPECT_FALSE(smo.AwaitRead(kReplyWaitMs));
  EXPECT_TRUE(frame.received().empty());
}

TEST_F(LinkTest, CollectionsComeAndGoOnTheirOwn) {
  CHidLink link(hid);
  hid.SetCollectionPresent(frame, L"col03", false);
  EXPECT_FALSE(link.FindDevice(kCommandCollection));
  EXPECT_TRUE(link.FindDevice(kPresenceCollection));
  EXPECT_FALSE(link.OpenDevice(kCommandCollection));
  hid.SetCollectionPresent(frame, L"col03", true);
  EXPECT_TRUE(link.OpenDevice(kCommandCollection));
}

TEST_F(LinkTest, ACollectionOpenedOnlyInPartStillCountsAsOpen) {
  hid.RefuseOpens(L"col03", HidOpened{false, true, false});  // no read handle
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  EXPECT_TRUE(link.WriteReport(ModeQuery()));
  p::Report r{};
  EXPECT_EQ(link.ReadReport(r), err::kInvalidHandle);
  EXPECT_NE(link.QueryAttributes().vendorId, 0);

  SimHidSystem refusing;
  refusing.AttachFrame(frame);
  refusing.RefuseOpens(L"col03", HidOpened{true, true, true});
  CHidLink none(refusing);
  EXPECT_TRUE(none.FindDevice(kCommandCollection));
  EXPECT_FALSE(none.OpenDevice(kCommandCollection));
  EXPECT_FALSE(none.IsOpen());
}

TEST_F(LinkTest, OnlyFramesOfTheTableAreFound) {
  SimHidSystem other;
  sim::FrameConfig cfg;
  cfg.productId = 0x0004;
  sim::SimFrame foreign(cfg);
  other.AttachFrame(foreign);
  other.AddInterface(L"\\\\?\\hid#vid_845e&pid_0001#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  CHidLink link(other);
  EXPECT_FALSE(link.FindDevice(kCommandCollection));
  EXPECT_FALSE(link.OpenDevice(kCommandCollection));
  EXPECT_EQ(other.Walks(), 2) << "every search walks the interfaces again";

  other.SetWalkFails(true);
  other.AttachFrame(frame);
  EXPECT_FALSE(link.FindDevice(kCommandCollection));
}

TEST_F(LinkTest, AnUnpluggedFrameFailsEveryIoUntilItIsOpenedAgain) {
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  frame.setPlugged(false);
  EXPECT_FALSE(link.FindDevice(kPresenceCollection));
  EXPECT_FALSE(link.WriteReport(ModeQuery()));
  p::Report r{};
  EXPECT_EQ(link.ReadReport(r), err::kDeviceNotConnected);

  frame.setPlugged(true);
  EXPECT_FALSE(link.WriteReport(ModeQuery())) << "a handle from before the unplug stays dead";
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  EXPECT_TRUE(link.Exchange(ModeQuery(), r));
}

TEST_F(LinkTest, AnUnplugEndsAWaitingRead) {
  frame.setSilent(true);
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  p::Report r{};
  ASSERT_EQ(link.ReadReport(r), err::kIoPending);
  auto waiting = std::async(std::launch::async, [&] { return link.AwaitRead(kWaitForever); });
  std::this_thread::sleep_for(50ms);
  frame.setPlugged(false);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(r, p::Report{});
}

// The calibration reader waits without limit; the GUI thread wakes it.
TEST_F(LinkTest, SignallingTheReadEventWakesTheReaderWithoutAReport) {
  frame.setSilent(true);
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  p::Report r{};
  ASSERT_EQ(link.ReadReport(r), err::kIoPending);
  auto waiting = std::async(std::launch::async, [&] { return link.AwaitRead(kWaitForever); });
  std::this_thread::sleep_for(50ms);
  link.SignalReadEvent();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get()) << "a wake-up is no answer";

  // The abandoned read is gone: the next exchange gets its own reply.
  frame.setSilent(false);
  frame.setModeFlag(1);
  ASSERT_TRUE(link.Exchange(ModeQuery(), r));
  EXPECT_EQ(p::modeFlagOf(r), 1);
}

// The calibration screen's reader loop: reads until `stop`, handing each
// report on. A read resets the wake-up event, so `stop` is looked at again
// once the read is under way: a stop (and its signal) that came before the
// read started is seen there, one that comes after wakes the wait.
// `beforeRead` runs just before each read, where a stop used to get lost.
void ReadUntilStopped(CHidLink& link, const std::atomic<bool>& stop, const std::function<void(const p::Report&)>& onReport,
                      const std::function<void()>& beforeRead = {}) {
  while (!stop) {
    if (beforeRead) beforeRead();
    p::Report r{};
    const auto code = link.ReadReport(r);
    if (code == err::kIoPending && (stop || !link.AwaitRead(kWaitForever))) break;
    if (code != err::kSuccess && code != err::kIoPending) break;
    if (stop) break;
    onReport(r);
  }
}

// The calibration screen's pattern: a reader thread waits without limit on
// the link while the GUI thread writes the answers on the same link.
TEST_F(LinkTest, AReaderThreadAndAWriterShareOneLink) {
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  std::mutex m;
  std::condition_variable seen;
  std::vector<std::uint8_t> notices;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    ReadUntilStopped(link, stop, [&](const p::Report& r) {
      std::lock_guard<std::mutex> lock(m);
      notices.push_back(r[2]);
      seen.notify_all();
    });
  });
  auto waitFor = [&](std::uint8_t step) {
    std::unique_lock<std::mutex> lock(m);
    return seen.wait_for(lock, 5s, [&] { return !notices.empty() && notices.back() == step; });
  };

  ASSERT_TRUE(link.WriteReport(p::withReportId(p::encodeCalStep(p::cal::kBegin))));
  for (int point = 1; point <= 4; ++point) {
    ASSERT_TRUE(waitFor(std::uint8_t(point))) << "notice for point " << point;
    ASSERT_TRUE(link.WriteReport(p::withReportId(p::encodeCalPointAnswerWindows(point))));
  }
  ASSERT_TRUE(waitFor(p::cal::kCheck));
  ASSERT_TRUE(link.WriteReport(p::withReportId(p::encodeCalStep(p::cal::kCheck))));
  ASSERT_TRUE(waitFor(p::cal::kEnd));

  stop = true;
  link.SignalReadEvent();
  reader.join();
  EXPECT_EQ(notices, (std::vector<std::uint8_t>{p::cal::kBegin, 1, 2, 3, 4, p::cal::kCheck, p::cal::kEnd}));
}

// The stop and its signal land between the reader's check and its read (the
// read then resets the event): the reader must still end, not wait forever.
TEST_F(LinkTest, AStopSignalledJustBeforeTheReadStartsStillEndsTheReader) {
  frame.setSilent(true);
  CHidLink link(hid);
  ASSERT_TRUE(link.OpenDevice(kCommandCollection));
  std::atomic<bool> stop{false};
  int reports = 0;
  auto reader = std::async(std::launch::async, [&] {
    ReadUntilStopped(
        link, stop, [&](const p::Report&) { ++reports; },
        [&] {
          stop = true;
          link.SignalReadEvent();
        });
  });
  const bool ended = reader.wait_for(10s) == std::future_status::ready;
  if (!ended) {
    // A reader that lost its wake-up: a reply ends its wait, so the test can finish.
    frame.setSilent(false);
    link.WriteReport(ModeQuery());
  }
  reader.get();
  EXPECT_TRUE(ended) << "the reader lost its wake-up and waited until a report came";
  EXPECT_EQ(reports, 0);
}

TEST_F(LinkTest, ClosingOrDestroyingALinkWithAReadUnderWayIsSafe) {
  frame.setSilent(true);
  {
    CHidLink link(hid);
    ASSERT_TRUE(link.OpenDevice(kCommandCollection));
    p::Report r{};
    ASSERT_EQ(link.ReadReport(r), err::kIoPending);
    link.CloseDevice();
    EXPECT_FALSE(link.AwaitRead(10));
    ASSERT_TRUE(link.OpenDevice(kCommandCollection));
    ASSERT_EQ(link.ReadReport(r), err::kIoPending);
  }  // destroyed with the read under way
  EXPECT_EQ(hid.OpenHandles(), 0);
}

}  // namespace
}  // namespace tessaron::win
