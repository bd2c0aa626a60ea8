// A simulated frame linked the way the program links it: plugged on hiddev0
// of the simulated kernel, then found and opened by the adapter's own search
// for the collection the link asks for. What the adapter holds (the node, its
// descriptor, the report's fields) is learnt at link-up, never preset.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "linux_hid_adapter.h"
#include "log_capture.h"
#include "sim_hiddev_kernel.h"
#include "tessaron/simframe/sim_frame.h"

namespace tessaron::test {

// Links `adapter` (which may talk to the kernel through a forwarding one) to
// the frame plugged in, by its own search; the link's lines are kept quiet.
inline ::testing::AssertionResult findFrame(HID_AdpterPacket::OP_HID_Adapter& adapter) {
  const LogCapture quiet;
  if (!adapter.DoFindDev("col03", true)) return ::testing::AssertionFailure() << "the adapter found no frame";
  return ::testing::AssertionSuccess();
}

// Plugs `frame` on hiddev0 of `kernel`, then links `adapter` to it.
inline ::testing::AssertionResult linkUp(link::SimHiddevKernel& kernel, const std::shared_ptr<sim::SimFrame>& frame,
                                         HID_AdpterPacket::OP_HID_Adapter& adapter) {
  kernel.attach(0, frame);
  return findFrame(adapter);
}

// The fixture: a linked frame for each test. A test that wants another frame
// sets `frame` in its constructor.
class LinkedFrame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(linkUp(kernel, frame, adapter)); }

  std::shared_ptr<sim::SimFrame> frame = std::make_shared<sim::SimFrame>();
  link::SimHiddevKernel kernel;
  HID_AdpterPacket::OP_HID_Adapter adapter{kernel};
};

// Runs the event loop until `done` holds; false after `ms` milliseconds
// (a guard against a hang, not a timing claim).
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace tessaron::test
