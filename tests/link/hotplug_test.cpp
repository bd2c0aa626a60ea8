// The hot-plug monitor: the walk over one uevent message, and the thread that
// turns messages into DeviceAdd/DeviceRemove and can be ended.
#include <linux/netlink.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linked_frame.h"
#include "log_capture.h"
#include "readhotplug.h"
#include "sim_uevent_source.h"
#include "tessaron/protocol/vendor.h"

using tessaron::test::LogCapture;
using tessaron::link::HotplugEvent;
using tessaron::link::parseUevent;
using tessaron::link::SimUeventSource;
using tessaron::link::usbDeviceUevent;
// The vendor ID the walk is asked to match in every case below.
constexpr std::uint16_t kVid = tessaron::proto::kFamilyVendorId;

namespace {

using tessaron::test::waitFor;

// NUL-terminated texts, joined.
std::string texts(std::initializer_list<std::string> parts) {
  // Every part, including the last, is followed by a NUL, as in a uevent message.
  std::string m;
  for (const auto& p : parts) {
    m += p;
    m.push_back('\0');
  }
  return m;
}

// Zero-padded to four hex digits, lowercase unless upper is set.
std::string hex4(std::uint16_t v, bool upper = false) {
  char b[8];
  std::snprintf(b, sizeof b, upper ? "%04X" : "%04x", v);
  return b;
}

// Hex without padding, the form the PRODUCT cases use.
std::string hexNoZeros(std::uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// A filler text placed between others so that the matches cannot rely on adjacency.
const std::string kPad = "DEVPATH=/devices/platform/dummy_hcd.0/usb1/1-1";
// XOR with 0x1111 flips the low bit of each hex digit, so all four digits differ from kVid's and
// neither form can be a prefix match.
const std::uint16_t kOther = std::uint16_t(kVid ^ 0x1111);

struct UeventCase {
  const char* name;
  std::string message;
  HotplugEvent expected;
};

void PrintTo(const UeventCase& c, std::ostream* os) { *os << c.name; }

class UeventWalk : public ::testing::TestWithParam<UeventCase> {};

TEST_P(UeventWalk, NamesTheRightEvent) {
  const auto& c = GetParam();
  // parseUevent takes the message bytes, their length and the vendor to match, and returns Add,
  // Remove or None.
  EXPECT_EQ(parseUevent(c.message.data(), c.message.size(), kVid), c.expected);
}

// Rules traced by the cases: ACTION is matched by prefix ("adder" counts as add); only add and
// remove give events; the vendor must appear as lowercase ID_VENDOR_ID at the start of a text, or
// as PRODUCT= followed by the unpadded vendor and a slash; text order does not matter; an
// unterminated last text is ignored; and a leading binary block before the texts does not stop the
// walk.
INSTANTIATE_TEST_SUITE_P(
    Messages, UeventWalk,
    ::testing::Values(
        UeventCase{"AddWithVendorProperty", texts({"ACTION=add", kPad, "ID_VENDOR_ID=" + hex4(kVid)}),
                   HotplugEvent::Add},
        UeventCase{"RemoveWithVendorProperty", texts({"ACTION=remove", kPad, "ID_VENDOR_ID=" + hex4(kVid)}),
                   HotplugEvent::Remove},
        UeventCase{"PropertyBeforeAction", texts({kPad, "ID_VENDOR_ID=" + hex4(kVid), "ACTION=add"}),
                   HotplugEvent::Add},
        UeventCase{"OtherVendor", texts({"ACTION=add", kPad, "ID_VENDOR_ID=" + hex4(kOther)}), HotplugEvent::None},
        UeventCase{"ChangeEvent", texts({"ACTION=change", kPad, "ID_VENDOR_ID=" + hex4(kVid)}), HotplugEvent::None},
        UeventCase{"BindEvent", texts({"ACTION=bind", kPad, "PRODUCT=" + hexNoZeros(kVid) + "/1/3012"}),
                   HotplugEvent::None},
        UeventCase{"UpperCaseVendor", texts({"ACTION=add", kPad, "ID_VENDOR_ID=" + hex4(kVid, true)}),
                   HotplugEvent::None},
        UeventCase{"NoAction", texts({kPad, kPad, "ID_VENDOR_ID=" + hex4(kVid)}), HotplugEvent::None},
        UeventCase{"VendorOnlyAsValueOfAnotherKey", texts({"ACTION=add", kPad, "X_ID_VENDOR_ID=" + hex4(kVid)}),
                   HotplugEvent::None},
        UeventCase{"PrefixOfActionCounts", texts({"ACTION=adder", kPad, "ID_VENDOR_ID=" + hex4(kVid)}),
                   HotplugEvent::Add},
        // The kernel's own events carry PRODUCT=<vid>/<pid>/<bcd>, never ID_VENDOR_ID;
        // the device manager's removal re-broadcast has no ID_VENDOR_ID either.
        UeventCase{"KernelRemoveWithProduct",
                   texts({"remove@/devices/platform/dummy_hcd.0/usb1/1-1", "ACTION=remove", kPad,
                          "PRODUCT=" + hexNoZeros(kVid) + "/1/3012", "SEQNUM=1234"}),
                   HotplugEvent::Remove},
        UeventCase{"KernelAddWithProduct", texts({"ACTION=add", kPad, "PRODUCT=" + hexNoZeros(kVid) + "/11/100"}),
                   HotplugEvent::Add},
        UeventCase{"ProductOfLongerVendor",
                   texts({"ACTION=remove", kPad, "PRODUCT=" + hexNoZeros(kVid) + "1/1/3012"}), HotplugEvent::None},
        UeventCase{"ProductOfOtherVendor", texts({"ACTION=remove", kPad, "PRODUCT=" + hexNoZeros(kOther) + "/1/1"}),
                   HotplugEvent::None},
        UeventCase{"ProductInUpperCase",
                   texts({"ACTION=remove", kPad, "PRODUCT=" + hex4(kVid, true) + "/1/1"}),
                   // Only a vendor ID written the same in both cases (digits only) can match.
                   hex4(kVid, true) == hexNoZeros(kVid) ? HotplugEvent::Remove : HotplugEvent::None},
        UeventCase{"UnterminatedLastText",
                   texts({"ACTION=add", kPad}) + "ID_VENDOR_ID=" + hex4(kVid), HotplugEvent::None},
        UeventCase{"DeviceManagerRebroadcast",
                   std::string("libudev\0\xfe\xed\xca\xfe\x28\0\0\0", 16) +
                       texts({"ACTION=add", kPad, "SUBSYSTEM=usb", "ID_VENDOR_ID=" + hex4(kVid)}),
                   HotplugEvent::Add},
        UeventCase{"BuiltByTheSimulatedSource", usbDeviceUevent("remove", kVid, 1, 0x3012, false),
                   HotplugEvent::Remove}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(UeventWalk, ShorterThanThirtyTwoBytesIsIgnoredEvenWithBothTexts) {
  // "ID_VENDOR_ID=" is 13 characters and the ID 4 more. With NULs the texts take 11 + 18 + 3 = 32
  // bytes, and both needed texts end within the first 29.
  const std::string vendor = "ID_VENDOR_ID=" + hex4(kVid);  // 17 characters
  const std::string m = texts({"ACTION=add", vendor, "xy"});  // 11 + 18 + 3 = 32
  ASSERT_EQ(m.size(), 32u);
  EXPECT_EQ(parseUevent(m.data(), 32, kVid), HotplugEvent::Add);
  // Both texts still lie whole inside 31 bytes, so the None here comes from the length limit
  // alone.
  EXPECT_EQ(parseUevent(m.data(), 31, kVid), HotplugEvent::None);
}

// A length of 4096 is accepted and 4097 refused, and a null pointer gives None even with a nonzero
// length.
TEST(UeventWalk, LongerThanTheBufferIsIgnored) {
  std::string m = texts({"ACTION=add", "ID_VENDOR_ID=" + hex4(kVid)});
  m.resize(4097, 'z');
  EXPECT_EQ(parseUevent(m.data(), 4097, kVid), HotplugEvent::None);
  EXPECT_EQ(parseUevent(m.data(), 4096, kVid), HotplugEvent::Add);
  EXPECT_EQ(parseUevent(nullptr, 64, kVid), HotplugEvent::None);
}

// A message of exactly 4096 bytes placed so that its last byte is the last
// byte before an inaccessible page: reading one byte too far faults.
class GuardedMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    page = std::size_t(::sysconf(_SC_PAGESIZE));
    // One page more than the 4096 bytes need: with 4096-byte pages that makes 2 pages, and the
    // last one is made inaccessible.
    const std::size_t pages = (4096 + page - 1) / page + 1;
    area = static_cast<char*>(::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    guard = area + (pages - 1) * page;
    ASSERT_EQ(::mprotect(guard, page, PROT_NONE), 0);
    size = pages * page;
  }
  void TearDown() override { ::munmap(area, size); }
  // Copies the message so that it ends exactly at the guard page, so any read past its final byte
  // faults the test.
  char* place(const std::string& m) {
    char* at = guard - m.size();
    std::memcpy(at, m.data(), m.size());
    return at;
  }
  std::size_t page = 0, size = 0;
  char* area = nullptr;
  char* guard = nullptr;
};

TEST_F(GuardedMessage, FullBufferEndingInANul) {
  std::string m = texts({"ACTION=remove"});
  const std::string vendor = "ID_VENDOR_ID=" + hex4(kVid);
  // ACTION text, then padding, then the vendor text and a NUL make exactly 4096 bytes.
  m += std::string(4096 - m.size() - vendor.size() - 1, 'p');
  m += vendor;
  m.push_back('\0');
  ASSERT_EQ(m.size(), 4096u);
  // The padding glues onto nothing: it is one long text after ACTION's NUL,
  // ending right where the vendor text starts, so the vendor is not a text start.
  EXPECT_EQ(parseUevent(place(m), m.size(), kVid), HotplugEvent::None);

  std::string n = texts({"ACTION=remove"});
  // One padding byte fewer makes room for a NUL, which makes the vendor text a text start again,
  // so the result is Remove.
  n += std::string(4096 - n.size() - vendor.size() - 2, 'p');
  n.push_back('\0');
  n += vendor;
  n.push_back('\0');
  ASSERT_EQ(n.size(), 4096u);
  EXPECT_EQ(parseUevent(place(n), n.size(), kVid), HotplugEvent::Remove);
}

TEST_F(GuardedMessage, FullBufferWithoutAFinalNul) {
  std::string m = texts({"ACTION=add", "ID_VENDOR_ID=" + hex4(kVid)});
  // The complete texts before the unterminated tail still count, and the walk must stop at byte
  // 4096 without reading further.
  m += std::string(4096 - m.size(), 'q');  // a tail that never ends
  ASSERT_EQ(m.size(), 4096u);
  EXPECT_EQ(parseUevent(place(m), m.size(), kVid), HotplugEvent::Add);
  std::string all(4096, 'r');
  // A full buffer with no NUL at all holds no text and gives None.
  EXPECT_EQ(parseUevent(place(all), all.size(), kVid), HotplugEvent::None);
}

// ---- the thread ---------------------------------------------------------------------


TEST(HotplugThread, TurnsMessagesIntoSignalsAndEndsWhenAsked) {
  auto source = std::make_unique<SimUeventSource>();
  // The raw pointer is kept before ownership moves into the monitor, so the test can still post
  // messages.
  SimUeventSource* events = source.get();
  ReadHotplugThread monitor(std::move(source));
  std::vector<std::string> seen;
  QObject context;
  // The receiver lives on this thread and the signals come from the monitor's thread, so Qt queues
  // the calls and they run only when this thread processes events.
  QObject::connect(&monitor, &ReadHotplugThread::DeviceAdd, &context, [&] { seen.push_back("add"); });
  QObject::connect(&monitor, &ReadHotplugThread::DeviceRemove, &context, [&] { seen.push_back("remove"); });
  monitor.start();

  // Of these five messages only the first add and the final remove match the vendor with an add or
  // remove action; bind, the other vendor and the short text give nothing.
  events->post(usbDeviceUevent("add", kVid, 1, 0x3012, true));
  events->post(usbDeviceUevent("bind", kVid, 1, 0x3012, true));
  events->post(usbDeviceUevent("add", kOther, 1, 0x3012, true));
  events->post("short");
  events->post(usbDeviceUevent("remove", kVid, 1, 0x3012, false));
  ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }));
  monitor.stop();  // blocked in receive: must still end
  // Delivers any queued signals still pending, so the check below sees every signal emitted before
  // the stop.
  QCoreApplication::processEvents();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_EQ(seen, (std::vector<std::string>{"add", "remove"}));
}

