/*
 * Builds slots and end panels from Passage objects made in code and checks the elements that
 * SlotBuilder leaves under the column: bubble sizes, entity pictures and button actions. SetUp
 * loads the episode layout, then Screen puts up a stage, a started controller with its package
 * names, and a builder over them. Tests that need another screen name or an empty column call
 * Screen again for each case, which replaces all of these but the layout. Story state lives in the
 * static Variables, so it is reset before and after each test and must be filled in before a
 * build.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "platform/assets/asset_package.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_file.hpp"
#include "platform/ui/stage.hpp"
#include "slots/slot_behaviours.hpp"
#include "slots/slot_builder.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;
using platform::Element;
using PT = Variables::PassageType;

namespace {

const std::filesystem::path kSource = MORVANE_SOURCE_DIR;

// The episode layout's templates over a column on a 1080x1920 stage, with a started controller
// and the demo's common pictures.
class Builder : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Variables::Reset();
        RegisterSlotBehaviours();
        platform::BehaviourRegistry::Register<Manager_Episode>("Manager_Episode");
        // The plain base Behaviour is registered under this name, so creating a TapHint by name
        // adds no behaviour of its own to the test.
        platform::BehaviourRegistry::Register(
            "TapHint", [] { return std::make_unique<platform::Behaviour>(); });
        std::string error;
        layout = platform::LoadLayoutFile(kSource / "res/layouts/episode.json", &error);
        // A fatal failure here leaves SetUp before any stage exists; the test body is then skipped
        // but TearDown still runs, where resetting the empty stage pointer does nothing.
        ASSERT_TRUE(layout) << error;
        Variables::idCurrentSerie = "1";
        Variables::idCurrentSeason = "1";
        Variables::idCurrentEpisode = "1";
        Variables::currentSerie = std::make_unique<Serie>("1");
        Variables::currentSerie->D_Episode.try_emplace("1", "1", "1");
        Variables::user = std::make_unique<User>("en");
        Screen("Episode");
    }
    // The stage goes first, so the controller on it is destroyed while Variables and the loop are
    // still there.
    void TearDown() override {
        stage.reset();
        Variables::Reset();
        LoopTest::TearDown();
    }
    // The old stage is destroyed before the new one is made. References to the column, the
    // controller or their children taken before this call are stale afterwards.
    void Screen(const std::string& name) {
        stage.reset();
        stage = std::make_unique<platform::Stage>(1080, 1920);
        Variables::canvasScale = stage->canvasScale();
        column = &stage->canvas().CreateChild("MovingPanel");
        manager = &column->Add<Manager_Episode>(name);
        loop().Frame(1.0 / 60);  // the controller starts and claims the instance
        manager->parent_MovingPanel = column;
        auto bytes = platform::ReadFile(kSource / "content/demo/series/1/packages/common.pkg");
        std::string error;
        auto package = platform::AssetPackage::Open(std::move(bytes.value()), &error);
        // The names are copied out before the package is moved into the controller, since the
        // local variable cannot be used after the move.
        for (const auto& n : package->Names()) manager->D_Assets.try_emplace(n, 0);
        manager->loadedAssetPackage.push_back(std::move(package));
        // Each name that Find asks for has to be in the layout, because the look-up result is used
        // without a test for a miss.
        const auto t = SlotBuilder::Templates::Find(
            [this](std::string_view name) { return layout->templates.find(name)->second.get(); });
        pictures = std::make_shared<Requests>(*manager);
        builder = std::make_unique<SlotBuilder>(*manager, t, SlotBuilder::ErrorPanel{}, pictures);
    }
    // The packages, then a request that `onRequest` sees (none: nothing is asked elsewhere).
    struct Requests : PackagePictures {
        using PackagePictures::PackagePictures;
        std::function<void(const std::string& name, Element* sized)> onRequest;
        bool Request(const std::string& name, platform::Image&, Element* sized) override {
            if (!onRequest) return false;
            onRequest(name, sized);
            return true;
        }
    };
    // The passage has one text. Its padding adds up to 40 vertically and 60 horizontally, and the
    // size checks rely on these sums.
    Passage Narration(const std::string& id, int height, Margin margin) {
        Passage p;
        p.type = PT::Narration;
        p.id = id;
        p.slotHeight = height;
        p.scale = {1, 1, 1};
        p.L_Textes = {std::make_shared<Quorvel::Text>("bubble", kText,
                                                      Variables::TextVerticalAlign::Top, margin,
                                                      Padding(20, 20, 30, 30), "")};
        return p;
    }
    static constexpr const char* kText =
        "The last ferry to Kerrow leaves at six; Maelle runs the whole length of the pier.";

    // The templates given to the builder are raw pointers into this layout. Members are destroyed
    // in reverse order, so the layout has to stay declared above the builder.
    std::optional<platform::LayoutDocument> layout;
    std::unique_ptr<platform::Stage> stage;
    Element* column = nullptr;
    Manager_Episode* manager = nullptr;
    std::shared_ptr<Requests> pictures;
    std::unique_ptr<SlotBuilder> builder;
};

}  // namespace

// Worked example for a text measured 100 high in the 1000 high slot: a top margin of -20 becomes
// -20 + 1000 - 100 = 880, and with the bottom margin of 40 the bubble is 1000 - 880 - 40 = 80
// high. With -20 and -50 the top is again 880, the bottom stays -50 and the bubble is 170 high.
TEST_F(Builder, AutoMarginRecomputesOneNegativeMarginFromTheTextHeight) {
    struct Case {
        Margin given;
        bool top, bottom;  // which one becomes margin + (slot height - text height)
    };
    const Case cases[] = {
        {Margin(-20, 40, 30, 30), true, false},
        {Margin(30, -50, 30, 30), false, true},
        {Margin(-20, -50, 30, 30), true, false},  // both negative: only the top
        {Margin(30, 40, 30, 30), false, false},
    };
    for (const Case& c : cases) {
        // A new passage for each case, because the build changes the margin in the shared text
        // object and a second build would start from the changed value.
        Passage p = Narration("p", 1000, c.given);
        manager->needToCenter = false;
        builder->BuildSlot(p);
        // Slots of earlier cases stay in the column, so the one just built is its last child.
        Element& slot = *column->Child(column->childCount() - 1);
        Element& bubble = *slot.Child(1);
        const float text =
            bubble.Child(0)->Get<platform::Label>()->PreferredSize(kText, 1024 - 60).height;
        const Margin& m = p.L_Textes[0]->margin;  // written back into the model
        EXPECT_FLOAT_EQ(m.top, c.top ? c.given.top + 1000 - text : c.given.top);
        EXPECT_FLOAT_EQ(m.bottom, c.bottom ? c.given.bottom + 1000 - text : c.given.bottom);
        EXPECT_FLOAT_EQ(bubble.Size().y, 1000 - m.top - m.bottom);
        EXPECT_FLOAT_EQ(bubble.Size().x, 1080 - 60);
        EXPECT_FLOAT_EQ(bubble.Child(0)->Size().y, bubble.Size().y - 40);
        EXPECT_EQ(bubble.Child(0)->Get<platform::Label>()->text(), kText);
    }
}

// The entity is written with capitals while the package name is lower case. Outside the preview a
// miss ends in a warning and no element; in the preview the element is made and the picture is
// requested under the name as written.
TEST_F(Builder, PicturesAreLookedUpLowerCasedAndThePreviewAsksForTheRest) {
    struct Case {
        std::string screen;
        bool found;
        std::string requested;  // the name the preview's request got, as written
    };
    const Case cases[] = {
        {"Episode", true, ""}, {"Episode", false, ""}, {ScreenIds::kPreview, false, "Nobody_Here"}};
    for (const Case& c : cases) {
        Screen(c.screen);
        std::string requested;
        // Set after Screen, which replaces the Requests object and with it the handler of the
        // previous case.
        pictures->onRequest = [&](const std::string& name, Element* sized) {
            requested = name;
            EXPECT_NE(sized, nullptr);
        };
        Passage p = Narration("p", 800, Margin(10, 10, 10, 10));
        p.L_Entities = {
            Entity("who", c.found ? "Maelle" : "Nobody_Here", {}, {0, 0, 30}, {5, 5, 0}, 0.5f)};
        platform::LogCapture log;
        builder->BuildSlot(p);
        // An entity's element is named after the entity as written and the passage id, joined by "
        // - ".
        Element* e = column->Find("who - p");
        EXPECT_EQ(e != nullptr, c.found || c.screen == ScreenIds::kPreview) << c.screen;
        EXPECT_EQ(requested, c.requested);
        if (c.found) {
            EXPECT_EQ(e->GetInChildren<platform::Image>(true)->pictureName(), "assets/maelle");
            EXPECT_EQ(e->GetInChildren<platform::Image>(true)->color.a, 0.5f);
            EXPECT_EQ(e->localRotation().z, 30);
        }
        EXPECT_EQ(log.Has(platform::LogLevel::Warning,
                          "Entity name : nobody_here not found in asset bundle"),
                  !c.found && c.screen != ScreenIds::kPreview);
    }
}

TEST_F(Builder, TheEndPanelButtonsLeadToTheNextEpisodeOrTheNoNextPrompt) {
    struct Case {
        std::optional<std::string> idNext;
        std::string episode;
        std::string clicked;  // what the next button calls
        bool other;           // the other-series button is shown
    };
    const Case cases[] = {
        {"e2", "1", "next e3", true},  // the idNext of the moment of the click
        {"", "1", "no next", true},
        {std::nullopt, "2", "no next", true},
        {"e2", "21", "next e3", false},
    };
    for (const Case& c : cases) {
        Screen("Episode");
        Variables::idCurrentEpisode = c.episode;
        std::optional<std::string> idNext = c.idNext;
        std::vector<std::string> calls;
        // The hook reads the local variable by reference, so the test can change the answer
        // between the build and the click.
        manager->hooks.nextEpisodeId = [&] { return idNext; };
        manager->hooks.checkPopupBeforeNext = [&](const std::string& id) {
            calls.push_back("next " + id);
        };
        manager->hooks.showNoNextOff = [&] { calls.push_back("no next"); };
        manager->hooks.onClickOther = [&] { calls.push_back("other"); };
        // The texts are under "en", the language given to the user in SetUp, and have to be in
        // place before the panel is built.
        Variables::localisation = nlohmann::json::parse(
            R"({"en": {"episode": {"NextEpisode": "Next", "OtherSerie": "Others"}}})");
        Passage end;
        end.type = PT::End;
        end.id = "fin";
        builder->BuildEndPanel(end);
        Element& panel = *column->Find("Slot_fin");
        // Whether there is a next episode is settled at the build, but its id is read at the
        // click. In the case with an empty id the hook answers "e3" by now, and the button still
        // calls the no-next prompt.
        if (c.idNext) idNext = "e3";
        ASSERT_TRUE(panel.Child(0)->Get<platform::Button>()->Click());
        EXPECT_EQ(panel.Child(0)->Child(1)->Get<platform::Label>()->text(), "Next");
        Element& other = *panel.Child(1);
        EXPECT_EQ(other.shown(), c.other) << c.episode;
        // When the other-series button is hidden its label is left without text as well.
        EXPECT_EQ(other.GetInChildren<platform::Label>(true)->text(), c.other ? "Others" : "");
        if (c.other) other.Get<platform::Button>()->Click();
        std::vector<std::string> expected{c.clicked};
        if (c.other) expected.push_back("other");
        EXPECT_EQ(calls, expected) << c.episode;
    }
}
