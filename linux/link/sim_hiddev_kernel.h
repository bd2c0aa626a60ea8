// A simulated hiddev kernel over simulated frames, for the tests and the
// demo. It answers the ioctls the adapter uses the way the real usbhid/hiddev
// driver does for the frame's report descriptor (vendor page 0xFF00, usage 1,
// report ID 0xFC, 63 input and 63 output bytes):
//  - HIDIOCGUSAGE at usage index 63 fails with EINVAL (the field has 63 usages);
//  - HIDIOCGREPORT fetches the frame's current input report, which the
//    usage values then hold until the next fetch;
//  - a node whose device was unplugged answers every ioctl with ENODEV and
//    vanishes from the directory.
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

  // A frame of the family (vendor, product, release from its config) on hiddev<node>.
  void attach(int node, std::shared_ptr<sim::SimFrame> frame);
  // Another vendor's device: opens, answers HIDIOCGDEVINFO, nothing else.
  void attachForeign(int node, std::uint16_t vendor, std::uint16_t product);
  // A node that exists but cannot be opened (EACCES).
  void attachUnopenable(int node);
  // The device is gone: open descriptors answer ENODEV, the node vanishes.
  void unplug(int node);
  bool present(int node) const;
  std::string nodePath(int node) const;

  // ---- what happened -----------------------------------------------------------
  int openDescriptors() const;                 // opened and not yet closed
  std::vector<std::string> openedPaths() const;  // every successful open, in order
  int ioctlCount(unsigned long request) const;
  // The raw usage values of the last output report sent (HIDIOCSUSAGE), index 0..62.
  std::array<std::int32_t, 63> lastOutputUsages() const;

  // ---- HiddevKernel --------------------------------------------------------------
  bool isDirectory(const char* path) override;
  int open(const char* path, int flags) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  int close(int fd) override;

 private:
  struct Node {
    enum class Kind { Frame, Foreign, Unopenable } kind = Kind::Frame;
    std::shared_ptr<sim::SimFrame> frame;
    std::uint16_t vendor = 0, product = 0, release = 0;
    bool plugged = true;
    std::uint64_t generation = 0;  // a replug is a new device
  };
  struct Descriptor {
    int node = -1;
    std::uint64_t generation = 0;
    std::array<std::uint8_t, 63> input{};   // usage values of the input field
    std::array<std::int32_t, 63> output{};  // usage values of the output field
  };
  int nodeOfPath(const std::string& path) const;                 // needs mutex_
  int fail(int err) const;
  int ioctlLocked(Descriptor& d, Node& n, unsigned long request, void* arg);  // needs mutex_

  bool hidSubdir_;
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
