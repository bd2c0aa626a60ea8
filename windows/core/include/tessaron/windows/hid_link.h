// CHidLink: the Windows tool's link to one HID collection of a touch frame.
//
// Every dialog that talks to the frame owns one, opens it for an exchange or a
// group of exchanges and closes it again. Buffers are 64 bytes; the sender puts
// the report ID 0xFC into byte 0, and every report read has 0xFC in byte 0.
// The usual exchange: WriteReport, pause 50 (or 100) ms, ReadReport and, when
// that returns err::kIoPending, AwaitRead(1000). Pauses go through the link's
// Pause (the time seam), so the tests record them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tessaron/protocol/report.h"
#include "tessaron/windows/device_table.h"
#include "tessaron/windows/hid_system.h"
#include "tessaron/windows/os_services.h"

namespace tessaron::win {

// The longest wait for a reply, in milliseconds.
inline constexpr std::uint32_t kReplyWaitMs = 1000;

class CHidLink {
 public:
  // A link that pauses by the thread's clock.
  explicit CHidLink(HidSystem& system);
  CHidLink(HidSystem& system, Pause& pause);
  ~CHidLink();
  CHidLink(const CHidLink&) = delete;
  CHidLink& operator=(const CHidLink&) = delete;

  // True when a present collection matches `tag` and the device table.
  bool FindDevice(std::wstring_view tag);
  // Searches as FindDevice does and opens the path found; true when at least
  // one of its three handles could be opened.
  bool OpenDevice(std::wstring_view tag);
  // Closes the read, the write and the attribute handle (a pending read is
  // cancelled first) and clears the open flag.
  void CloseDevice();
  bool IsOpen() const { return open_; }
  const std::wstring& DevicePath() const { return path_; }

  // Starts writing 64 bytes; true when done at once or pending, false when
  // the link is not open or the write was refused. The link itself puts the
  // report ID 0xFC into byte 0 of what it writes, whatever the caller left there.
  bool WriteReport(const unsigned char* buffer);
  bool WriteReport(const proto::Report& report);

  // Clears `buffer` and starts reading one report into the link's own buffer:
  // 0 when it completed at once (the report is in `buffer`), else the error
  // code, err::kIoPending while the read is under way (AwaitRead then fills
  // `buffer`, which must stay alive until then). Fails on a link that is not open.
  std::uint32_t ReadReport(unsigned char* buffer);
  std::uint32_t ReadReport(proto::Report& report);

  // Waits up to `timeoutMs` for the read under way. True when it delivered a
  // report into the buffer given to ReadReport. On a time-out, a wake-up by
  // SignalReadEvent or a failed read it returns false, and a read still under
  // way is cancelled and its end awaited, so it can no longer complete into
  // memory that may be gone. False too when no read is under way.
  bool AwaitRead(std::uint32_t timeoutMs);

  // Where the read under way stands, without waiting: Delivered when it has
  // brought a report into the buffer given to ReadReport, Pending while it is
  // still under way, Failed when it ended without one (or none was under
  // way). Lets a timer look for the reply instead of a thread waiting for it.
  enum class Poll { Delivered, Pending, Failed };
  Poll PollRead();

  // Wakes a thread blocked in AwaitRead on this link (it then returns false).
  void SignalReadEvent();

  // Vendor ID, product ID and version number (release number) of the open
  // collection; all 0 when the link is not open or the query fails.
  HidAttributes QueryAttributes();


  // The usual exchange on an open link: write `command`, pause `pauseMs`, read
  // and await up to kReplyWaitMs. True when a reply arrived in `reply`.
  bool Exchange(const proto::Report& command, proto::Report& reply, std::uint32_t pauseMs = 50);



 private:
  bool Search(std::wstring_view tag, std::wstring* found);

  HidSystem& system_;
  Pause& pause_;
  const DeviceTable& table_;
  std::unique_ptr<HidPort> port_;
  std::wstring path_;
  std::atomic<bool> open_{false};  // also read by the calibration reader thread
  bool readPending_ = false;
  unsigned char* readTarget_ = nullptr;
};

}  // namespace tessaron::win
