/*
 * Wraps one HID port. Search walks the system's interfaces for a path carrying both a collection
 * tag and a vendor/product id from the device table, and OpenDevice opens that path. A read that
 * does not finish at once stays pending with its target buffer remembered, until AwaitRead or
 * PollRead finish it or the next read or CloseDevice cancels it. Exchange pairs a write, a pause
 * and a read, and pauses go through a Pause object that by default sleeps the calling thread.
 */
#include "tessaron/windows/hid_link.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace tessaron::win {

namespace {
class ThreadClockPause : public Pause {
 public:
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
}  // namespace

Pause& ThreadPause() {
  // One function-local static, built on first use and shared by every link made without its own
  // Pause.
  static ThreadClockPause pause;
  return pause;
}

std::wstring DeviceIdText(std::uint32_t entry) {
  // The vid sits in the high 16 bits and the pid in the low 16; 0x12345678 gives
  // vid_1234&pid_5678, in lower-case hex with four digits each.
  wchar_t text[24];
  std::swprintf(text, sizeof text / sizeof text[0], L"vid_%04x&pid_%04x", unsigned(entry >> 16),
                unsigned(entry & 0xFFFF));
  return text;
}

// Returns the index of the first table entry whose id text is in the path, or -1 when the tag or
// every id is missing; the search is case-sensitive.
int MatchDevicePath(std::wstring_view path, std::wstring_view tag, const DeviceTable& table) {
  if (path.find(tag) == std::wstring_view::npos) return -1;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (path.find(DeviceIdText(table[i])) != std::wstring_view::npos) return int(i);
  }
  return -1;
}

CHidLink::CHidLink(HidSystem& system) : CHidLink(system, ThreadPause()) {}

CHidLink::CHidLink(HidSystem& system, Pause& pause)
    : system_(system), pause_(pause), table_(kDeviceTable), port_(system.CreatePort()) {}

CHidLink::~CHidLink() { CloseDevice(); }

bool CHidLink::Search(std::wstring_view tag, std::wstring* found) {
  const auto walk = system_.WalkInterfaces([&](const std::wstring& path) {
    if (MatchDevicePath(path, tag, table_) < 0) return false;
    if (found) *found = path;
    return true;
  });
  // Stopped means the callback accepted a path; a walk that finished or failed found no match.
  return walk == HidWalk::Stopped;
}

bool CHidLink::FindDevice(std::wstring_view tag) { return Search(tag, nullptr); }

bool CHidLink::OpenDevice(std::wstring_view tag) {
  std::wstring path;
  if (!Search(tag, &path)) return false;
  // The current port is closed only once a matching path is found, so a failed search leaves an
  // open link as it was.
  CloseDevice();
  path_ = path;
  if (!port_->Open(path_).any()) {
    port_->Close();
    return false;
  }
  open_ = true;
  port_->SignalReadEvent();
  return true;
}

void CHidLink::CloseDevice() {
  if (readPending_) {
    port_->CancelRead();
    readPending_ = false;
    readTarget_ = nullptr;
  }
  port_->Close();
  open_ = false;
}

bool CHidLink::WriteReport(const unsigned char* buffer) { return WriteReport(proto::fromBytes(buffer)); }

bool CHidLink::WriteReport(const proto::Report& report) {
  if (!open_ || !port_->Handles().write) return false;
  return port_->StartWrite(proto::withReportId(report));
}

std::uint32_t CHidLink::ReadReport(proto::Report& report) { return ReadReport(report.data()); }

std::uint32_t CHidLink::ReadReport(unsigned char* buffer) {
  // The buffer is zeroed first, so a failed or pending read leaves zeros in it until a report is
  // copied.
  std::fill(buffer, buffer + proto::kReportSize, 0);
  if (!open_ || !port_->Handles().read) return err::kInvalidHandle;
  // A read left under way by a caller that stopped waiting must end before
  // the port's buffer is used again.
  if (readPending_) {
    port_->CancelRead();
    readPending_ = false;
    readTarget_ = nullptr;
  }
  const std::uint32_t code = port_->StartRead();
  if (code == err::kSuccess) {
    proto::toBytes(port_->ReadBuffer(), buffer);
  } else if (code == err::kIoPending) {
    readPending_ = true;
    // AwaitRead later copies the report into this buffer, so it has to stay valid while the read
    // is pending.
    readTarget_ = buffer;
  }
  return code;
}

// A signalled wait delivers a completed read, drops a failed one, and delivers an incomplete one
// only if the cancel reports data. The pending state is cleared either way, so a second call
// returns false.
bool CHidLink::AwaitRead(std::uint32_t timeoutMs) {
  if (!readPending_) return false;
  bool delivered = false;
  if (port_->WaitRead(timeoutMs) == WaitOutcome::Signalled) {
    switch (port_->ReadResult()) {
      case ReadState::Completed: delivered = true; break;
      case ReadState::Failed: break;
      case ReadState::Incomplete: delivered = port_->CancelRead(); break;
    }
  } else {
    // The report may have come between the time-out and the cancel: keep it.
    delivered = port_->CancelRead();
  }
  if (delivered) proto::toBytes(port_->ReadBuffer(), readTarget_);
  readPending_ = false;
  readTarget_ = nullptr;
  return delivered;
}

// Does not block: Pending while a zero wait times out, otherwise AwaitRead(0) finishes the read.
CHidLink::Poll CHidLink::PollRead() {
  if (!readPending_) return Poll::Failed;
  if (port_->WaitRead(0) == WaitOutcome::TimedOut) return Poll::Pending;
  return AwaitRead(0) ? Poll::Delivered : Poll::Failed;
}

void CHidLink::SignalReadEvent() { port_->SignalReadEvent(); }

HidAttributes CHidLink::QueryAttributes() {
  if (!open_ || !port_->Handles().attributes) return {};
  return port_->Attributes();
}

// Writes, pauses pauseMs, then reads; a pending reply gets kReplyWaitMs, and a failed write skips
// the read.
bool CHidLink::Exchange(const proto::Report& command, proto::Report& reply, std::uint32_t pauseMs) {
  if (!WriteReport(command)) return false;
  pause_.SleepMs(pauseMs);
  const std::uint32_t code = ReadReport(reply);
  if (code == err::kSuccess) return true;
  return code == err::kIoPending && AwaitRead(kReplyWaitMs);
}

}  // namespace tessaron::win
