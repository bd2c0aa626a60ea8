#include "tessaron/windows/peer_window.h"

#include "tessaron/windows/launcher.h"
#include "tessaron/windows/names.h"

namespace tessaron::win {

bool IsToolWindow(std::wstring_view className, std::wstring_view imagePath) {
  if (className != kDialogClassName) return false;
  const auto cut = imagePath.find_last_of(L"\\/");
  const std::wstring_view file = cut == std::wstring_view::npos ? imagePath : imagePath.substr(cut + 1);
  return UpperAscii(file) == UpperAscii(kToolFileName);
}

SingleInstanceCheck::Step SingleInstanceCheck::Look(bool windowFound) {
  // A window of the tool counts even without the mutex taken: a tool of an
  // older build runs without one.
  if (windowFound) return Step::ShowRunning;
  if (!taken_) return Step::RunFirst;
  return looks_++ < kMoreLooks ? Step::LookAgain : Step::EndNoWindow;
}

}  // namespace tessaron::win
