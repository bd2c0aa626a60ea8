// The reader and writer threads over the simulated kernel: order and spacing
// of sends, delivery of whole reports, and ending cleanly (also on a frame
// that vanished).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "forwarding_kernel.h"
#include "linked_frame.h"
#include "linux_hid_adapter.h"
#include "readreportthread.h"
#include "report_bytes.h"
#include "sim_hiddev_kernel.h"
#include "tessaron/protocol/codec.h"
#include "thread_edges.h"
#include "writereportthread.h"

using tessaron::test::LogCapture;
using tessaron::test::bytes;
using tessaron::proto::Report;
using tessaron::link::SimHiddevKernel;
using tessaron::sim::SimFrame;
namespace proto = tessaron::proto;
using namespace std::chrono_literals;

namespace {

using tessaron::test::waitFor;


// A linked frame with both threads bound, and the owner's side of the
// exchange as the main window does it: a send waits for the previous one,
// copies the command and starts the writer; each ReadOver delivers one copy.
class LinkedThreads : public tessaron::test::LinkedFrame {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LinkedFrame::SetUp());
    reader.setHIDAdapter(&adapter, proto::kReportId);
    writer.setHIDAdapter(&adapter, proto::kReportId);
    QObject::connect(&reader, &ReadReportThread::ReadOver, &context, [this](QChar code) {
      ++notices;
      if (code.unicode() == 1 && reader.deliver()) delivered.push_back(proto::fromBytes(recvBuf));
    });
  }
  void TearDown() override {
    reader.stop();
    writerDone();
    adapter.CloseDevice();
  }
  // wait() and, for a -fsanitize=thread build, the end of the run it waited for.
  void writerDone() {
    writer.wait();
    tessaron::link::edges::ended(&writer);
  }
  void send(const proto::Report& cmd) {
    writerDone();
    proto::toBytes(cmd, sendBuf);
    writer.start();
  }

  UCHAR recvBuf[64] = {};
  UCHAR sendBuf[64] = {};
  ReadReportThread reader{recvBuf};
  writereportthread writer{sendBuf};
  QObject context;
  int notices = 0;
  std::vector<proto::Report> delivered;
};

TEST_F(LinkedThreads, BackToBackCommandsLeaveInOrderAtLeast50msApart) {
  const auto handedOver = std::chrono::steady_clock::now();
  const auto first = proto::encodeTouchSettings({});
  const auto second = proto::encodeIdentityQuery();
  send(first);
  send(second);
  writerDone();

  const auto got = frame->received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].report, proto::withReportId(first));
  EXPECT_EQ(got[1].report, proto::withReportId(second));
  EXPECT_GE(got[0].at - handedOver, 50ms);
  EXPECT_GE(got[1].at - got[0].at, 50ms);
}

TEST_F(LinkedThreads, ReaderDeliversEachReplyWholeWithTheReportId) {
  reader.start();
  send(proto::encodeRotationSet(2));
  send(proto::encodeRotationQuery());
  const auto reply = proto::withReportId(proto::encodeRotationReply(false, 2));
  ASSERT_TRUE(waitFor([&] { return !delivered.empty() && delivered.back() == reply; }));

  // The reply stays in place, so it keeps coming: every cycle one whole copy.
  const std::size_t seen = delivered.size();
  ASSERT_TRUE(waitFor([&] { return delivered.size() >= seen + 3; }));
  for (std::size_t i = seen; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], reply);
}

TEST_F(LinkedThreads, EveryNoticeDeliversExactlyOneReport) {
  reader.start();
  ASSERT_TRUE(waitFor([&] { return notices >= 5; }));
  EXPECT_EQ(std::size_t(notices), delivered.size());
  reader.stop();
  // What was read but not yet delivered is dropped with the link.
  EXPECT_FALSE(reader.deliver());
  EXPECT_FALSE(reader.isRunning());
}

TEST_F(LinkedThreads, UnplugWhilePollingGivesEmptyReportsAndEndsCleanly) {
  reader.start();
  frame->inject(bytes({0, 0xA3, 0x80, 13}));
  ASSERT_TRUE(waitFor([&] { return !delivered.empty() && delivered.back()[1] == 0xA3; }));
  kernel.unplug(0);
  proto::Report empty{};
  empty[0] = proto::kReportId;
  ASSERT_TRUE(waitFor([&] { return delivered.back() == empty; }));

  LogCapture log;
  send(proto::encodeReset());  // a command racing the unplug fails and is dropped
  writerDone();
  EXPECT_NE(log.text().find("SendCommandFS"), std::string::npos);
  reader.stop();
  EXPECT_FALSE(reader.isRunning());
}

