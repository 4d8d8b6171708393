#include "story/centring.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CentringTest, ColumnPositionOfTheNumericExample) {
    // Screen 1920 pixels high at 2 pixels a unit: 960 units. A slot 800 high at local y -2000.
    platform::Element column("column");
    column.SetAnchoredPosition({35, 0});
    platform::Element& slot = column.CreateChild("Slot_p1");
    slot.SetSizeDelta({1080, 800});
    slot.SetLocalPosition({0, -2000, 0});
    const platform::Vec2 target = morvane::CentredColumnPosition(column, slot, 1920, 2.0f);
    EXPECT_FLOAT_EQ(target.x, 35);
    EXPECT_FLOAT_EQ(target.y, 1920);  // -0.5 x (960 - 800) + 2000
}

}  // namespace
