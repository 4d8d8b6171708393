#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/loop_fixture.hpp"
#include "common/pixels.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/render/scene_renderer.hpp"
#include "platform/render/software_frame.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/scroll_view.hpp"
#include "platform/ui/stage.hpp"

using namespace platform;

namespace {
using testing_support::B;
using testing_support::Brightness;
using testing_support::G;
using testing_support::R;

// A 108x192 screen: one canvas unit is 0.1 pixel, so a 100-unit square is 10 pixels.
class Scene : public testing_support::LoopTest {
protected:
    Element& Box(Element& parent, const char* name, Vec2 pos, Vec2 size, Color color) {
        Element& e = parent.CreateChild(name);
        e.SetAnchors({0, 0}, {0, 0});
        e.SetPivot({0, 0});
        e.SetAnchoredPosition(pos);
        e.SetSizeDelta(size);
        e.Add<Image>().color = color;
        return e;
    }
    std::uint32_t Draw(int x, int yFromBottom) {
        renderer.Draw(frame.painter(), stage);
        return frame.PixelAt(x, stage.height() - 1 - yFromBottom);
    }
    Stage stage{108, 192};
    SoftwareFrame frame{108, 192};
    SceneRenderer renderer;
};
}  // namespace

TEST_F(Scene, ChildrenDrawOverParentsInOrder) {
    Element& a = Box(stage.canvas(), "A", {0, 0}, {500, 500}, {1, 0, 0, 1});
    Box(a, "B", {200, 200}, {300, 300}, {0, 0, 1, 1});
    Box(stage.canvas(), "C", {400, 400}, {300, 300}, {0, 1, 0, 1});
    EXPECT_EQ(R(Draw(10, 10)), 255);  // A alone
    EXPECT_EQ(B(Draw(30, 30)), 255);  // B over A
    EXPECT_EQ(G(Draw(45, 45)), 255);  // C over B, drawn later
    EXPECT_EQ(Draw(80, 80), 0x000000FFu);
}

TEST_F(Scene, OpacityGroupsMultiplyDownTheTree) {
    Element& outer = Box(stage.canvas(), "Outer", {0, 0}, {1080, 1920}, {0, 0, 0, 0});
    outer.Add<OpacityGroup>().alpha = 0.5f;
    Element& inner = Box(outer, "Inner", {0, 0}, {1080, 1920}, {0, 0, 0, 0});
    inner.Add<OpacityGroup>().alpha = 0.5f;
    Box(inner, "White", {0, 0}, {1080, 1920}, {1, 1, 1, 1});
    EXPECT_NEAR(R(Draw(50, 50)), 64, 2);
    inner.Get<OpacityGroup>()->alpha = 0;
    EXPECT_EQ(R(Draw(50, 50)), 0);
}

TEST_F(Scene, FillAmountShowsTheLeftPart) {
    Element& bar = Box(stage.canvas(), "Bar", {0, 0}, {1000, 100}, {1, 1, 1, 1});
    bar.Get<Image>()->picture = SolidPicture("bar", 10, 1, 0xFFFF00FF);
    bar.Get<Image>()->fillAmount = 0.25f;
    EXPECT_EQ(B(Draw(10, 5)), 0);  // yellow in the filled quarter
    EXPECT_EQ(R(Draw(10, 5)), 255);
    EXPECT_EQ(Draw(50, 5), 0x000000FFu);  // nothing past it
    bar.Get<Image>()->fillAmount = 0;
    EXPECT_EQ(Draw(10, 5), 0x000000FFu);
}

TEST_F(Scene, HiddenAndDestroyedElementsAreNotDrawn) {
    Element& a = Box(stage.canvas(), "A", {0, 0}, {500, 500}, {1, 0, 0, 1});
    a.SetShown(false);
    EXPECT_EQ(Draw(10, 10), 0x000000FFu);
    a.SetShown(true);
    EXPECT_EQ(R(Draw(10, 10)), 255);
}

