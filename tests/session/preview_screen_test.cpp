/*
 * Drives the preview screen with messages and checks the story record, the slots in MovingPanel
 * and the log. A script message replaces the record, rebuilds the column and then applies the last
 * focus received; a focus message only scrolls the column that is already there. Most tests push
 * through the real socket. The last one calls LoadXml directly, because Push runs frames and would
 * let the first script be read before the second arrives.
 */
#include "session/preview_screen.hpp"

#include <gtest/gtest.h>

#include "platform/ui/layout_groups.hpp"
#include "platform/ui/scroll_view.hpp"
#include "preview_fixture.hpp"

namespace {
using morvane::Variables;
using testing_support::PreviewTest;

class PreviewScreenTest : public PreviewTest {
protected:
    // A slot in the column as the builders make them: pivot on its top edge.
    platform::Element& AddSlot(const std::string& passageId, float height) {
        auto& slot = Find("MovingPanel").CreateChild("Slot_" + passageId);
        slot.SetPivot({0.5f, 1});
        slot.SetSizeDelta({1080, height});
        return slot;
    }
};

TEST_F(PreviewScreenTest, StartsOnItsOwnReadingStateAndWaitsForAScript) {
    EXPECT_EQ(Variables::idCurrentSerie, "1");
    EXPECT_EQ(Variables::idCurrentSeason, "1");
    EXPECT_EQ(Variables::idCurrentEpisode, "1");
    EXPECT_TRUE(Record().D_Passage.empty());
    EXPECT_EQ(Find("MovingPanel").childCount(), 0u);
}

TEST_F(PreviewScreenTest, AnXmlMessageReadsTheScriptAndFocusesItsPassageAgainOnTheNextPush) {
    Push(Xml(Script(), "talk"));
    EXPECT_EQ(Record().D_Passage.size(), 7u);
    EXPECT_EQ(Record().idFirstPassage, "start");
    EXPECT_EQ(log_.Count("Focus to slot : talk"), 1u);
    ASSERT_NE(stage_->Find("Slot_talk"), nullptr);
    const auto talk = stage_->Find("Slot_talk")->ScreenRect();
    EXPECT_NEAR(talk.y + talk.height / 2, 1920 / 2.0f, 0.5f) << "centred once built";
    EXPECT_FALSE(morvane::Manager_Episode::instance()->needToFocus) << "consumed by the reading";

    // No focus key this time, yet a second focus line is expected, because the passage named by
    // the earlier message is remembered.
    Push(Xml(Script()));
    EXPECT_EQ(log_.Count("Focus to slot : talk"), 2u) << "the last focus sent is kept";

    // A focus message alone centres without reading anything again.
    auto& marker = Find("MovingPanel").CreateChild("Marker");
    (void)marker;
    // No slot for calm stands in the column, so the request is logged and then reported as not
    // found. Marker is a child that only this test adds; finding it afterwards shows that the
    // column was not rebuilt.
    Push(R"({"type":"focus","data":"calm"})");
    EXPECT_EQ(log_.Count("Focus to slot : calm"), 1u);
    EXPECT_TRUE(log_.Contains("Didn't find the focused slot"));
    EXPECT_NE(Find("MovingPanel").Find("Marker"), nullptr);
}

TEST_F(PreviewScreenTest, AChangedPassageKindShowsTheNewKind) {
    using PT = Variables::PassageType;
    Push(Xml(Script()));
    ASSERT_EQ(Record().D_Passage.at("start").type, PT::Narration);
    ASSERT_NE(stage_->Find("Slot_talk"), nullptr) << "the walk went on from the narration";
    // The author turns the first passage into a dead end: the walk must stop there.
    std::string edited = Script();
    const std::string was = "id=\"start\" type=\"narration\"";
    // The searched text must match the fixture script exactly: if it were absent, find would
    // return npos and replace would throw.
    edited.replace(edited.find(was), was.size(), "id=\"start\" type=\"deadend\"");
    Push(Xml(edited));
    EXPECT_EQ(Record().D_Passage.at("start").type, PT::DeadEnd);
    EXPECT_NE(stage_->Find("Slot_start"), nullptr);
    EXPECT_EQ(stage_->Find("Slot_talk"), nullptr) << "shown as the dead end it now is";
}

TEST_F(PreviewScreenTest, AFocusMessageCentresTheSlotOnTheScreenAndSwitchesTheColumnBackOn) {
    auto& scroll = *Find("View").Get<platform::ScrollView>();
    auto& fitter = *Find("MovingPanel").Get<platform::ContentSizeFitter>();
    for (const float scale : {1.0f, 2.0f}) {
        stage_->SetScreenSize(static_cast<int>(1080 * scale), 1920);
        // Variables keeps its own copy of the scale, so it is refreshed after the screen size
        // changes. At scale 2 the slot of 600 units is 1200 pixels high.
        Variables::canvasScale = stage_->canvasScale();
        Find("MovingPanel").DestroyChildren();
        AddSlot("a", 800);
        auto& b = AddSlot("b", 600);
        AddSlot("c", 900);
        // Both start switched off, so finding them on at the end proves that the focus did it.
        fitter.SetEnabled(false);
        scroll.SetOn(false);
        Push(R"({"type":"focus","data":"b"})");
        const auto rect = b.ScreenRect();
        EXPECT_NEAR(rect.y + rect.height / 2, 1920 / 2.0f, 0.5f) << "scale " << scale;
        EXPECT_NEAR(rect.height, 600 * scale, 0.5f);
        EXPECT_TRUE(fitter.enabled());
        EXPECT_TRUE(scroll.on());
    }
}

}  // namespace

namespace {

TEST_F(PreviewScreenTest, TwoScriptsPushedInOneFrameReadOnlyTheLater) {
    const std::string later =
        Script().substr(0, Script().find("  <passage id=\"lost\"")) + "</episode>\n";
    // No frame runs between the two calls, so the second script replaces the first before either
    // is read. The later one is cut just before the passage "lost", which leaves 6 of the 7
    // passages.
    ASSERT_TRUE(Screen().LoadXml(Script()));
    ASSERT_TRUE(Screen().LoadXml(later));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Record().D_Passage.size(), 6u) << "read once, from the later script";
    EXPECT_FALSE(Record().D_Passage.contains("lost"));
    EXPECT_EQ(log_.Count("Focus to slot : "), 0u) << "no focus was asked for";
}

}  // namespace
