// The one loading bar of the splash, lobby and episode screens, and the one routine that loads a
// screen while it fills.
#include "session/loading_bar.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "common/loop_fixture.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"

using namespace morvane;

namespace {

// Two Image fillers on a live stage share one bar; images holds plain pointers to them, so they
// are valid only while the stage keeps the elements.
class LoadingBarTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        stage = std::make_unique<platform::Stage>(1080, 1920);
        for (const char* name : {"panel", "episode"}) {
            images.push_back(&stage->canvas().CreateChild(name).Add<platform::Image>());
        }
        bar.fillers = {images[0], images[1]};
    }
    void TearDown() override {
        // The stage goes before the base fixture takes the loop down, the reverse of SetUp.
        stage.reset();
        LoopTest::TearDown();
    }
    std::unique_ptr<platform::Stage> stage;
    std::vector<platform::Image*> images;
    LoadingBar bar;
};

TEST_F(LoadingBarTest, StepsAddUpOnEveryFillerAndASetLeavesTheTotal) {
    bar.totalFillAmount = 0.25f;
    platform::LogCapture log;
    // The total starts at 0.25, so this step logs 0.25 + 0.5 = 0.750 and the next one, without the
    // flag, brings it to 0.9 unlogged.
    bar.UpdateLoader(0.5f, true);
    bar.UpdateLoader(0.15f);
    loop().Frame(0.3);  // past the 0.25 s fill
    EXPECT_FLOAT_EQ(bar.totalFillAmount, 0.9f);
    for (auto* image : images) EXPECT_FLOAT_EQ(image->fillAmount, 0.9f);
    EXPECT_TRUE(log.Has(platform::LogLevel::Info, "Loading bar: 0.750"));
    EXPECT_EQ(log.Count("Loading bar:"), 1u);  // only the logged step

    // SetLoader shows its value without a frame being run and leaves the running total at 0.9.
    bar.SetLoader(0.1f);
    for (auto* image : images) EXPECT_FLOAT_EQ(image->fillAmount, 0.1f);
    EXPECT_FLOAT_EQ(bar.totalFillAmount, 0.9f);

    // A filler whose screen went is skipped.
    images[1]->element().Destroy();
    loop().Frame(0.02);
    bar.SetLoader(0.4f);
    // The step adds to the total, not to the 0.4 on show: 0.9 + 0.05 = 0.95.
    bar.UpdateLoader(0.05f);
    loop().Frame(0.3);
    EXPECT_FLOAT_EQ(images[0]->fillAmount, 0.95f);
}

TEST_F(LoadingBarTest, AScreenThatCannotLoadIsLoggedAndToldWhileTheBarShowsItsProgress) {
    platform::Screens screens(*stage);
    screens.Register(7, "Broken", "/nonexistent/broken.json");
    std::vector<float> shown;
    bool failed = false;
    platform::LogCapture log;
    platform::Routines routines;
    routines.Start(LoadScreenFilling(
        7, [&](float progress) { shown.push_back(progress); }, "broken screen",
        [&] { failed = true; }));
    // At most 100 frames, about 1.7 s of loop time, so a callback that fails to come ends in a
    // failed check instead of an endless loop.
    for (int i = 0; i < 100 && !failed; ++i) loop().Frame(1.0 / 60);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("The broken screen did not load: "));
    for (float p : shown) EXPECT_TRUE(p >= 0 && p <= 1) << p;
}

}  // namespace
