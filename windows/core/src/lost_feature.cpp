/*
 * Gives the notice text for a lost feature at most once per feature; Tell returns nothing on later
 * calls.
 */
#include "tessaron/windows/lost_feature.h"

namespace tessaron::win {

std::wstring_view LostFeatureNotice::Text(LostFeature feature) {
  switch (feature) {
    case LostFeature::SessionRules:
      return L"无法接收系统的会话通知：锁定、屏幕保护和睡眠时将不会自动切换单点触控。详情见日志。";
    case LostFeature::PenSettings: return L"无法打开“笔和触摸”设置。详情见日志。";
  }
  return {};
}

std::optional<std::wstring_view> LostFeatureNotice::Tell(LostFeature feature) {
  // Every feature other than SessionRules shares slot 1.
  bool& told = told_[feature == LostFeature::SessionRules ? 0 : 1];
  if (told) return std::nullopt;
  told = true;
  return Text(feature);
}

}  // namespace tessaron::win
