// The hiddev adapter over the simulated kernel: finding the frame, reading
// and sending reports, device information, and the failure texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "forwarding_kernel.h"
#include "linked_frame.h"
#include "linux_hid_adapter.h"
#include "log_capture.h"
#include "report_bytes.h"
#include "sim_hiddev_kernel.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/vendor.h"

using tessaron::test::LogCapture;
using HID_AdpterPacket::OP_HID_Adapter;
using tessaron::test::bytes;
using tessaron::proto::Report;
using tessaron::test::FaultyKernel;
using tessaron::link::SimHiddevKernel;
using tessaron::sim::SimFrame;
namespace proto = tessaron::proto;

namespace {

// Builds a simulated frame with release 0x3012 by default and product ID 0x0011; the GetVersion
// tests below expect exactly these values back, so changing either default breaks them.
std::shared_ptr<SimFrame> frame(std::uint16_t release = 0x3012) {
  tessaron::sim::FrameConfig cfg;
  cfg.release = release;
  cfg.productId = 0x0011;
  return std::make_shared<SimFrame>(cfg);
}

// ---- finding the frame -----------------------------------------------------------

struct FindCase {
  // Printed by PrintTo and returned by the suite's name generator, so each name must be unique and
  // usable as a test name.
  const char* name;
  // Passed to the simulated kernel's constructor; the expected node prefix is /dev/usb/hid/ when
  // true and /dev/usb/ when false.
  bool hidSubdir;
  // Attaches this case's nodes to the kernel before the adapter is built.
  std::function<void(SimHiddevKernel&)> plug;
  bool found;
  const char* openedNode;  // the node left open, if found
};

// Found by gtest through argument lookup, so a failing case is shown by its name rather than as
// raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindDevice : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindDevice, LinksTheRightNode) {
  const FindCase& c = GetParam();
  SimHiddevKernel kernel(c.hidSubdir);
  c.plug(kernel);
  OP_HID_Adapter adapter(kernel);

  LogCapture log;
  // True asks for the found node to be linked and left open; the later presence test shows that
  // false only checks and leaves the linked descriptor alone.
  const bool found = adapter.DoFindDev("col03", true);
  const std::string out = log.text();

  EXPECT_EQ(found, c.found);
  EXPECT_EQ(adapter.IsDevOpened(), c.found);
  // Probes are always closed again; only the linked node stays open.
  EXPECT_EQ(kernel.openDescriptors(), c.found ? 1 : 0);
  if (c.found) {
    // A success logs exactly one tab-separated line: the directory, the full node path and the
    // collection string, all under "tessaron.link"; a failed search logs nothing.
    const std::string dir = c.hidSubdir ? "/dev/usb/hid/" : "/dev/usb/";
    EXPECT_EQ(out, "dir_str: " + dir + "\thiddev: " + dir + c.openedNode + "\tcol: col03\n");
    EXPECT_EQ(log.categories(), std::vector<std::string>{"tessaron.link"});
    // The linked node is the last one opened, because it is opened again after the probe that
    // chose it.
    EXPECT_EQ(kernel.openedPaths().back(), dir + c.openedNode);
  } else {
    EXPECT_EQ(out, "");
  }
}

// XOR with 0x0101 flips a bit in each byte, so this ID differs from the family vendor ID whatever
// that ID's value is.
const auto kOtherVendor = std::uint16_t(proto::kFamilyVendorId ^ 0x0101);