// The frame replaces its report every few milliseconds, many times within
// what a usage-by-usage read takes: every copy handed over must be one the
// frame really sent, whole.
TEST_F(LinkedThreads, NoCopyMixesTwoReports) {
  reader.start();
  ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }));
  std::vector<proto::Report> sentByFrame{delivered.front()};
  for (int k = 1; k <= 60; ++k) {
    Report r{};
    r[1] = 0xA5;  // a level block: every byte carries the report's number
    for (std::size_t i = 2; i < r.size(); ++i) r[i] = std::uint8_t(k * 3 + i);
    frame->inject(r);
    sentByFrame.push_back(proto::withReportId(r));
    QThread::msleep(k % 3 == 0 ? 0 : 3);
    // In bursts of 20 (about 1300 events): the node's queue holds 2048 and
    // wraps, so a reader that a busy machine keeps off the CPU for longer than
    // a burst would lose reports the frame really sent.
    if (k % 20 == 0) ASSERT_TRUE(waitFor([&] { return delivered.back() == sentByFrame.back(); }));
  }
  ASSERT_TRUE(waitFor([&] { return delivered.back() == sentByFrame.back(); }));
  int mixed = 0;
  for (const auto& copy : delivered)
    if (std::find(sentByFrame.begin(), sentByFrame.end(), copy) == sentByFrame.end()) ++mixed;
  EXPECT_EQ(mixed, 0) << "of " << delivered.size() << " copies";
  // Reports are noticed as they arrive, not once per cycle: each one is handed over.
  for (std::size_t k = 1; k < sentByFrame.size(); ++k)
    EXPECT_NE(std::find(delivered.begin(), delivered.end(), sentByFrame[k]), delivered.end()) << "report " << k;
}

// Nothing new: the report in place is handed over again, never faster than
// the pace of a usage-by-usage read.
TEST_F(LinkedThreads, UnchangedReportIsHandedOverAgainAtTheReadPace) {
  // Taken in the reader's thread as each copy is announced, so a busy test
  // thread cannot make two announcements look closer than they were.
  std::mutex m;
  std::vector<std::chrono::steady_clock::time_point> at;
  QObject::connect(
      &reader, &ReadReportThread::ReadOver, &context,
      [&](QChar) {
        std::lock_guard<std::mutex> lock(m);
        at.push_back(std::chrono::steady_clock::now());
      },
      Qt::DirectConnection);
  frame->inject(proto::encodeRotationReply(false, 1));
  reader.start();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(m);
    return at.size() >= 8;
  }));
  reader.stop();
  std::lock_guard<std::mutex> lock(m);
  for (std::size_t i = 1; i < delivered.size(); ++i)
    EXPECT_EQ(delivered[i], proto::withReportId(proto::encodeRotationReply(false, 1)));
  for (std::size_t i = 1; i < at.size(); ++i)
    EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(ReadReportThread::kRepeatMs - 1)) << "copy " << i;
  // The reader slept on the node between copies: one report read whole, no usage-by-usage walk.
  EXPECT_EQ(kernel.ioctlCount(HIDIOCGUSAGE), 0);
  EXPECT_EQ(kernel.ioctlCount(HIDIOCGUSAGES), 1);
}

