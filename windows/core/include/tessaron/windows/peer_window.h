// How a program of the family recognises the running tool's window. Peers
// look for the title "Tessaron", but any window may carry it (an Explorer
// window of a folder of that name): the tool's is a dialog of the dialog
// manager's class in a process whose image is Tessaron.exe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessaron::win {

// The dialog manager's window class.
inline constexpr std::wstring_view kDialogClassName = L"#32770";
// The name of the single-instance mutex, one per session.
inline constexpr std::wstring_view kToolMutexName = L"Local\\Tessaron-55E116BA-single-instance";

// True for a window of class `className` in a process whose image is
// `imagePath` (a full path in either slash, or a bare file name; any case)
// named Tessaron.exe, or named as `ownImage` when given: the tool itself
// passes its own image, so that a renamed copy still finds its first start.
// Brimlet passes none and looks for Tessaron.exe only.
bool IsToolWindow(std::wstring_view className, std::wstring_view imagePath, std::wstring_view ownImage = {});

// The messages the tool lets through User Interface Privilege Isolation, so
// that an elevated tool still hears a normal process: a second start's show
// request (1127), the registered close message of Brimlet -CLOSE, and
// Explorer's registered "TaskbarCreated" (the tray icon is added again).
// Registered messages not obtained (0) are left out.
std::vector<std::uint32_t> MessagesThroughPrivilegeBoundary(std::uint32_t closeMessage, std::uint32_t taskbarCreated);

// What a start of the tool does about another instance in the session. The
// named mutex settles two starts at the same moment; the window is what a
// later start shows. A start that finds the mutex taken but no window yet
// (the first start is still coming up) looks again every kLookMs, up to
// kMoreLooks times, and ends quietly when none comes.
class SingleInstanceCheck {
 public:
  static constexpr int kMoreLooks = 50;
  static constexpr std::uint32_t kLookMs = 100;

  enum class Mutex {
    Created,        // this start is the first
    AlreadyExists,  // another start holds it
    AccessDenied,   // an elevated first start holds it, out of this start's reach
    Failed,         // no mutex at all: run without the check (and log why)
  };
  enum class Step {
    RunFirst,     // this start runs the tool
    ShowRunning,  // hand the foreground on and ask the window found to show itself, then end
    LookAgain,    // wait kLookMs and look for the window again
    EndNoWindow,  // the other start never showed a window: end (and log it)
  };

  explicit SingleInstanceCheck(Mutex mutex) : taken_(mutex == Mutex::AlreadyExists || mutex == Mutex::AccessDenied) {}
  // One look for the running tool's window: what to do next.
  Step Look(bool windowFound);

 private:
  bool taken_;
  int looks_ = 0;
};

// The calls a later start makes to show the running tool.
class PeerShowCalls {
 public:
  virtual ~PeerShowCalls() = default;
  // AllowSetForegroundWindow for the tool's process; on failure false, with
  // the error code in `error`.
  virtual bool AllowForeground(std::uint32_t processId, std::uint32_t& error) = 0;
  // The show request (1127) to the tool's window, waited for (at most 5 s).
  virtual bool SendShowRequest(std::uint32_t& error) = 0;
  // The show request left in the tool's queue, not waited for.
  virtual bool PostShowRequest(std::uint32_t& error) = 0;
  // "<call> failed: error <code>" in the tool's log.
  virtual void LogFailure(std::wstring_view call, std::uint32_t error) = 0;
};

// A later start shows the running tool: first it hands its own right to the
// foreground on to the tool's process (only the start the user just made
// holds it), then asks the tool to show itself, which brings its dialog to
// the front. A failure of either is logged with the call's name and error
// code; a refused hand-over still sends the request. A tool that does not
// answer within the wait (busy, or judged hung) gets the request in its
// queue instead, to act on when it comes back. True when the request was
// taken or queued.
bool ShowRunningTool(PeerShowCalls& calls, std::uint32_t processId);

}  // namespace tessaron::win
