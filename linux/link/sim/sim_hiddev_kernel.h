// A simulated hiddev kernel over simulated frames, for the tests and the
// demo. It answers the way the real usbhid/hiddev driver does for the frame's
// report descriptor (vendor page 0xFF00, usage 1, report ID 0xFC, 63 input
// and 63 output bytes):
//  - each report the frame sends reaches the device's input values and, on
//    every open descriptor, queues first a report event (only with
//    HIDDEV_FLAG_REPORT) and then one usage event per value, carrying the
//    value; a descriptor's queue holds 2048 events and wraps silently;
//  - HIDIOCGREPORT fetches the frame's current input report (as a frame that
//    answers GET_REPORT does: a report event, no usage events);
//  - HIDIOCGUSAGE at usage index 63 fails with EINVAL (the field has 63
//    usages); HIDIOCGUSAGES reads many values of the field in one call;
//  - once the device is unplugged, queued events are still read, then read()
//    fails with EIO, poll() says POLLERR | POLLHUP and every ioctl fails with
//    ENODEV; the node vanishes from the directory.
// Reports the frame holds back (reply or touch delay) arrive when they fall
// due: a poll() wakes for them.
#pragma once

#include <sys/ioctl.h>
#include <linux/hiddev.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hiddev_kernel.h"
#include "tessaron/simframe/sim_frame.h"

namespace tessaron::link {

class SimHiddevKernel final : public HiddevKernel {
 public:
  // hidSubdir: the nodes live in /dev/usb/hid/ (which then exists) instead of /dev/usb/.
  explicit SimHiddevKernel(bool hidSubdir = false);
  ~SimHiddevKernel() override;
  SimHiddevKernel(const SimHiddevKernel&) = delete;
  SimHiddevKernel& operator=(const SimHiddevKernel&) = delete;

  // A frame of the family (vendor, product, release from its config) on hiddev<node>.
  void attach(int node, std::shared_ptr<sim::SimFrame> frame);
  // Another vendor's device: opens, answers HIDIOCGDEVINFO, nothing else.
  void attachForeign(int node, std::uint16_t vendor, std::uint16_t product);
  // A node that exists but cannot be opened (EACCES), of a device of that vendor.
  void attachUnopenable(int node, std::uint16_t vendor);
  // The device is gone: open descriptors answer ENODEV, the node vanishes.
  void unplug(int node);
  bool present(int node) const;
  std::string nodePath(int node) const;
  // The frame's touch collection sends `count` reports (report ID kTouchReportId,
  // kTouchUsages values each) after what the frame sent so far: they share
  // each descriptor's event queue with the vendor reports, as on the real node.
  void touchReports(int node, int count);
  static constexpr unsigned kTouchReportId = 1;
  static constexpr unsigned kTouchUsages = 10;
  // The real kernel takes each report as it comes; the simulation takes them
  // whenever it is called. This takes what the frames sent so far, now.
  void pump();

  // ---- what happened -----------------------------------------------------------
  int openDescriptors() const;                 // hiddev nodes opened and not yet closed
  std::vector<std::string> openedPaths() const;  // every successful open, in order
  int ioctlCount(unsigned long request) const;
  // The raw usage values of the last output report sent (HIDIOCSUSAGE), index 0..62.
  std::array<std::int32_t, 63> lastOutputUsages() const;

  // ---- HiddevKernel --------------------------------------------------------------
  bool isDirectory(const char* path) override;
  int open(const char* path, int flags) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  int close(int fd) override;
  int poll(struct pollfd* fds, unsigned long nfds, int timeoutMs) override;
  long read(int fd, void* buf, unsigned long count) override;
  long write(int fd, const void* buf, unsigned long count) override;
  int eventfd() override;
  int usbVendor(const char* nodePath) override;

  static constexpr unsigned kEventQueue = 2048;  // the kernel's per-reader queue

 private:
  struct Node {
    enum class Kind { Frame, Foreign, Unopenable } kind = Kind::Frame;
    std::shared_ptr<sim::SimFrame> frame;
    std::uint16_t vendor = 0, product = 0, release = 0;
    bool plugged = true;
    std::uint64_t generation = 0;  // a replug is a new device
    std::array<std::uint8_t, 63> input{};  // the input field's values: the last report
  };
  struct Descriptor {
    enum class Kind { Node, Counter } kind = Kind::Node;
    int node = -1;
    std::uint64_t generation = 0;
    int flags = 0;                          // HIDDEV_FLAG_*
    std::vector<hiddev_usage_ref> events;   // ring of kEventQueue, head == tail is empty
    unsigned head = 0, tail = 0;
    std::array<std::int32_t, 63> output{};  // usage values of the output field
    std::uint64_t count = 0;                // event counter
  };
  class Waiters;  // wakes poll() and read() when something may have changed

  int nodeOfPath(const std::string& path) const;                 // needs mutex_
  int fail(int err) const;
  bool goneLocked(const Descriptor& d) const;                    // needs mutex_
  void pumpLocked();                                             // needs mutex_
  void deliverLocked(int node, Node& n, const proto::Report& report);  // needs mutex_
  void queueReportEventLocked(int node, const Node& n);          // needs mutex_
  static void queueLocked(Descriptor& d, const hiddev_usage_ref& e);  // needs mutex_
  short reventsLocked(const struct pollfd& p) const;             // needs mutex_
  bool nextDueLocked(sim::Clock::time_point& due) const;         // needs mutex_
  int ioctlLocked(Descriptor& d, Node& n, unsigned long request, void* arg);  // needs mutex_

  bool hidSubdir_;
  std::shared_ptr<Waiters> waiters_;
  mutable std::mutex mutex_;
  std::map<int, Node> nodes_;
  std::map<int, Descriptor> fds_;
  int nextFd_ = 100;
  std::uint64_t nextGeneration_ = 1;
  std::vector<std::string> opened_;
  std::map<unsigned long, int> ioctlCounts_;
  std::array<std::int32_t, 63> lastOutput_{};
};

}  // namespace tessaron::link