// Holds the reader's thread outside poll() while held, as a busy machine
// can: whatever the frame sends meanwhile piles up in the node's queue.
class HoldingKernel : public tessaron::test::ForwardingKernel {
 public:
  using ForwardingKernel::ForwardingKernel;
  int poll(struct pollfd* fds, unsigned long nfds, int timeoutMs) override {
    {
      std::unique_lock<std::mutex> lock(m_);
      ++parked_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !held_; });
      --parked_;
    }
    return ForwardingKernel::poll(fds, nfds, timeoutMs);
  }
  // Returns once the reader waits to poll.
  void hold() {
    std::unique_lock<std::mutex> lock(m_);
    held_ = true;
    cv_.wait(lock, [&] { return parked_ > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m_);
    held_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  int parked_ = 0;
};

// A reply, then more touch reports than the node's queue holds while the
// reader is held: the reply's records are overwritten and the readable ones
// begin inside a touch report. The reader notices the gap and, at its next
// repeat, reads the kernel's values whole: the reply is handed over once the
// touch reports have been read, and no copy in between is a mix.
TEST(ReaderThread, ReplyLostToAWrappedQueueIsHandedOverAtTheNextRepeat) {
  SimHiddevKernel kernel;
  auto frame = std::make_shared<SimFrame>();
  HoldingKernel holding(kernel);
  HID_AdpterPacket::OP_HID_Adapter adapter(holding);
  ASSERT_TRUE(tessaron::test::linkUp(kernel, frame, adapter));
  UCHAR recvBuf[64] = {};
  ReadReportThread reader(recvBuf);
  reader.setHIDAdapter(&adapter, proto::kReportId);
  QObject context;
  std::vector<proto::Report> delivered;
  QObject::connect(&reader, &ReadReportThread::ReadOver, &context, [&](QChar) {
    if (reader.deliver()) delivered.push_back(proto::fromBytes(recvBuf));
  });

  reader.start();
  ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }));
  const proto::Report before = delivered.front();
  holding.hold();
  const auto reply = proto::withReportId(proto::encodeRotationReply(false, 3));
  frame->inject(proto::encodeRotationReply(false, 3));
  kernel.touchReports(0, 200);  // 64 + 200 * 11 records: 2264, of which 216 can be read
  const int snapshotsBefore = kernel.ioctlCount(HIDIOCGUSAGES);
  holding.release();

  ASSERT_TRUE(waitFor([&] { return delivered.back() == reply; })) << "the reply never came";
  for (const auto& copy : delivered) EXPECT_TRUE(copy == before || copy == reply);
  EXPECT_EQ(kernel.ioctlCount(HIDIOCGUSAGES), snapshotsBefore + 1);
  // Then it stays in place and is handed over again, with no more reads.
  const std::size_t seen = delivered.size();
  ASSERT_TRUE(waitFor([&] { return delivered.size() >= seen + 2; }));
  EXPECT_EQ(delivered.back(), reply);
  EXPECT_EQ(kernel.ioctlCount(HIDIOCGUSAGES), snapshotsBefore + 1);
  reader.stop();
  adapter.CloseDevice();
}

// The device goes while the reader takes its first whole copy: the reader
// hands over the report ID and zeros, says the device is lost and ends.
TEST(ReaderThread, UnplugDuringTheSnapshotEndsTheReaderWithALoss) {
  SimHiddevKernel kernel;
  auto frame = std::make_shared<SimFrame>();
  tessaron::test::FaultyKernel unplugging(kernel, [&](unsigned long request, void*) {
    if (request == HIDIOCGUSAGES) kernel.unplug(0);
    return false;
  });
  HID_AdpterPacket::OP_HID_Adapter adapter(unplugging);
  ASSERT_TRUE(tessaron::test::linkUp(kernel, frame, adapter));
  UCHAR recvBuf[64] = {};
  ReadReportThread reader(recvBuf);
  reader.setHIDAdapter(&adapter, proto::kReportId);
  QObject context;
  int losses = 0;
  QObject::connect(&reader, &ReadReportThread::DeviceLost, &context, [&] { ++losses; });

  reader.start();
  ASSERT_TRUE(waitFor([&] { return losses == 1 && reader.isFinished(); }));
  EXPECT_TRUE(reader.deviceLost());
  ASSERT_TRUE(reader.deliver());
  Report empty{};
  empty[0] = proto::kReportId;
  EXPECT_EQ(proto::fromBytes(recvBuf), empty);
  reader.stop();
  EXPECT_FALSE(reader.deviceLost());  // taken with the stop: a later notice finds nothing
  adapter.CloseDevice();
}

TEST(ReaderThread, RestartAfterStopDeliversNothingStale) {
  SimHiddevKernel kernel;
  auto frame = std::make_shared<SimFrame>();
  HID_AdpterPacket::OP_HID_Adapter adapter(kernel);
  ASSERT_TRUE(tessaron::test::linkUp(kernel, frame, adapter));
  UCHAR recvBuf[64] = {};
  ReadReportThread reader(recvBuf);
  reader.setHIDAdapter(&adapter, proto::kReportId);

  reader.start();
  QThread::msleep(250);  // several cycles, nobody delivering
  reader.stop();

  frame->inject(bytes({0, 0xA7, 0x82, 1, 0, 3}));
  reader.start();
  ASSERT_TRUE(waitFor([&] { return reader.deliver(); }));
  EXPECT_EQ(recvBuf[1], 0xA7);  // the first copy after a restart is a fresh read
  reader.stop();
}

}  // namespace
