// Reports as they arrive: the simulated kernel's event stream and node
// states (the rig checks the real kernel gives the same), and the adapter's
// whole-report read and its wait for the next report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/hiddev.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "linked_frame.h"
#include "linux_hid_adapter.h"
#include "report_bytes.h"
#include "sim_hiddev_kernel.h"
#include "tessaron/protocol/codec.h"

using HID_AdpterPacket::ReportWait;
using tessaron::test::bytes;
using tessaron::proto::Report;
using tessaron::link::SimHiddevKernel;
using tessaron::sim::SimFrame;
namespace proto = tessaron::proto;

namespace {

Report numbered(int k) {
  Report r{};
  r[1] = 0xA5;
  for (std::size_t i = 2; i < r.size(); ++i) r[i] = std::uint8_t(k + i);
  return r;
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel.attach(0, frame);
    fd = kernel.open("/dev/usb/hiddev0", O_RDWR);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { kernel.close(fd); }
  std::vector<hiddev_usage_ref> readAll() {
    std::vector<hiddev_usage_ref> out;
    pollfd p{fd, POLLIN, 0};
    while (kernel.poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      hiddev_usage_ref batch[100];
      const long n = kernel.read(fd, batch, sizeof batch);
      if (n <= 0) break;
      out.insert(out.end(), batch, batch + n / long(sizeof batch[0]));
    }
    return out;
  }

  SimHiddevKernel kernel;
  std::shared_ptr<SimFrame> frame = std::make_shared<SimFrame>();
  int fd = -1;
};

TEST_F(Events, EachReportIsAReportEventThenItsUsagesInOrderWithTheirValues) {
  int flags = HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT;
  ASSERT_EQ(kernel.ioctl(fd, HIDIOCSFLAG, &flags), 0);
  frame->inject(numbered(1));
  frame->inject(numbered(2));
  const auto events = readAll();
  ASSERT_EQ(events.size(), 2u * 64u);
  for (int k = 0; k < 2; ++k) {
    const hiddev_usage_ref* e = &events[std::size_t(k) * 64];
    EXPECT_EQ(e[0].field_index, HID_FIELD_INDEX_NONE);
    EXPECT_EQ(e[0].report_id, proto::kReportId);
    for (unsigned i = 0; i < 63; ++i) {
      EXPECT_EQ(e[1 + i].field_index, 0u);
      EXPECT_EQ(e[1 + i].usage_index, i);
      EXPECT_EQ(e[1 + i].value, numbered(k + 1)[i + 1]) << "report " << k << " usage " << i;
    }
  }
}

// As the kernel's ring: it keeps the newest records, but only the count
// modulo its size can be read; exactly a queue's worth looks like nothing at
// all (no poll wakes for it; the reader then hands over its last copy until
// the next report arrives).
TEST_F(Events, QueueOfAReaderThatFellBehindWrapsSilently) {
  int flags = HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT;
  ASSERT_EQ(kernel.ioctl(fd, HIDIOCSFLAG, &flags), 0);
  const struct {
    int reports;  // 64 records each
    std::size_t readable;
  } cases[] = {{31, 31 * 64}, {32, 0}, {33, 64}, {65, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reports);
    for (int k = 0; k < c.reports; ++k) frame->inject(numbered(k));
    kernel.pump();
    const auto events = readAll();
    ASSERT_EQ(events.size(), c.readable);
    // What can be read is the newest, whole reports here.
    if (!events.empty()) {
      EXPECT_EQ(events.back().value, numbered(c.reports - 1)[63]);
    }
  }
}

TEST_F(Events, FlagsChooseTheRecordFormAndWhetherReportEventsCome) {
  int bad = HIDDEV_FLAG_REPORT;  // report events only come as full records
  EXPECT_EQ(kernel.ioctl(fd, HIDIOCSFLAG, &bad), -1);
  EXPECT_EQ(errno, EINVAL);
  frame->inject(numbered(1));  // no flags: only the usages, as two-field records
  hiddev_event old[70];
  EXPECT_EQ(kernel.read(fd, old, sizeof old), long(63 * sizeof(hiddev_event)));
  EXPECT_EQ(old[0].hid, 0xFF000001u);
  EXPECT_EQ(old[0].value, numbered(1)[1]);
}

TEST_F(Events, GoneNodeGivesItsQueuedEventsThenEioPollHupAndEnodev) {
  int flags = HIDDEV_FLAG_UREF | HIDDEV_FLAG_REPORT;
  ASSERT_EQ(kernel.ioctl(fd, HIDIOCSFLAG, &flags), 0);
  frame->inject(numbered(1));
  kernel.pump();  // the report reaches the node before it goes
  kernel.unplug(0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(kernel.poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLIN);
  EXPECT_EQ(readAll().size(), 64u);
  hiddev_usage_ref e;
  EXPECT_EQ(kernel.read(fd, &e, sizeof e), -1);
  EXPECT_EQ(errno, EIO);
  ASSERT_EQ(kernel.poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLERR | POLLHUP);
  hiddev_devinfo info{};
  EXPECT_EQ(kernel.ioctl(fd, HIDIOCGDEVINFO, &info), -1);
  EXPECT_EQ(errno, ENODEV);
}

// ---- the adapter ------------------------------------------------------------------

class Waiting : public tessaron::test::LinkedFrame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LinkedFrame::SetUp());
    ASSERT_TRUE(adapter.WatchReports());
  }
  Report buf{};
};