// The scan runs from hiddev0 through hiddev15 only, takes the lowest matching number, and passes
// over nodes of other vendors and nodes that fail to open.
INSTANTIATE_TEST_SUITE_P(
    Nodes, FindDevice,
    ::testing::Values(
        FindCase{"InUsbDirectory", false, [](SimHiddevKernel& k) { k.attach(0, frame()); }, true, "hiddev0"},
        FindCase{"InUsbHidDirectory", true, [](SimHiddevKernel& k) { k.attach(0, frame()); }, true, "hiddev0"},
        FindCase{"LowestNodeWins", false,
                 [](SimHiddevKernel& k) {
                   // Node 5 is attached before node 3, which shows that the choice follows the
                   // node number, not the order of attachment.
                   k.attach(5, frame());
                   k.attach(3, frame());
                 },
                 true, "hiddev3"},
        FindCase{"OtherVendorSkipped", false,
                 [](SimHiddevKernel& k) {
                   k.attachForeign(0, kOtherVendor, 0x0001);
                   k.attach(1, frame());
                 },
                 true, "hiddev1"},
        FindCase{"UnopenableSkipped", false,
                 [](SimHiddevKernel& k) {
                   // Even with the family's vendor ID, a node that cannot be opened is skipped
                   // rather than ending the search.
                   k.attachUnopenable(0, proto::kFamilyVendorId);
                   k.attach(2, frame());
                 },
                 true, "hiddev2"},
        FindCase{"Hiddev15IsTheLast", false, [](SimHiddevKernel& k) { k.attach(15, frame()); }, true, "hiddev15"},
        FindCase{"Hiddev16NeverLookedAt", false, [](SimHiddevKernel& k) { k.attach(16, frame()); }, false, ""},
        FindCase{"OnlyOtherVendors", false,
                 [](SimHiddevKernel& k) { k.attachForeign(0, kOtherVendor, 0x0001); }, false, ""},
        FindCase{"Nothing", false, [](SimHiddevKernel&) {}, false, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Expected opens: hiddev0 is probed and closed once its vendor proves foreign; hiddev1 is opened
// once to probe and once more to link. Only that last open is left standing.
TEST(FindDevice, OtherVendorIsOpenedInspectedAndClosed) {
  SimHiddevKernel kernel;
  kernel.attachForeign(0, kOtherVendor, 0x0001);
  kernel.attach(1, frame());
  OP_HID_Adapter adapter(kernel);
  ASSERT_TRUE(tessaron::test::findFrame(adapter));
  EXPECT_THAT(kernel.openedPaths(),
              ::testing::ElementsAre("/dev/usb/hiddev0", "/dev/usb/hiddev1", "/dev/usb/hiddev1"));
  EXPECT_EQ(kernel.openDescriptors(), 1);
}

// The search says what it found through the link's category: the lines the
// other tests keep quiet with a capture, which so has something to capture.
TEST(FindDevice, TellsWhatItFoundUnderTheLinkCategory) {
  SimHiddevKernel kernel;
  kernel.attach(0, frame());
  OP_HID_Adapter adapter(kernel);
  // Created before the search, so every line the search writes lands in it.
  const LogCapture log;
  ASSERT_TRUE(adapter.DoFindDev("col03", true));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("hiddev: /dev/usb/hiddev0"));
  EXPECT_THAT(log.categories(), ::testing::Contains("tessaron.link"));
  // Each alone would also pass on an empty list; together with Contains it proves that lines came
  // and that all of them came under the link category.
  EXPECT_THAT(log.categories(), ::testing::Each("tessaron.link"));
}

TEST(FindDevice, PresenceOnlySearchLeavesTheOpenNodeOpen) {
  SimHiddevKernel kernel;
  kernel.attach(0, frame());
  OP_HID_Adapter adapter(kernel);
  {
    const LogCapture quiet;  // the link's lines while it links
    ASSERT_TRUE(adapter.DoFindDev("col03", true));
    // The second search, without linking, must succeed while leaving exactly one descriptor open,
    // and that descriptor still usable for a send.
    EXPECT_TRUE(adapter.DoFindDev("col03", false));
  }
  EXPECT_TRUE(adapter.IsDevOpened());
  EXPECT_EQ(kernel.openDescriptors(), 1);

  // The open descriptor still works: the presence search did not touch it.
  auto r = proto::encodeIdentityQuery();
  EXPECT_TRUE(adapter.SendReport(proto::kReportId, r.data()));
}

// Three links in a row must leave only one descriptor open, so each new link closes the previous
// one. CloseDevice then drops the count to zero.
TEST(FindDevice, SearchingAgainReopensWithoutLeaking) {
  SimHiddevKernel kernel;
  kernel.attach(0, frame());
  OP_HID_Adapter adapter(kernel);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tessaron::test::findFrame(adapter));
  EXPECT_EQ(kernel.openDescriptors(), 1);
  adapter.CloseDevice();
  EXPECT_EQ(kernel.openDescriptors(), 0);
  EXPECT_FALSE(adapter.IsDevOpened());
  adapter.CloseDevice();  // closing twice is harmless
  EXPECT_EQ(kernel.openDescriptors(), 0);
}

// After unplug the presence search fails, yet the adapter still counts as opened until it is
// closed; a send then fails with ENODEV.
TEST(FindDevice, UnpluggedNodeIsGoneAndOpenDescriptorAnswersEnodev) {
  SimHiddevKernel kernel;
  auto f = frame();
  kernel.attach(0, f);
  OP_HID_Adapter adapter(kernel);
  {
    const LogCapture quiet;  // the link's lines while it links
    ASSERT_TRUE(adapter.DoFindDev("col03", true));
    kernel.unplug(0);
    EXPECT_FALSE(adapter.DoFindDev("col03", false));
  }
  // The link is only torn down by its owner; until then the node is open but dead.
  EXPECT_TRUE(adapter.IsDevOpened());
  auto r = proto::encodeReset();
  LogCapture log;
  EXPECT_FALSE(adapter.SendReport(proto::kReportId, r.data()));
  // "No such device" is the standard strerror text for ENODEV, logged after the failing ioctl's
  // description.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("No such device"));
}

// The result depends only on whether the pointer is null; no node is opened either way.
TEST(Adapter, DeviceNotificationOnlyAnswersWhetherAReceiverWasGiven) {
  SimHiddevKernel kernel;
  OP_HID_Adapter adapter(kernel);
  int receiver = 0;
  EXPECT_TRUE(adapter.DeviceNotification(&receiver));
  EXPECT_FALSE(adapter.DeviceNotification(nullptr));
  EXPECT_EQ(kernel.openedPaths().size(), 0u);
}

// ---- reading and sending -----------------------------------------------------------

class LinkedAdapter : public tessaron::test::LinkedFrame {
 protected:
  // Replaces the fixture's frame with one built by the free function, so release 0x3012 and
  // product 0x0011 apply. The :: qualifier is needed because the member named frame hides the
  // function.
  LinkedAdapter() { frame = ::frame(); }
  // A reference to the fixture's shared pointer, so f always sees whatever frame currently holds.
  std::shared_ptr<SimFrame>& f = frame;
};

TEST_F(LinkedAdapter, ReadGivesReportIdThenTheSixtyThreeReportBytes) {
  Report reply{};
  // Bytes 1 to 63 become 0xC0 ^ (i*7): i=1 gives 0xC7 and i=2 gives 0xCE. Byte 0 stays 0, and the
  // read must overwrite it with the report ID.
  for (std::size_t i = 1; i < reply.size(); ++i) reply[i] = std::uint8_t(0xC0 ^ (i * 7));
  f->inject(reply);

  Report buf;
  // Prefilling with 0xEE exposes any byte the read leaves unwritten; ReadReport returns 0 on
  // success.
  buf.fill(0xEE);
  EXPECT_EQ(adapter.ReadReport(proto::kReportId, buf.data()), 0);
  Report expected = reply;
  expected[0] = proto::kReportId;
  EXPECT_EQ(buf, expected);
}

// The reply is read twice with no new send in between and both copies match, so a read does not
// consume the reply.
TEST_F(LinkedAdapter, ReplyStaysReadableUntilReplaced) {
  auto query = proto::encodeIdentityQuery();
  ASSERT_TRUE(adapter.SendReport(proto::kReportId, query.data()));
  Report first{}, second{};
  adapter.ReadReport(proto::kReportId, first.data());
  adapter.ReadReport(proto::kReportId, second.data());
  EXPECT_EQ(first, second);
  EXPECT_TRUE(proto::decodeIdentity(first).has_value());
}

TEST_F(LinkedAdapter, UnreadableUsageRepeatsTheLastValueRead) {
  Report reply{};
  for (std::size_t i = 1; i < reply.size(); ++i) reply[i] = std::uint8_t(i);
  f->inject(reply);
  // Usage 9 holds report byte 10; when it cannot be read, byte 10 repeats byte 9.
  FaultyKernel faulty(kernel, [](unsigned long req, void* arg) {
    // Only HIDIOCGUSAGE calls for usage index 9 fail; every other ioctl goes through to the
    // simulated kernel.
    return req == HIDIOCGUSAGE && static_cast<hiddev_usage_ref*>(arg)->usage_index == 9;
  });
  HID_AdpterPacket::OP_HID_Adapter flaky(faulty);
  ASSERT_TRUE(tessaron::test::findFrame(flaky));
  Report buf{};
  flaky.ReadReport(proto::kReportId, buf.data());
  Report expected = reply;
  expected[0] = proto::kReportId;
  // reply[i] is i, so byte 10 would be 10; it holds 9, the value the previous usage read left in
  // place.
  expected[10] = 9;
  EXPECT_EQ(buf, expected);
}

// After unplug the read returns -1, and a buffer prefilled with 0x55 comes back zeroed except for
// the report ID in byte 0.
TEST_F(LinkedAdapter, ReadOnADeadNodeGivesReportIdAndZeros) {
  f->inject(bytes({0, 0xA3, 0x80, 13, 0, 1, 2, 3}));
  kernel.unplug(0);
  Report buf;
  buf.fill(0x55);
  EXPECT_EQ(adapter.ReadReport(proto::kReportId, buf.data()), -1);
  Report expected{};
  expected[0] = proto::kReportId;
  EXPECT_EQ(buf, expected);
}

TEST_F(LinkedAdapter, SendDeliversTheWholeReportAndWidensEachByteAsSigned) {
  Report cmd{};
  // Byte i is 0x7C+i: byte 3 is 0x7F, byte 4 is 0x80, and byte 63 is 0xBB, which read as int8 is
  // 187-256 = -69.
  for (std::size_t i = 1; i < cmd.size(); ++i) cmd[i] = std::uint8_t(0x7C + i);  // crosses 0x7F/0x80 and wraps
  cmd[0] = 0x99;  // byte 0 is the report-ID slot and never sent
  EXPECT_TRUE(adapter.SendReport(proto::kReportId, cmd.data()));

  const auto received = f->received();
  ASSERT_EQ(received.size(), 1u);
  Report expected = cmd;
  expected[0] = proto::kReportId;
  // The frame receives the report with the report ID in byte 0 in place of the 0x99 written there.
  EXPECT_EQ(received[0].report, expected);

  const auto usages = kernel.lastOutputUsages();
  for (std::size_t i = 0; i < usages.size(); ++i)
    EXPECT_EQ(usages[i], int(static_cast<std::int8_t>(cmd[i + 1]))) << "usage " << i;
  EXPECT_EQ(usages[2], 127);   // byte 3 = 0x7F
  EXPECT_EQ(usages[3], -128);  // byte 4 = 0x80
  EXPECT_EQ(usages[62], -69);  // byte 63 = 0xBB
}

// request is the ioctl made to fail; text is the description logged before strerror of the error.
struct SendFailure {
  unsigned long request;
  const char* text;
};

void PrintTo(const SendFailure& c, std::ostream* os) { *os << c.text; }

class SendFailureText : public LinkedAdapter, public ::testing::WithParamInterface<SendFailure> {};

TEST_P(SendFailureText, IsPrintedAndTheReportIsLost) {
  // Every call with the chosen request fails with EPIPE, whose standard strerror text "Broken
  // pipe" ends the logged line.
  FaultyKernel faulty(kernel, [req = GetParam().request](unsigned long r, void*) { return r == req; }, EPIPE);
  HID_AdpterPacket::OP_HID_Adapter flaky(faulty);
  ASSERT_TRUE(tessaron::test::findFrame(flaky));
  // Clears whatever linking sent, so the final empty check concerns only this send.
  f->clearReceived();

  auto cmd = proto::encodeReset();
  LogCapture log;
  EXPECT_FALSE(flaky.SendReport(proto::kReportId, cmd.data()));
  EXPECT_EQ(log.text(), std::string(GetParam().text) + ": Broken pipe\n");
  EXPECT_EQ(log.categories(), std::vector<std::string>{"tessaron.link"});
  EXPECT_TRUE(f->received().empty());
}

// Each of the four ioctls in a send has its own logged text, compared character for character; a
// failure at any step loses the whole report.
INSTANTIATE_TEST_SUITE_P(
    FourTexts, SendFailureText,
    ::testing::Values(SendFailure{HIDIOCGUCODE, "SendCommandFS: ioctl to get usage code for out report"},
                      SendFailure{HIDIOCSUSAGE, "SendCommandFS:ioctl to set usage value for out report"},
                      SendFailure{HIDIOCGREPORTINFO, "SendCommandFS: ioctl to get out report info"},
                      SendFailure{HIDIOCSREPORT, "SendCommandFS: ioctl to send output report"}));

// ---- device information --------------------------------------------------------------

TEST_F(LinkedAdapter, GetVersionFillsTheUsbFieldsAndTraces) {
  // Prefilled with 1 to 8 so the fields GetVersion sets can be told apart from those it leaves
  // alone.
  hidver = HID_VER{1, 2, 3, 4, 5, 6, 7, 8};
  LogCapture log;
  adapter.GetVersion();
  const std::string out = log.text();
  EXPECT_EQ(hidver.VendorID, proto::kFamilyVendorId);
  EXPECT_EQ(hidver.ProductID, 0x0011u);
  EXPECT_EQ(hidver.VersionNumber, 0x3012u);
  EXPECT_EQ(hidver.SVNNUM, 4u);  // the reply fields are not this call's business
  char vid[64];
  // Built with snprintf because the vendor ID comes from the protocol header, not from a literal
  // here.
  std::snprintf(vid, sizeof vid, "VID: 0x%04X  PID: 0x0011  version: 0x3012\n", proto::kFamilyVendorId);
  EXPECT_THAT(out, ::testing::StartsWith(vid));
  EXPECT_THAT(out, ::testing::HasSubstr("Applications: 1\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("Path: /dev/usb/hiddev0\n\tManufacturer: Simulated\n\tProduct: "));
}

// On a dead node the device-info ioctl fails with ENODEV, the three USB fields are zeroed, and
// P_NUM keeps its prefilled 8.
TEST_F(LinkedAdapter, GetVersionOnADeadNodeClearsTheUsbFields) {
  hidver = HID_VER{1, 2, 3, 4, 5, 6, 7, 8};
  kernel.unplug(0);
  LogCapture log;
  adapter.GetVersion();
  EXPECT_EQ(log.text(),
            "SendCommandFS: ioctl to get device info for out report: No such device\n");
  EXPECT_EQ(hidver.VendorID, 0u);
  EXPECT_EQ(hidver.ProductID, 0u);
  EXPECT_EQ(hidver.VersionNumber, 0u);
  EXPECT_EQ(hidver.P_NUM, 8u);
}

}  // namespace
