/*
 * Finds and wakes an already running tool. A window counts as the tool's by its class and image
 * file name. The messages let through across privilege levels are listed, a single-instance step
 * decides whether to run, and a show request is sent, falling back to a post.
 */
#include "tessaron/windows/peer_window.h"

#include "tessaron/windows/launcher.h"
#include "tessaron/windows/names.h"
#include "tessaron/windows/tool_context.h"

namespace tessaron::win {

namespace {
std::wstring_view FileNameOf(std::wstring_view path) {
  const auto cut = path.find_last_of(L"\\/");
  return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}
}  // namespace

// Only file names are compared, upper-cased in ASCII, against the tool's or this process's own; an
// empty file name never matches.
bool IsToolWindow(std::wstring_view className, std::wstring_view imagePath, std::wstring_view ownImage) {
  if (className != kDialogClassName) return false;
  const auto file = UpperAscii(FileNameOf(imagePath));
  if (file.empty()) return false;
  if (file == UpperAscii(kToolFileName)) return true;
  return !ownImage.empty() && file == UpperAscii(FileNameOf(ownImage));
}

std::vector<std::uint32_t> MessagesThroughPrivilegeBoundary(std::uint32_t closeMessage, std::uint32_t taskbarCreated) {
  // The show request is always included, and a zero message id is left out.
  std::vector<std::uint32_t> out{tool::kShowRequest};
  for (const auto m : {closeMessage, taskbarCreated}) {
    if (m != 0) out.push_back(m);
  }
  return out;
}

SingleInstanceCheck::Step SingleInstanceCheck::Look(bool windowFound) {
  // A window of the tool counts even without the mutex taken: a tool of an
  // older build runs without one.
  if (windowFound) return Step::ShowRunning;
  if (!taken_) return Step::RunFirst;
  // With the mutex taken and no window yet, returns LookAgain for kMoreLooks more calls counted
  // from looks_, then EndNoWindow.
  return looks_++ < kMoreLooks ? Step::LookAgain : Step::EndNoWindow;
}

// A failed foreground grant is only logged. The post is tried only when the send fails, and each
// failure logs its call name and error.
bool ShowRunningTool(PeerShowCalls& calls, std::uint32_t processId) {
  std::uint32_t error = 0;
  if (!calls.AllowForeground(processId, error)) calls.LogFailure(L"AllowSetForegroundWindow", error);
  error = 0;
  if (calls.SendShowRequest(error)) return true;
  calls.LogFailure(L"SendMessageTimeoutW(show request)", error);
  error = 0;
  if (calls.PostShowRequest(error)) return true;
  calls.LogFailure(L"PostMessageW(show request)", error);
  return false;
}

}  // namespace tessaron::win
