// When a system call the tool relies on fails, the failure goes to the log;
// where the user loses a feature by it, they are told once per run, not at
// every try.
#pragma once

#include <optional>
#include <string_view>

namespace tessaron::win {

enum class LostFeature {
  SessionRules,  // no session notices: lock, screen saver and sleep go unseen
  PenSettings,   // "设置" could not open the pen and touch settings
};

class LostFeatureNotice {
 public:
  // The text to show the first time `feature` is lost; nothing after that.
  std::optional<std::wstring_view> Tell(LostFeature feature);

  static std::wstring_view Text(LostFeature feature);

 private:
  bool told_[2] = {false, false};
};

}  // namespace tessaron::win
