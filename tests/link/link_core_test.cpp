// The link core over the simulated kernel, wiring its own reader, timer and
// hot-plug monitor as every user of it gets it: linking and the identity query, commands that never hold up the
// caller, an unlink that lets the commands taken before it out first, and a
// node that vanishes without any device event.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "forwarding_kernel.h"
#include "hid_ver.h"
#include "link_core.h"
#include "linked_frame.h"
#include "log_capture.h"
#include "sim_hiddev_kernel.h"
#include "sim_uevent_source.h"
#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/vendor.h"

using tessaron::test::LogCapture;
using tessaron::test::waitFor;
using tessaron::link::SimHiddevKernel;
using tessaron::link::SimUeventSource;
using tessaron::sim::SimFrame;
namespace proto = tessaron::proto;
using namespace std::chrono_literals;

namespace {

std::vector<int> heads(const std::vector<SimFrame::Received>& received) {
  std::vector<int> out;
  for (const auto& r : received) out.push_back(r.report[1] << 8 | r.report[2]);
  return out;
}

class LinkCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { hidver = HID_VER{}; }
  void TearDown() override {
    core.reset();
    EXPECT_EQ(kernel.openDescriptors(), 0);
  }
  // Starts the core; `monitor` false: the kernel's device events cannot be heard.
  void startCore(bool monitor = true) {
    auto source = std::make_unique<SimUeventSource>();
    source->setReady(monitor);
    events = source.get();
    core = std::make_unique<LinkCore>(kernel, std::move(source));
    {
      const LogCapture quiet;  // the link's lines while it links
      core->start();
    }
  }
  void send(const proto::Report& r) {
    UCHAR buf[64];
    proto::toBytes(r, buf);
    core->OnWrite03(buf);
  }
  bool quietWaitFor(const std::function<bool()>& done) {
    const LogCapture quiet;
    return waitFor(done);
  }

  SimHiddevKernel kernel;
  std::shared_ptr<SimFrame> frame = std::make_shared<SimFrame>();
  SimUeventSource* events = nullptr;
  std::unique_ptr<LinkCore> core;
};

TEST_F(LinkCoreTest, LinksAPresentFrameAsksItsIdentityAndDecodesTheReply) {
  kernel.attach(0, frame);
  startCore();
  EXPECT_TRUE(core->linked());
  EXPECT_EQ(core->noLinkReason(), LinkCore::NoLink::None);
  ASSERT_TRUE(waitFor([&] { return hidver.CHECKSUM == frame->config().identity.checksum; }));
  EXPECT_EQ(heads(frame->received()), (std::vector<int>{0xA300}));
  EXPECT_EQ(hidver.VersionNumber, frame->config().release);
  EXPECT_EQ(hidver.SVNNUM, frame->config().identity.svn);
}

TEST_F(LinkCoreTest, CommandsAreTakenAtOnceAndLeaveInOrderAtLeast50msApart) {
  kernel.attach(0, frame);
  startCore();
  ASSERT_TRUE(waitFor([&] { return frame->received().size() == 1; }));  // the identity query
  frame->clearReceived();
  send(proto::encodeRotationSet(2));
  send(proto::encodeRotationQuery());
  send(proto::encodeTouchQuery());
  // None of them waited for the writer: at least two still queued, nothing sent yet.
  EXPECT_GE(core->queuedCommands(), 2u);
  EXPECT_TRUE(frame->received().empty());

  ASSERT_TRUE(waitFor([&] { return frame->received().size() == 3; }));
  const auto got = frame->received();
  EXPECT_EQ(heads(got), (std::vector<int>{0xA700, 0xA702, proto::encodeTouchQuery()[1] << 8}));
  EXPECT_GE(got[1].at - got[0].at, 50ms);
  EXPECT_GE(got[2].at - got[1].at, 50ms);
}

TEST_F(LinkCoreTest, UnlinkLetsTheCommandsTakenBeforeItOutThenClosesAndLinksAgain) {
  kernel.attach(0, frame);
  startCore();
  ASSERT_TRUE(waitFor([&] { return frame->received().size() == 1; }));
  frame->clearReceived();
  send(proto::encodeRotationSet(1));
  send(proto::encodeRotationQuery());
  // Another frame of the family went: the link goes at once, the node stays
  // open until both commands are out.
  core->CheckUSBDevRem(true);
  EXPECT_FALSE(core->linked());
  EXPECT_EQ(kernel.openDescriptors(), 1);
  send(proto::encodeReset());  // after the unlink: dropped
  EXPECT_FALSE(core->CheckUSBDevCon()) << "the node is still in use";

  ASSERT_TRUE(quietWaitFor([&] { return core->linked(); }));  // the timer links it again
  const auto got = heads(frame->received());
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 2), (std::vector<int>{0xA700, 0xA702}));
  EXPECT_EQ(frame->resets(), 0);
  EXPECT_EQ(kernel.openDescriptors(), 1);
}

