/*
 * Loads whole screens from layout files and checks how one replaces another on the stage. Load
 * returns a shared progress record at once, and the work goes on as the loop runs frames, so each
 * test pumps frames until done is set. The canvas changes only when a load succeeds. Start methods
 * also need a frame, which is why some tests run one before they change screens.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/single_instance.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

// The flag is set in Start, so an element with a Keeper survives only if a frame has run before
// the screen changes.
struct Keeper : Behaviour {
    void Start() override { element().survivesScreenChange = true; }
};
struct Controller : Behaviour {
    void Start() override { SingleInstance<Controller>::Claim(*this); }
};

// Makes a root with the given number of labelled rows, so rows + 1 elements. It needs at least one
// row, since the reference names Row0 and a reference to a missing element refuses the layout.
std::string BigLayout(const char* name, int rows) {
    std::string children;
    for (int i = 0; i < rows; ++i) {
        children += std::string(i ? "," : "") + R"({"name": "Row)" + std::to_string(i) +
                    R"(", "components": [{"type": "Label", "text": "x"}]})";
    }
    return std::string(R"({"root": {"name": ")") + name + R"(", "children": [)" + children +
           R"(]}, "references": {"label_First": "Row0"}})";
}

class ScreensTest : public testing_support::StageTest {
protected:
    void SetUp() override {
        // The base creates the stage that Screens is built on, so it goes first. TearDown runs the
        // other way round and drops the screens while the stage still exists.
        StageTest::SetUp();
        BehaviourRegistry::Register<Keeper>("Keeper");
        BehaviourRegistry::Register<Controller>("Controller");
        WriteFileAtomic(dir.path() / "lobby.json", BigLayout("Lobby", 300));
        WriteFileAtomic(dir.path() / "episode.json", BigLayout("Episode", 10));
        WriteFileAtomic(dir.path() / "broken.json",
                        R"({"root": {"name": "B", "children": [{"name": 3}]}})");
        screens = std::make_unique<Screens>(*stage);
        screens->Register(1, "Lobby", dir.path() / "lobby.json");
        screens->Register(2, "Episode", dir.path() / "episode.json");
        screens->Register("Broken", dir.path() / "broken.json");
        // A small budget, so that the 301 elements of the lobby cannot be built within one frame.
        screens->elementsPerFrame = 50;
    }
    void TearDown() override {
        screens.reset();
        StageTest::TearDown();
    }
    testing_support::TempDir dir;
    std::unique_ptr<Screens> screens;
};

TEST_F(ScreensTest, LoadsOverSeveralFramesWithRisingProgressThenReplaces) {
    auto load = screens->Load(1);
    std::vector<float> seen;
    int frames = 0;
    // The frame limit turns a load that never finishes into a failed assertion instead of a hang.
    while (!load->done && frames < 100) {
        loop().Frame(1.0 / 60);
        seen.push_back(load->progress);
        ++frames;
        if (!load->done) {
            EXPECT_EQ(stage->Find("Row0"), nullptr);  // not on stage before the end
        }
    }
    ASSERT_TRUE(load->done);
    EXPECT_FALSE(load->failed);
    EXPECT_GE(frames, 6);  // 301 elements at 50 a frame
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0);
    EXPECT_LT(seen[seen.size() / 2], 1);
    EXPECT_EQ(seen.back(), 1);
    EXPECT_EQ(stage->canvas().name(), "Lobby");
    ASSERT_NE(screens->current(), nullptr);
    EXPECT_EQ(screens->current()->index(), 1);
    EXPECT_EQ(screens->current()->Reference("label_First"), stage->Find("Row0"));
    EXPECT_NE(screens->current()->Ref<Label>("label_First"), nullptr);
}

TEST_F(ScreensTest, SurvivorsMoveToTheNextScreenAndTheRestGoes) {
    auto& audio = stage->canvas().CreateChild("Audio");
    audio.Add<Keeper>();
    // A handle can be asked whether its element is still alive after the screen has gone; a plain
    // pointer would dangle.
    Handle<Element> other = &stage->canvas().CreateChild("Other");
    loop().Frame(0.01);
    auto load = screens->Load("Episode");
    for (int i = 0; i < 50 && !load->done; ++i) loop().Frame(0.01);
    ASSERT_TRUE(load->done);
    loop().Frame(0.01);
    EXPECT_EQ(stage->canvas().name(), "Episode");
    EXPECT_NE(stage->Find("Audio"), nullptr);
    EXPECT_FALSE(other.Alive());
}

TEST_F(ScreensTest, BrokenLayoutKeepsTheCurrentScreenAndSaysWhy) {
    LogCapture log;
    auto first = screens->Load(2);
    for (int i = 0; i < 50 && !first->done; ++i) loop().Frame(0.01);
    // The episode is on the stage by now, so a failed load can be seen to leave it in place.
    auto load = screens->Load("Broken");
    for (int i = 0; i < 50 && !load->done; ++i) loop().Frame(0.01);
    EXPECT_TRUE(load->failed);
    EXPECT_NE(load->error.find("broken.json: element \"B\""), std::string::npos) << load->error;
    EXPECT_EQ(stage->canvas().name(), "Episode");
    EXPECT_TRUE(log.Contains("broken.json"));
    // An index that was not registered fails at once, before any frame runs.
    EXPECT_TRUE(screens->Load(7)->failed);
}

TEST_F(ScreensTest, SecondSingleInstanceRemovesItsOwnElement) {
    Element& a = stage->canvas().CreateChild("A");
    Controller& first = a.Add<Controller>();
    Handle<Element> b = &stage->canvas().CreateChild("B");
    b->Add<Controller>();
    // Both claims happen in this frame. The first claimant keeps the role and the later one loses
    // its whole element, not just the component.
    loop().Frame(0.01);
    EXPECT_EQ(SingleInstance<Controller>::instance(), &first);
    EXPECT_FALSE(b.Alive());
    a.Destroy();
    loop().Frame(0.01);
    EXPECT_EQ(SingleInstance<Controller>::instance(), nullptr);
}

}  // namespace