TEST(HotplugThread, SourceThatFailedToOpenEndsTheThreadAtOnce) {
  auto source = std::make_unique<SimUeventSource>();
  // A source that is not ready must make the thread return at once; wait returns true once it has
  // finished within the ten seconds.
  source->setReady(false);
  ReadHotplugThread monitor(std::move(source));
  monitor.start();
  EXPECT_TRUE(monitor.wait(10000));
}

TEST(HotplugThread, RealNetlinkSocketCanBeEnded) {
  std::string out;
  // The source is made inside a lambda so the capture covers only its creation, and its text can
  // explain a skip.
  auto source = [&] {
    LogCapture log;
    auto s = tessaron::link::makeNetlinkUeventSource();
    out = log.text();
    return s;
  }();
  if (!source->ready()) GTEST_SKIP() << "no uevent netlink socket here: " << out;
  ReadHotplugThread monitor(std::move(source));
  monitor.start();
  // Gives the thread time to reach its blocking receive before stop is asked to end it.
  QThread::msleep(50);
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
}

// The kernel hands a socket bound without a port the process ID as its port:
// a device-manager monitor opened first by a library takes it, and the
// monitor must still hear the events.
TEST(HotplugThread, RealNetlinkSocketListensWhenTheProcessPortIsTaken) {
  const int first = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (first < 0) GTEST_SKIP() << "no uevent netlink socket here: " << std::strerror(errno);
  sockaddr_nl own{};
  own.nl_family = AF_NETLINK;
  // Binding to the process ID takes the port the kernel would otherwise hand the monitor's socket.
  own.nl_pid = std::uint32_t(::getpid());
  own.nl_groups = 2;
  // If this bind fails the port is already taken and the premise cannot be set up, so the test
  // skips.
  if (::bind(first, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
    ::close(first);
    GTEST_SKIP() << "the process port is not free here: " << std::strerror(errno);
  }
  LogCapture log;
  auto source = tessaron::link::makeNetlinkUeventSource();
  const std::string out = log.text();
  // The source must still become ready and log nothing while the process port is held by the first
  // socket.
  EXPECT_TRUE(source->ready());
  EXPECT_EQ(out, "");
  ::close(first);
}

}  // namespace