TEST_F(Scene, RotationTurnsAboutThePivot) {
    // A tall bar pivoting on its centre; a quarter turn lays it flat.
    Element& bar = Box(stage.canvas(), "Bar", {540, 960}, {100, 800}, {1, 0, 0, 1});
    bar.SetPivot({0.5f, 0.5f});
    EXPECT_EQ(R(Draw(54, 130)), 255);
    EXPECT_EQ(R(Draw(90, 96)), 0);
    bar.SetLocalRotation({0, 0, 90});
    EXPECT_EQ(R(Draw(54, 130)), 0);
    EXPECT_EQ(R(Draw(90, 96)), 255);
    bar.SetLocalRotation({0, 0, 0});
    bar.SetLocalScale({0.5f, 0.5f, 1});  // scaled about the pivot too
    EXPECT_EQ(R(Draw(54, 130)), 0);
    EXPECT_EQ(R(Draw(54, 110)), 255);
}

TEST_F(Scene, ScrollViewportsAndClippingElementsClipTheirChildren) {
    Element& view = Box(stage.canvas(), "View", {0, 0}, {500, 500}, {0, 0, 0, 0});
    Element& content = Box(view, "Content", {0, 0}, {1080, 1920}, {0, 1, 0, 1});
    view.Add<ScrollView>().content = content;
    EXPECT_EQ(G(Draw(20, 20)), 255);
    EXPECT_EQ(G(Draw(80, 80)), 0);  // outside the viewport

    Element& panel = Box(stage.canvas(), "Panel", {600, 0}, {300, 300}, {0, 0, 0, 0});
    Box(panel, "Wide", {0, 0}, {480, 300}, {1, 0, 0, 1});
    EXPECT_EQ(R(Draw(100, 10)), 255);  // not clipped: drawn past the panel
    panel.clipsChildren = true;
    EXPECT_EQ(R(Draw(85, 10)), 255);
    EXPECT_EQ(R(Draw(100, 10)), 0);
}

// Below the screen the clipping children of a stacked column are passed over; what does not clip
// is still drawn wherever it reaches, and so is everything above.
TEST_F(Scene, StackedColumnDrawsWhatReachesTheScreenPastItsLowerSlots) {
    Element& column = stage.canvas().CreateChild("Column");
    column.SetAnchors({0, 1}, {0, 1});
    column.SetPivot({0, 1});
    column.SetSizeDelta({1080, 0});
    column.Add<VerticalLayoutGroup>();
    const auto slot = [&](const char* name, float height, Color color, bool clips) -> Element& {
        Element& e = column.CreateChild(name);
        e.SetPivot({0, 1});
        e.SetSizeDelta({1080, height});
        e.clipsChildren = clips;
        e.Add<Image>().color = color;
        return e;
    };
    slot("Top", 2000, {1, 0, 0, 1}, true);  // down to the screen's bottom
    slot("Low", 1000, {0, 1, 0, 1}, true);
    slot("Lower", 1000, {0, 1, 0, 1}, true);
    Element& loose = slot("Loose", 100, {0, 0, 0, 0}, false);
    // A picture of the loose element, 2000 units under the screen, raised back onto it.
    Box(loose, "Raised", {0, 2900}, {200, 200}, {0, 0, 1, 1});
    column.SetAnchoredPosition({0, 80});  // the top slot's upper 80 units above the screen
    EXPECT_EQ(R(Draw(50, 150)), 255);
    EXPECT_EQ(B(Draw(5, 90)), 255);
    EXPECT_EQ(R(Draw(50, 90)), 255);
    EXPECT_EQ(R(Draw(50, 1)), 255);
}

TEST_F(Scene, LabelsDrawTheirText) {
    Element& e = stage.canvas().CreateChild("Caption");
    e.SetAnchors({0, 0}, {1, 1});
    e.SetSizeDelta({0, 0});
    Label& label = e.Add<Label>();
    label.SetFontSize(400);
    label.color = {1, 0, 0, 1};
    label.SetText("\u2588\u2588\u2588\u2588");
    renderer.Draw(frame.painter(), stage);
    int red = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 108; ++x) red += R(frame.PixelAt(x, y)) > 200;
    }
    EXPECT_GT(red, 100);
    label.SetText("");
    renderer.Draw(frame.painter(), stage);
    EXPECT_EQ(frame.PixelAt(5, 20), 0x000000FFu);
}

