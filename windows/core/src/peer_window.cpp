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

}  // namespace tessaron::win
