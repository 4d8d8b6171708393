#pragma once
#include <memory>

#include "common/loop_fixture.hpp"
#include "platform/ui/input.hpp"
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
    std::unique_ptr<platform::Stage> stage;
};

}  // namespace testing_support
