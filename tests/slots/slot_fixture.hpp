#pragma once
#include <memory>
#include <string>

#include "common/loop_fixture.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/stage.hpp"
#include "slots/manager_slot.hpp"
#include "story/variables.hpp"

namespace testing_support {

// A screen with a column anchored to its top edge, as the episode screen has it: slots hang from
// their top edges at fixed local heights, and moving the column up brings them to the middle.
class SlotTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Screen(1080, 1920);
    }
    void TearDown() override {
        stage.reset();
        LoopTest::TearDown();
    }
    void Screen(int width, int height) {
        stage.reset();
        stage = std::make_unique<platform::Stage>(width, height);
        morvane::Variables::canvasScale = stage->canvasScale();
        column = &stage->canvas().CreateChild("column");
        column->SetAnchors({0.5f, 1}, {0.5f, 1});
        column->SetPivot({0.5f, 1});
        column->SetSizeDelta({1080, 0});
    }
    // A slot of passage `id` whose top edge stands `depth` canvas units below the column's top,
    // with a background picture named as the slot builder names it.
    morvane::Manager_Slot& Slot(const std::string& id, float depth, float height = 800) {
        platform::Element& slot = column->CreateChild("Slot_" + id);
        slot.SetAnchors({0.5f, 1}, {0.5f, 1});
        slot.SetPivot({0.5f, 1});
        slot.SetSizeDelta({1080, height});
        slot.SetAnchoredPosition({0, -depth});
        platform::Element& content = slot.CreateChild("content");
        platform::Element& background = content.CreateChild("background - " + id);
        background.Add<platform::Image>();
        auto& behaviour = slot.Add<morvane::Manager_Slot>();
        behaviour.SetSlotId(id);
        return behaviour;
    }
    platform::Element& Entity(const std::string& id, const std::string& name) {
        platform::Element& e = column->Find("Slot_" + id)->Child(0)->CreateChild(name + " - " + id);
        e.Add<platform::Image>();
        return e;
    }
    // Column y at which the slot `depth` below its top, `height` high, is centred on the screen.
    float CentredY(float depth, float height = 800) const {
        const float screen = static_cast<float>(stage->height()) / stage->canvasScale();
        return -0.5f * (screen - height) + depth;
    }
    void MoveColumn(float y) { column->SetAnchoredPosition({0, y}); }

    std::unique_ptr<platform::Stage> stage;
    platform::Element* column = nullptr;
};

}  // namespace testing_support
