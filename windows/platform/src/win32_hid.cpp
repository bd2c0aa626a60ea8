/*
 * Supplies the HID link's Windows side. WalkInterfaces lists the present HID device interfaces
 * through SetupDi and passes each path to a visitor until the visitor asks to stop. CreatePort
 * makes a port that opens one path as three separate handles: attributes, overlapped read and
 * overlapped write. A read runs as StartRead, then WaitRead on the read event, then ReadResult,
 * and read_state_ records whether it is idle, pending, completed or failed. A write is started and
 * left running; the next StartWrite or Close first settles it through FinishWrite.
 */
#include "tessaron/windows/platform/win32_hid.h"

#include <windows.h>
#include <setupapi.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "tessaron/windows/platform/win32_log.h"

// The HID header declares C functions without a C++ guard.
extern "C" {
#include <hidsdi.h>
}

namespace tessaron::win {

// The detail record's size field holds the size of its fixed part, which
// depends on the build's pointer width (6 in a 32-bit program).
static_assert(sizeof(void*) != 8 || sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8,
              "unexpected detail record size for a 64-bit build");

namespace {

// How long a new write waits for the previous one before cancelling it: a
// write that never ends must not hold the GUI thread for good.
constexpr DWORD kPreviousWriteWaitMs = 1000;

enum class Read : int { Idle, Pending, Completed, Failed };

class Win32HidPort : public HidPort {
 public:
  Win32HidPort() {
    // Both events are manual-reset, so each stays signalled until StartRead or StartWrite resets
    // it for the next operation.
    readOv_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeOv_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Win32HidPort() override {
    Close();
    if (readOv_.hEvent) CloseHandle(readOv_.hEvent);
    if (writeOv_.hEvent) CloseHandle(writeOv_.hEvent);
  }

  HidOpened Open(const std::wstring& path) override {
    // Closing first means that reopening never leaves the earlier handles open or I/O running on
    // them.
    Close();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Each handle on its own: a link with only some of them works in part,
    // and the log says which one failed and why.
    const auto open = [&](const wchar_t* what, DWORD access, DWORD flags) {
      HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
      if (h == INVALID_HANDLE_VALUE) LogFailure(std::wstring(L"CreateFileW (") + what + L") " + path, GetLastError());
      return h;
    };
    // An access of 0 asks for neither reading nor writing. This handle serves only Attributes.
    attr_ = open(L"attributes", 0, FILE_ATTRIBUTE_NORMAL);
    read_ = open(L"read", GENERIC_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    write_ = open(L"write", GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    return Handles();
  }

  void Close() override {
    CancelRead();
    FinishWrite();
    // The pending read is cancelled and the write settled before any handle closes. Each handle is
    // then set back to INVALID_HANDLE_VALUE, so a second Close, such as the one in the destructor,
    // closes nothing twice.
    for (HANDLE* h : {&read_, &write_, &attr_}) {
      if (*h != INVALID_HANDLE_VALUE) CloseHandle(*h);
      *h = INVALID_HANDLE_VALUE;
    }
  }

  HidOpened Handles() const override {
    return {attr_ != INVALID_HANDLE_VALUE, read_ != INVALID_HANDLE_VALUE, write_ != INVALID_HANDLE_VALUE};
  }

  bool StartWrite(const proto::Report& report) override {
    if (write_ == INVALID_HANDLE_VALUE) return false;
    // writeBuf_ and writeOv_ stay in use until the previous write ends, so they are replaced only
    // after it has been settled.
    FinishWrite();
    writeBuf_ = report;
    ResetEvent(writeOv_.hEvent);
    writeOv_.Offset = writeOv_.OffsetHigh = 0;
    // A write that finishes at once leaves writePending_ false, so FinishWrite has nothing to wait
    // for.
    if (WriteFile(write_, writeBuf_.data(), DWORD(writeBuf_.size()), nullptr, &writeOv_)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      LogFailure(L"WriteFile", error);
      return false;
    }
    writePending_ = true;
    return true;
  }

  std::uint32_t StartRead() override {
    // Returns a Win32 code instead of a bool. ERROR_SUCCESS means ReadBuffer already holds the
    // report, and ERROR_IO_PENDING means the caller must use WaitRead and then ReadResult.
    if (read_ == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    ResetEvent(readOv_.hEvent);
    // The buffer is zeroed so a short report keeps no bytes of the one before.
    readBuf_ = proto::Report{};
    readOv_.Offset = readOv_.OffsetHigh = 0;
    if (ReadFile(read_, readBuf_.data(), DWORD(readBuf_.size()), nullptr, &readOv_)) {
      read_state_ = int(Read::Completed);
      return ERROR_SUCCESS;
    }
    const DWORD code = GetLastError();
    read_state_ = int(code == ERROR_IO_PENDING ? Read::Pending : Read::Failed);
    if (code != ERROR_IO_PENDING) LogFailure(L"ReadFile", code);
    return code;
  }

  WaitOutcome WaitRead(std::uint32_t timeoutMs) override {
    // Any result other than a timeout counts as signalled. ReadResult, not the wait, decides the
    // outcome.
    return WaitForSingleObject(readOv_.hEvent, timeoutMs) == WAIT_TIMEOUT ? WaitOutcome::TimedOut
                                                                          : WaitOutcome::Signalled;
  }

  ReadState ReadResult() override {
    // Only a pending read is checked again, without blocking. ERROR_IO_INCOMPLETE keeps it Pending
    // so the caller can wait and ask again.
    if (read_state_ == int(Read::Pending)) {
      DWORD got = 0;
      if (GetOverlappedResult(read_, &readOv_, &got, FALSE)) {
        read_state_ = int(Read::Completed);
      } else if (const DWORD error = GetLastError(); error == ERROR_IO_INCOMPLETE) {
        return ReadState::Incomplete;
      } else {
        LogFailure(L"GetOverlappedResult (read)", error);
        read_state_ = int(Read::Failed);
      }
    }
    // An Idle port, for example one asked right after CancelRead, reports Failed.
    return read_state_ == int(Read::Completed) ? ReadState::Completed : ReadState::Failed;
  }

  bool CancelRead() override {
    if (read_state_ == int(Read::Pending)) {
      CancelIoEx(read_, &readOv_);
      DWORD got = 0;
      // The blocking GetOverlappedResult makes sure the read is over before its buffer and event
      // are reused. A read that finished just before the cancel counts as Completed.
      read_state_ = int(GetOverlappedResult(read_, &readOv_, &got, TRUE) ? Read::Completed : Read::Failed);
    }
    const bool completed = read_state_ == int(Read::Completed);
    // The state returns to Idle whatever the outcome, so the port is ready for a new StartRead.
    read_state_ = int(Read::Idle);
    return completed;
  }

  const proto::Report& ReadBuffer() const override { return readBuf_; }

  // This wakes a WaitRead without data. ReadResult still reports the read's real state.
  void SignalReadEvent() override { SetEvent(readOv_.hEvent); }

  HidAttributes Attributes() override {
    if (attr_ == INVALID_HANDLE_VALUE) return {};
    HIDD_ATTRIBUTES a{};
    // Size must be set to the record's size before the call.
    a.Size = sizeof a;
    if (!HidD_GetAttributes(attr_, &a)) {
      LogFailure(L"HidD_GetAttributes", GetLastError());
      return {};
    }
    return {a.VendorID, a.ProductID, a.VersionNumber};
  }

 private:
  // Waits for the write under way to end (cancelling it when it takes too long).
  void FinishWrite() {
    if (!writePending_) return;
    // A write still running after kPreviousWriteWaitMs is cancelled. The blocking
    // GetOverlappedResult below then waits for that cancel to end.
    if (WaitForSingleObject(writeOv_.hEvent, kPreviousWriteWaitMs) == WAIT_TIMEOUT) CancelIoEx(write_, &writeOv_);
    DWORD done = 0;
    // The report that went before may have failed on its way out.
    if (!GetOverlappedResult(write_, &writeOv_, &done, TRUE)) {
      LogFailure(L"WriteFile (completion)", GetLastError());
    } else if (done != writeBuf_.size()) {
      LogLine(L"WriteFile (completion): " + std::to_wstring(done) + L" of " + std::to_wstring(writeBuf_.size()) +
              L" bytes written");
    }
    writePending_ = false;
  }

  HANDLE attr_ = INVALID_HANDLE_VALUE;
  HANDLE read_ = INVALID_HANDLE_VALUE;
  HANDLE write_ = INVALID_HANDLE_VALUE;
  OVERLAPPED readOv_{};
  OVERLAPPED writeOv_{};
  // Reads and writes run on their own buffers, which live as long as the port.
  proto::Report readBuf_{};
  proto::Report writeBuf_{};
  // Holds Read values stored as int.
  std::atomic<int> read_state_{int(Read::Idle)};
  bool writePending_ = false;
};

}  // namespace

HidWalk Win32HidSystem::WalkInterfaces(const std::function<bool(const std::wstring& path)>& visit) {
  GUID guid;
  HidD_GetHidGuid(&guid);
  // Asks only for present devices, and DIGCF_DEVICEINTERFACE makes the HID GUID an interface
  // class.
  HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    LogFailure(L"SetupDiGetClassDevsW", GetLastError());
    return HidWalk::Failed;
  }
  HidWalk result = HidWalk::Finished;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    // The walk ends at the first index that enumeration cannot return.
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &itf)) break;
    DWORD needed = 0;
    // This call has no buffer and only asks for the needed size, so failing with
    // ERROR_INSUFFICIENT_BUFFER is the expected outcome.
    if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &needed, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      LogFailure(L"SetupDiGetDeviceInterfaceDetailW (size)", GetLastError());
    }
    // A size too small for the fixed part, including zero after a failed size query, skips that
    // interface.
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    // Out of memory ends the walk as Failed instead of throwing.
    std::unique_ptr<BYTE[]> storage(new (std::nothrow) BYTE[needed]);
    if (!storage) {
      result = HidWalk::Failed;
      break;
    }
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.get());
    // cbSize is the size of the fixed part, not of the buffer. The path follows the fixed part
    // inside storage.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, needed, nullptr, nullptr)) {
      LogFailure(L"SetupDiGetDeviceInterfaceDetailW", GetLastError());
      continue;
    }
    // A visitor that returns true ends the walk as Stopped. Otherwise the walk ends as Finished.
    if (visit(detail->DevicePath)) {
      result = HidWalk::Stopped;
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

std::unique_ptr<HidPort> Win32HidSystem::CreatePort() { return std::make_unique<Win32HidPort>(); }

}  // namespace tessaron::win