TEST_F(Scene, ScreenshotIsAPngOfTheScreen) {
    Box(stage.canvas(), "A", {0, 0}, {540, 1920}, {1, 0, 0, 1});
    testing_support::TempDir dir;
    std::string error;
    ASSERT_TRUE(SaveScreenshot(stage, dir.path() / "s.png", &error)) << error;
    auto decoded = DecodePicture(*ReadFile(dir.path() / "s.png"), "s");
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.picture->width, 108);
    EXPECT_EQ(decoded.picture->height, 192);
    EXPECT_EQ(decoded.picture->pixels[0], 255);
    EXPECT_EQ(decoded.picture->pixels[100 * 4], 0);
}

TEST_F(Scene, DrawnTextMatchesTheLaidOutRun) {
    // Glyphs drawn at the run's em size in pixels cover the width the layout measured.
    Element& e = stage.canvas().CreateChild("Caption");
    e.SetAnchors({0, 0}, {1, 1});
    e.SetSizeDelta({0, 0});
    Label& label = e.Add<Label>();
    label.SetFontSize(160);
    label.wrap = false;
    label.SetText("HHHHHH");
    const text::TextLayout layout =
        text::Layout(label.text(), label.Style(160), e.Size().x, e.Size().y);
    ASSERT_EQ(layout.runs.size(), 1u);
    const float ppu = stage.canvasScale();
    renderer.Draw(frame.painter(), stage);
    int left = 108, right = -1, top = 192, bottom = -1;
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 108; ++x) {
            if (R(frame.PixelAt(x, y)) > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, 0);
    // Ink spans the run but for H's side bearings (a tenth of an em at each end); drawn at
    // the line height instead of the em it would be 16% wider.
    EXPECT_NEAR(right - left + 1, layout.runs[0].width * ppu - 2, 3);
    EXPECT_NEAR(left, layout.runs[0].x * ppu + 1.5, 2);
    // The cap height sits above the baseline.
    EXPECT_NEAR(bottom + 1, (layout.runs[0].y + layout.runs[0].baseline) * ppu, 1.5);
    EXPECT_LT(top, bottom);
}

// The window skips a frame whose signature matches the one on the screen: every change that
// shows must change it, and nothing else may.
TEST_F(Scene, TheSignatureChangesWithWhatShowsAndOnlyWithIt) {
    Element& box = Box(stage.canvas(), "Box", {0, 0}, {500, 500}, {1, 0, 0, 1});
    Element& text = stage.canvas().CreateChild("Text");
    text.SetSizeDelta({800, 200});
    Label& label = text.Add<Label>();
    label.SetText("Hello");
    Element& hidden = Box(stage.canvas(), "Hidden", {0, 0}, {100, 100}, {0, 1, 0, 1});
    hidden.SetShown(false);
    const auto sign = [&] { return renderer.Signature(frame.painter(), stage); };
    const std::uint64_t still = sign();
    EXPECT_EQ(sign(), still);
    hidden.Get<Image>()->color = {0, 0, 1, 1};  // under a hidden element: nothing shows
    EXPECT_EQ(sign(), still);

    struct Change {
        const char* what;
        std::function<void()> make, undo;
    };
    for (const Change& c : std::vector<Change>{
             {"colour", [&] { box.Get<Image>()->color.g = 0.5f; },
              [&] { box.Get<Image>()->color.g = 0; }},
             {"place", [&] { box.SetAnchoredPosition({10, 0}); },
              [&] { box.SetAnchoredPosition({0, 0}); }},
             {"fill", [&] { box.Get<Image>()->fillAmount = 0.5f; },
              [&] { box.Get<Image>()->fillAmount = 1; }},
             {"text", [&] { label.SetText("Hullo"); }, [&] { label.SetText("Hello"); }},
             {"shown", [&] { hidden.SetShown(true); }, [&] { hidden.SetShown(false); }}}) {
        c.make();
        EXPECT_NE(sign(), still) << c.what;
        c.undo();
        EXPECT_EQ(sign(), still) << c.what;
    }
    // A dry frame draws nothing: the frame drawn before stays.
    const std::uint32_t drawn = Draw(10, 10);
    sign();
    EXPECT_EQ(frame.PixelAt(10, stage.height() - 1 - 10), drawn);
}
