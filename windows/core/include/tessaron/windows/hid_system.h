// The operating-system side of CHidLink: walking the present HID interfaces
// and overlapped I/O on one opened collection. The real side (SetupDi, HidD,
// CreateFileW, ReadFile/WriteFile with events) is in windows/platform; the
// simulated side (SimHidSystem) runs the Linux tests over simulated frames.
//
// Buffers are whole 64-byte reports; byte 0 is the report ID (0xFC).
// Time-outs are in milliseconds; kWaitForever waits without limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tessaron/protocol/report.h"

namespace tessaron::win {

// Windows error codes the link passes on or produces itself.
namespace err {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kIoPending = 997;
inline constexpr std::uint32_t kDeviceNotConnected = 1167;
}  // namespace err

inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;  // the frame's release number
};

// Which of the three opens of a path succeeded.
struct HidOpened {
  bool attributes = false;  // no access rights: attributes only
  bool read = false;        // GENERIC_READ, overlapped
  bool write = false;       // GENERIC_WRITE, overlapped
  bool any() const { return attributes || read || write; }
};

enum class WaitOutcome { Signalled, TimedOut };

// How a started read stands once its event was signalled.
enum class ReadState {
  Completed,   // a whole report is in ReadBuffer()
  Incomplete,  // still under way: the event was set by SignalReadEvent
  Failed,      // ended with an error (device gone, cancelled, short report)
};

// One link's handles, events and overlapped records. Not copyable; the
// destructor cancels what is under way, waits for it and closes everything.
// Reads and writes may run on different threads (the calibration reader).
class HidPort {
 public:
  virtual ~HidPort() = default;

  // Closes what is open, then opens `path` three times (attributes, read, write).
  virtual HidOpened Open(const std::wstring& path) = 0;
  // Cancels a pending read and waits for its end, then closes the valid handles.
  virtual void Close() = 0;
  virtual HidOpened Handles() const = 0;

  // Waits for the previous write of this port to end, then starts writing 64
  // bytes; true when the write completed at once or is pending.
  virtual bool StartWrite(const proto::Report& report) = 0;
  // Resets the read event and starts reading 64 bytes into the port's own
  // buffer: 0 when done at once, else the error code (kIoPending when under way).
  virtual std::uint32_t StartRead() = 0;
  virtual WaitOutcome WaitRead(std::uint32_t timeoutMs) = 0;
  // After the read event was signalled: where the read stands (does not wait).
  virtual ReadState ReadResult() = 0;
  // Cancels the read under way and waits for its end, so that the buffer may
  // go; true when it had completed with a whole report after all.
  virtual bool CancelRead() = 0;
  virtual const proto::Report& ReadBuffer() const = 0;
  // Wakes a thread waiting in WaitRead (the read itself goes on).
  virtual void SignalReadEvent() = 0;

  // HidD_GetAttributes on the attributes handle; all zero on failure.
  virtual HidAttributes Attributes() = 0;
};

// What an interface walk came to.
enum class HidWalk {
  Stopped,   // the visitor accepted a path
  Finished,  // every present interface was visited, none accepted
  Failed,    // the interface set could not be made, or a detail record could not be had
};

class HidSystem {
 public:
  virtual ~HidSystem() = default;
  // Visits the paths of the present HID interfaces in enumeration order until
  // `visit` returns true.
  virtual HidWalk WalkInterfaces(const std::function<bool(const std::wstring& path)>& visit) = 0;
  // A port with its two events (manual reset, not signalled) and nothing open.
  virtual std::unique_ptr<HidPort> CreatePort() = 0;
};

}  // namespace tessaron::win