TEST_F(LinkCoreTest, VanishedNodeIsUnlinkedWithoutAnyDeviceEventAndAReplugLinksAgain) {
  kernel.attach(0, frame);
  startCore(/*monitor=*/false);
  EXPECT_FALSE(core->deviceEventsAvailable());
  ASSERT_TRUE(core->linked());
  kernel.unplug(0);  // no removal notice: the monitor hears nothing
  ASSERT_TRUE(quietWaitFor([&] { return !core->linked() && kernel.openDescriptors() == 0; }));
  ASSERT_TRUE(quietWaitFor([&] { return core->noLinkReason() == LinkCore::NoLink::NoFrame; }));

  frame->clearReceived();
  kernel.attach(0, frame);
  ASSERT_TRUE(quietWaitFor([&] { return core->linked(); }));
  ASSERT_TRUE(waitFor([&] { return frame->received().size() == 1; }));
  EXPECT_EQ(heads(frame->received()), (std::vector<int>{0xA300}));
}

// The frame goes while the reader takes its first whole copy (ENODEV on
// HIDIOCGUSAGES): the link ends cleanly, with no device event to help.
TEST_F(LinkCoreTest, UnplugDuringTheSnapshotEndsInACleanUnlink) {
  kernel.attach(0, frame);
  tessaron::test::FaultyKernel unplugging(kernel, [&](unsigned long request, void*) {
    if (request == HIDIOCGUSAGES) kernel.unplug(0);
    return false;
  });
  LinkCore link(unplugging, std::make_unique<SimUeventSource>());
  {
    const LogCapture quiet;  // the link's lines, and the identity query failing on the dead node
    link.start();
    EXPECT_TRUE(waitFor([&] { return !link.linked() && kernel.openDescriptors() == 0; }));
  }
}

// The core's own wiring, as a listener sees it: each notice of the hot-plug
// monitor is told once, after the core has linked or unlinked on it, and the
// identity reply is decoded (and said as a change of state) before any
// listener gets the report.
TEST_F(LinkCoreTest, HotplugNoticesAndTheIdentityReachListenersAfterTheCoreActedOnThem) {
  startCore();
  ASSERT_FALSE(core->linked());
  std::vector<bool> linkedAtAdd, linkedAtRemove;
  QObject::connect(core.get(), &LinkCore::deviceAdded, [&] { linkedAtAdd.push_back(core->linked()); });
  QObject::connect(core.get(), &LinkCore::deviceRemoved, [&] { linkedAtRemove.push_back(core->linked()); });
  std::vector<std::uint32_t> checksumAtStateChange;
  QObject::connect(core.get(), &LinkCore::stateChanged, [&] { checksumAtStateChange.push_back(hidver.CHECKSUM); });
  int identityReplies = 0;
  QObject::connect(core.get(), &LinkCore::Recv03, [&](UCHAR* r) {
    if (r[1] != 0xA3 || r[2] != 0x80) return;
    ++identityReplies;
    EXPECT_EQ(hidver.CHECKSUM, frame->config().identity.checksum) << "a listener got the reply before the core";
  });

  const auto cfg = frame->config();
  kernel.attach(0, frame);
  events->post(tessaron::link::usbDeviceUevent("add", cfg.vendorId, cfg.productId, cfg.release, true));
  ASSERT_TRUE(quietWaitFor([&] { return identityReplies == 1; }));
  EXPECT_EQ(linkedAtAdd, std::vector<bool>{true});
  ASSERT_FALSE(checksumAtStateChange.empty());
  EXPECT_EQ(checksumAtStateChange.back(), cfg.identity.checksum) << "the reply names the model: a change to show";

  kernel.unplug(0);
  events->post(tessaron::link::usbDeviceUevent("remove", cfg.vendorId, cfg.productId, cfg.release, false));
  ASSERT_TRUE(quietWaitFor([&] { return !linkedAtRemove.empty() && kernel.openDescriptors() == 0; }));
  EXPECT_EQ(linkedAtRemove, std::vector<bool>{false});
  EXPECT_EQ(linkedAtAdd.size(), 1u);
  EXPECT_EQ(identityReplies, 1);
}

TEST_F(LinkCoreTest, SaysWhyNothingIsLinked) {
  const struct {
    const char* name;
    std::function<void(SimHiddevKernel&)> plug;
    LinkCore::NoLink why;
  } cases[] = {
      {"nothing", [](SimHiddevKernel&) {}, LinkCore::NoLink::NoFrame},
      {"another vendor", [](SimHiddevKernel& k) { k.attachForeign(0, 0x1234, 1); }, LinkCore::NoLink::NoFrame},
      // A UPS or a receiver: root's node, but not a frame.
      {"another vendor's node that cannot be opened", [](SimHiddevKernel& k) { k.attachUnopenable(0, 0x1234); },
       LinkCore::NoLink::NoFrame},
      {"the family's node that cannot be opened",
       [](SimHiddevKernel& k) { k.attachUnopenable(0, tessaron::proto::kFamilyVendorId); },
       LinkCore::NoLink::NodeDenied},
      {"both",
       [](SimHiddevKernel& k) {
         k.attachUnopenable(0, 0x1234);
         k.attachUnopenable(4, tessaron::proto::kFamilyVendorId);
       },
       LinkCore::NoLink::NodeDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHiddevKernel k;
    c.plug(k);
    LinkCore link(k, std::make_unique<SimUeventSource>());
    link.start();
    EXPECT_FALSE(link.linked());
    EXPECT_EQ(link.noLinkReason(), c.why);
  }
}

}  // namespace
