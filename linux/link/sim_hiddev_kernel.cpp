/*
 * Simulates hiddev device nodes. attach, attachForeign, attachUnopenable and unplug fill a node
 * table, and open() maps a path back to a node and hands out descriptors. ioctl() checks that the
 * descriptor still matches a plugged node before ioctlLocked answers the request. Each descriptor
 * keeps its own input and output usage arrays: HIDIOCGREPORT fills input from the frame,
 * HIDIOCGUSAGE reads it, HIDIOCSUSAGE fills output, and HIDIOCSREPORT packs output into a report
 * for the frame. One mutex guards all the tables, and the counters and open log record what the
 * caller did.
 */
#include "sim_hiddev_kernel.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tessaron/protocol/report.h"

namespace tessaron::link {
namespace {

// The usage code answered for every usage of the frame's input and output fields.
constexpr std::uint32_t kVendorUsage = 0xFF000001;
constexpr unsigned kUsages = 63;
constexpr int kBusUsb = 3;

bool isFrameReport(unsigned type, unsigned id, unsigned wantedType) {
  return type == wantedType && id == proto::kReportId;
}

}  // namespace

SimHiddevKernel::SimHiddevKernel(bool hidSubdir) : hidSubdir_(hidSubdir) {}

void SimHiddevKernel::attach(int node, std::shared_ptr<sim::SimFrame> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  const sim::FrameConfig cfg = frame->config();
  Node n;
  n.kind = Node::Kind::Frame;
  n.frame = std::move(frame);
  n.vendor = cfg.vendorId;
  n.product = cfg.productId;
  n.release = cfg.release;
  // Re-attaching a node number replaces its entry with a new generation, so descriptors opened on
  // the earlier device answer ENODEV.
  n.generation = nextGeneration_++;
  nodes_[node] = n;
}

void SimHiddevKernel::attachForeign(int node, std::uint16_t vendor, std::uint16_t product) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node n;
  n.kind = Node::Kind::Foreign;
  n.vendor = vendor;
  n.product = product;
  n.release = 0x0100;
  n.generation = nextGeneration_++;
  nodes_[node] = n;
}

void SimHiddevKernel::attachUnopenable(int node) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node n;
  n.kind = Node::Kind::Unopenable;
  n.generation = nextGeneration_++;
  nodes_[node] = n;
}

void SimHiddevKernel::unplug(int node) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = nodes_.find(node);
  // The entry is kept so that open descriptors still find it, but open() and present() treat the
  // node as gone.
  if (it != nodes_.end()) it->second.plugged = false;
}

bool SimHiddevKernel::present(int node) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = nodes_.find(node);
  return it != nodes_.end() && it->second.plugged;
}

std::string SimHiddevKernel::nodePath(int node) const {
  char path[64];
  // Node 3 gives /dev/usb/hiddev3, or /dev/usb/hid/hiddev3 with the subdirectory layout.
  std::snprintf(path, sizeof path, "%shiddev%d", hidSubdir_ ? "/dev/usb/hid/" : "/dev/usb/", node);
  return path;
}

int SimHiddevKernel::openDescriptors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(fds_.size());
}

std::vector<std::string> SimHiddevKernel::openedPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

int SimHiddevKernel::ioctlCount(unsigned long request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ioctlCounts_.find(request);
  return it == ioctlCounts_.end() ? 0 : it->second;
}

std::array<std::int32_t, 63> SimHiddevKernel::lastOutputUsages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastOutput_;
}

bool SimHiddevKernel::isDirectory(const char* path) {
  const std::string p = path ? path : "";
  if (p == "/dev/usb" || p == "/dev/usb/") return true;
  // No other path is a directory, and that includes the hiddev nodes themselves.
  if (p == "/dev/usb/hid" || p == "/dev/usb/hid/") return hidSubdir_;
  return false;
}

int SimHiddevKernel::nodeOfPath(const std::string& path) const {
  const std::string dir = hidSubdir_ ? "/dev/usb/hid/hiddev" : "/dev/usb/hiddev";
  if (path.compare(0, dir.size(), dir) != 0) return -1;
  const std::string digits = path.substr(dir.size());
  // Accepts one to three decimal digits: hiddev7 gives 7, while hiddev1234 and hiddevx give -1.
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  // A leading zero is refused, so hiddev07 does not name node 7.
  if (digits.size() > 1 && digits[0] == '0') return -1;
  return std::stoi(digits);
}

int SimHiddevKernel::fail(int err) const {
  // errno is set the way a failing system call sets it, so a caller can write return fail(...).
  errno = err;
  return -1;
}

int SimHiddevKernel::open(const char* path, int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Write-only and other access modes get EINVAL before the path is looked at.
  if ((flags & O_ACCMODE) != O_RDWR && (flags & O_ACCMODE) != O_RDONLY) return fail(EINVAL);
  const int node = nodeOfPath(path ? path : "");
  auto it = nodes_.find(node);
  // The node < 0 test keeps a path that does not parse from matching a node attached under a
  // negative number.
  if (node < 0 || it == nodes_.end() || !it->second.plugged) return fail(ENOENT);
  if (it->second.kind == Node::Kind::Unopenable) return fail(EACCES);
  // Descriptor numbers start at 100 and are never reused. The descriptor records the node's
  // generation at the time of the open.
  const int fd = nextFd_++;
  Descriptor d;
  d.node = node;
  d.generation = it->second.generation;
  fds_[fd] = d;
  opened_.push_back(path);
  return fd;
}

