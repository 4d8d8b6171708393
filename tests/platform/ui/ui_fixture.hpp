/*
 * Gives UI tests a clean input state, a loop and a stage, and builds small layouts on it for them
 * to measure. The stage is made after the base set-up and destroyed before the base tear-down, so
 * it lives entirely within one test's loop.
 */
#pragma once
#include <memory>

#include "common/loop_fixture.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/stage.hpp"

namespace testing_support {

// A fresh loop and a 1080x1920 stage (canvas scale 1) per test.
class StageTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        platform::Input::Reset();
        stage = std::make_unique<platform::Stage>(1080, 1920);
    }
    void TearDown() override {
        stage.reset();
        platform::Input::Reset();
        LoopTest::TearDown();
    }
    platform::Element& Add(platform::Element& parent, const char* name, platform::Vec2 size) {
        auto& e = parent.CreateChild(name);
        e.SetSizeDelta(size);
        return e;
    }
    // A column 600 wide pinned to the top of the canvas, with three children 100, 200, 50 high.
    platform::Element& Column(float spacing, platform::Padding padding,
                              platform::ChildAlignment align) {
        // Anchor and pivot sit at the top edge, so the column grows downwards. Its height starts
        // at 0 and is left to the fitter; the children alone come to 100 + 200 + 50 = 350.
        platform::Element& col = stage->canvas().CreateChild("column");
        col.SetAnchors({0.5f, 1}, {0.5f, 1});
        col.SetPivot({0.5f, 1});
        col.SetSizeDelta({600, 0});
        auto& g = col.Add<platform::VerticalLayoutGroup>();
        g.spacing = spacing;
        g.padding = padding;
        g.childAlignment = align;
        col.Add<platform::ContentSizeFitter>();
        Add(col, "a", {300, 100});
        Add(col, "b", {600, 200});
        Add(col, "c", {100, 50});
        return col;
    }
    std::unique_ptr<platform::Stage> stage;
};

}  // namespace testing_support
