// A lost feature is told once per run, each feature on its own.
#include <gtest/gtest.h>

#include "tessaron/windows/lost_feature.h"

namespace tessaron::win {
namespace {

TEST(LostFeatureNotice, EachFeatureIsToldOnce) {
  LostFeatureNotice notice;
  const auto session = notice.Tell(LostFeature::SessionRules);
  ASSERT_TRUE(session.has_value());
  EXPECT_NE(session->find(L"锁定"), std::wstring_view::npos);
  EXPECT_FALSE(notice.Tell(LostFeature::SessionRules).has_value()) << "a second failure is only logged";
  const auto pen = notice.Tell(LostFeature::PenSettings);
  ASSERT_TRUE(pen.has_value()) << "another feature is told on its own";
  EXPECT_NE(*pen, *session);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(notice.Tell(LostFeature::PenSettings).has_value());
}

}  // namespace
}  // namespace tessaron::win