TEST_F(Waiting, SnapshotReadsTheWholeReportInOneCall) {
  frame->inject(numbered(7));
  EXPECT_EQ(adapter.ReadSnapshot(proto::kReportId, buf.data()), 0);
  EXPECT_EQ(buf, proto::withReportId(numbered(7)));
  EXPECT_EQ(kernel.ioctlCount(HIDIOCGUSAGES), 1);
  EXPECT_EQ(kernel.ioctlCount(HIDIOCGUSAGE), 0);
}

TEST_F(Waiting, WaitEndsWithEachArrivingReportWholeInOrder) {
  frame->inject(numbered(1));
  frame->inject(numbered(2));
  ASSERT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 1000), ReportWait::Arrived);
  EXPECT_EQ(buf, proto::withReportId(numbered(1)));
  ASSERT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 1000), ReportWait::Arrived);
  EXPECT_EQ(buf, proto::withReportId(numbered(2)));
  EXPECT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 20), ReportWait::TimedOut);
}

TEST_F(Waiting, ReplyHeldBackByTheFrameWakesTheWaitWhenItFallsDue) {
  frame->setReplyDelay(std::chrono::milliseconds(30));
  auto query = proto::encodeRotationQuery();
  ASSERT_TRUE(adapter.SendReport(proto::kReportId, query.data()));
  ASSERT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 5000), ReportWait::Arrived);
  EXPECT_EQ(buf, proto::withReportId(proto::encodeRotationReply(false, 0)));
}

TEST_F(Waiting, WakeEndsAWaitAndTheEventsQueuedBeforeWatchingAreDropped) {
  adapter.WakeWait();
  EXPECT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 5000), ReportWait::Woken);
  frame->inject(numbered(1));
  ASSERT_TRUE(adapter.WatchReports());  // a new link: what came before is over
  EXPECT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 20), ReportWait::TimedOut);
}

// The frame's touch reports share the node's queue of 2048 records. A burst
// the reader does not keep up with wraps it: only the newest records (the
// count modulo 2048) can be read, starting in the middle of a touch report,
// and the vendor reply before them is gone from the queue. The wait says so
// once; the kernel's values still hold the reply.
TEST_F(Waiting, WrappedQueueIsNoticedAndTheValuesHoldTheLostReply) {
  const Report reply = numbered(9);
  frame->inject(reply);
  // 64 records for the reply, 11 per touch report: 2264 in all, 216 readable.
  kernel.touchReports(0, 200);
  EXPECT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 1000), ReportWait::Incomplete);
  // The touch reports after the cut are whole: nothing more is missing.
  EXPECT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 20), ReportWait::TimedOut);
  EXPECT_EQ(adapter.ReadValues(proto::kReportId, buf.data()), 0);
  EXPECT_EQ(buf, proto::withReportId(reply));

  // Without a wrap, touch reports between two replies are passed over quietly.
  frame->inject(numbered(1));
  kernel.touchReports(0, 20);
  frame->inject(numbered(2));
  ASSERT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 1000), ReportWait::Arrived);
  EXPECT_EQ(buf, proto::withReportId(numbered(1)));
  ASSERT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 1000), ReportWait::Arrived);
  EXPECT_EQ(buf, proto::withReportId(numbered(2)));
  EXPECT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 20), ReportWait::TimedOut);
}

TEST_F(Waiting, UnplugGivesTheReportsAlreadyQueuedThenGone) {
  frame->inject(numbered(1));
  kernel.pump();
  kernel.unplug(0);
  ASSERT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 1000), ReportWait::Arrived);
  EXPECT_EQ(buf, proto::withReportId(numbered(1)));
  EXPECT_EQ(adapter.WaitReport(proto::kReportId, buf.data(), 1000), ReportWait::Gone);
  EXPECT_EQ(adapter.ReadSnapshot(proto::kReportId, buf.data()), -1);
  EXPECT_EQ(errno, ENODEV);
  Report empty{};
  empty[0] = proto::kReportId;
  EXPECT_EQ(buf, empty);
}

}  // namespace
