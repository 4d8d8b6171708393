#include "story/insets.hpp"

#include <gtest/gtest.h>

using namespace morvane;

// The story lists top, bottom, left, right; the engine left, right, top, bottom. A conversion
// by position would put the top padding on the left.
TEST(Insets, PaddingReachesTheEngineSideBySide) {
    const platform::Padding p = ToEnginePadding(Padding(1, 2, 3, 4));
    EXPECT_EQ(p.top, 1);
    EXPECT_EQ(p.bottom, 2);
    EXPECT_EQ(p.left, 3);
    EXPECT_EQ(p.right, 4);
}