int SimHiddevKernel::close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing an unknown or already closed descriptor fails with EBADF.
  return fds_.erase(fd) ? 0 : fail(EBADF);
}

int SimHiddevKernel::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The request is counted before any check, so failing calls are counted too.
  ++ioctlCounts_[request];
  auto d = fds_.find(fd);
  if (d == fds_.end()) return fail(EBADF);
  auto n = nodes_.find(d->second.node);
  // The descriptor is stale if the node was re-attached (its generation differs), was unplugged
  // here, or has a frame that reports itself unplugged.
  if (n == nodes_.end() || n->second.generation != d->second.generation || !n->second.plugged ||
      (n->second.frame && !n->second.frame->plugged()))
    return fail(ENODEV);
  if (arg == nullptr) return fail(EFAULT);
  return ioctlLocked(d->second, n->second, request, arg);
}

int SimHiddevKernel::ioctlLocked(Descriptor& d, Node& n, unsigned long request, void* arg) {
  if (request == HIDIOCGDEVINFO) {
    auto* info = static_cast<hiddev_devinfo*>(arg);
    std::memset(info, 0, sizeof *info);
    info->bustype = kBusUsb;
    info->busnum = 1;
    // The device number is node + 2: hiddev0 reports device 2 on bus 1.
    info->devnum = unsigned(d.node + 2);
    info->ifnum = 2;
    info->vendor = std::int16_t(n.vendor);
    info->product = std::int16_t(n.product);
    info->version = std::int16_t(n.release);
    info->num_applications = 1;
    return 0;
  }
  if (request == HIDIOCGSTRING) {
    auto* s = static_cast<hiddev_string_descriptor*>(arg);
    const char* text = nullptr;
    // String indexes 1 and 2 are answered for every node kind; the return value is the text
    // length.
    if (s->index == 1) text = n.kind == Node::Kind::Frame ? "Simulated" : "Another vendor";
    if (s->index == 2) text = n.kind == Node::Kind::Frame ? "Touch frame (simulated)" : "Another device";
    if (text == nullptr) return fail(EINVAL);
    std::snprintf(s->value, sizeof s->value, "%s", text);
    return int(std::strlen(text));
  }
  // Foreign nodes answer only the two requests above; every request below needs a frame.
  if (n.kind != Node::Kind::Frame) return fail(EINVAL);

  switch (request) {
    case HIDIOCGREPORT: {
      auto* r = static_cast<hiddev_report_info*>(arg);
      if (!isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_INPUT)) return fail(EINVAL);
      const proto::Report current = n.frame->currentInput();
      // The report-ID byte is skipped, so report byte i+1 becomes usage i of this descriptor's
      // snapshot only.
      std::memcpy(d.input.data(), current.data() + 1, kUsages);
      return 0;
    }
    case HIDIOCGREPORTINFO: {
      auto* r = static_cast<hiddev_report_info*>(arg);
      if (!isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_INPUT) &&
          !isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_OUTPUT))
        return fail(EINVAL);
      // Both directions report a single field.
      r->num_fields = 1;
      return 0;
    }
    case HIDIOCGUCODE: {
      auto* u = static_cast<hiddev_usage_ref*>(arg);
      // Unlike the other usage requests, this one accepts either the input or the output
      // direction.
      if ((u->report_type != HID_REPORT_TYPE_INPUT && u->report_type != HID_REPORT_TYPE_OUTPUT) ||
          u->report_id != proto::kReportId || u->field_index != 0 || u->usage_index >= kUsages)
        return fail(EINVAL);
      u->usage_code = kVendorUsage;
      return 0;
    }
    case HIDIOCGUSAGE: {
      auto* u = static_cast<hiddev_usage_ref*>(arg);
      if (!isFrameReport(u->report_type, u->report_id, HID_REPORT_TYPE_INPUT) || u->field_index != 0 ||
          u->usage_index >= kUsages)
        return fail(EINVAL);
      u->usage_code = kVendorUsage;
      // The value comes from the last HIDIOCGREPORT on this descriptor, and is zero before the
      // first one.
      u->value = d.input[u->usage_index];
      return 0;
    }
    case HIDIOCSUSAGE: {
      auto* u = static_cast<hiddev_usage_ref*>(arg);
      if (!isFrameReport(u->report_type, u->report_id, HID_REPORT_TYPE_OUTPUT) || u->field_index != 0 ||
          u->usage_index >= kUsages)
        return fail(EINVAL);
      // The value is stored per descriptor and reaches the frame only on HIDIOCSREPORT.
      d.output[u->usage_index] = u->value;
      return 0;
    }
    case HIDIOCSREPORT: {
      auto* r = static_cast<hiddev_report_info*>(arg);
      if (!isFrameReport(r->report_type, r->report_id, HID_REPORT_TYPE_OUTPUT)) return fail(EINVAL);
      proto::Report out{};
      out[0] = proto::kReportId;
      // Only the low byte of each usage goes into the report: a value of 0x1FF sends 0xFF.
      for (unsigned i = 0; i < kUsages; ++i) out[i + 1] = std::uint8_t(d.output[i] & 0xFF);
      // The full 32-bit values are kept for lastOutputUsages, and they are recorded even when the
      // frame refuses the report.
      lastOutput_ = d.output;
      // A frame that refuses the report makes the request fail with ENODEV.
      return n.frame->receive(out) ? 0 : fail(ENODEV);
    }
    default: return fail(EINVAL);
  }
}

}  // namespace tessaron::link
