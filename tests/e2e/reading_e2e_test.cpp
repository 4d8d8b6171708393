// What a reader meets on the episode screen at real screen sizes, checked on headless shots:
// where the first slot stands, the last slot above the end panel, taps at a choice, the tap hint.
#include <gtest/gtest.h>

#include <cmath>

#include "contrast.hpp"
#include "episode_fixture.hpp"
#include "platform/core/files.hpp"

using namespace e2e;

namespace {

const fs::path kDemo = fs::path(MORVANE_SOURCE_DIR) / "content/demo/series/1/scripts";

struct PixelRect {
    double left, top, right, bottom;  // pixels from the top-left
};
PixelRect Pixels(const json& node, int screenHeight) {
    const json& r = node["screenRect"];
    const double x = r["x"], y = r["y"], w = r["width"], h = r["height"];
    return {x, screenHeight - y - h, x + w, screenHeight - y};
}
bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
PixelRect Glyphs(const TextContrast& t) {
    return {double(t.left), double(t.top), double(t.right), double(t.bottom)};
}

class Reading : public EpisodeE2E {
protected:
    platform::PicturePtr Shot(const std::string& name) {
        const auto png = platform::ReadFile(dir.path() / name);
        EXPECT_TRUE(png) << name;
        return png ? platform::DecodePicture(*png, name).picture : nullptr;
    }
};

// Regression: at half-size screens the start spacer compared canvas units with pixels and was
// left out, so the first slot hid under the home and bell buttons.
TEST_F(Reading, TheFirstSlotStandsInTheMiddleUnderNoButtonAtEverySize) {
    for (const char* size : {"480x854", "540x960", "720x1280", "1080x1920", "1536x2048"}) {
        ASSERT_EQ(Run(kDemo / "1/en.xml", "frames 3\nwait 1\nshot @f.png\ndump @f.json\n", size), 0)
            << size << ReadText(dir.path() / "out.txt");
        const json d = Dump("f.json");
        const int H = d["screen"]["height"];
        const auto shot = Shot("f.png");
        ASSERT_TRUE(shot);
        const PixelRect slot = Pixels(Node(d, "Slot_e1_harbour"), H);
        // The spacer's height takes off the column's spacing (20) as pixels: that much off.
        const double scale = d["screen"]["canvasScale"];
        EXPECT_NEAR((slot.top + slot.bottom) / 2, H / 2.0, 20 * std::abs(scale - 1) + 1) << size;
        const auto texts = MeasureTexts(Node(d, "Slot_e1_harbour"), *shot);
        ASSERT_FALSE(texts.empty()) << size;
        for (const char* button : {"Home", "Bell"}) {
            for (const auto& t : texts) {
                EXPECT_FALSE(Overlap(Glyphs(t), Pixels(Node(d, button), H))) << size << " " << button;
            }
        }
    }
}

// Regression: the tap before the last story slot went to the end panel, which then stood in the
// middle with the last slot's text off the top of the screen.
TEST_F(Reading, TheLastSlotGetsItsTapAndStaysReadableAboveTheEndPanel) {
    const std::string steps =
        "frames 3\ntap 270 300\nwait 0.3\ntap 270 300\nwait 0.3\ntap 270 300\nwait 1\n"
        "click Choice\nframes 2\nkey space\nwait 0.6\ndump @last.json\n"
        "key space\nwait 0.6\nshot @end.png\ndump @end.json\nkey space\nwait 0.6\n"
        "dump @after.json\n";
    ASSERT_EQ(Run(kFixtures / "column.xml", steps, "540x960"), 0) << ReadText(dir.path() / "out.txt");
    // The last story slot in the middle first.
    const json last = Dump("last.json");
    const PixelRect e1n = Pixels(Node(last, "Slot_e1n"), 960);
    EXPECT_NEAR((e1n.top + e1n.bottom) / 2, 480, 1);
    // Then the panel, with all of the last slot's text on the screen above it.
    const json end = Dump("end.json");
    const auto shot = Shot("end.png");
    ASSERT_TRUE(shot);
    const PixelRect panel = Pixels(Node(end, "Slot_fin"), 960);
    EXPECT_GE(panel.top, 0);
    EXPECT_LE(panel.bottom, 960);
    const auto texts = MeasureTexts(Node(end, "Slot_e1n"), *shot);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_GE(texts[0].top, 0);
    EXPECT_LE(texts[0].bottom, panel.top);
    EXPECT_GE(texts[0].ratio, 4.5);
    // Past the panel there is nothing to move to.
    EXPECT_EQ(ColumnY("after.json"), ColumnY("end.json"));
}

TEST_F(Reading, TapsPickOnlyAtASeenChoiceAndATouchIsHandledOnce) {
    // Regression: 12 taps in 0.7 s went past the slots and picked at a choice never seen.
    std::string rapid = "frames 3\n";
    for (int i = 0; i < 12; ++i) rapid += "tap 540 600\nwait 0.025\n";
    ASSERT_EQ(Run(kFixtures / "column.xml", rapid + "wait 1\ndump @rapid.json\n"), 0);
    EXPECT_EQ(Node(Dump("rapid.json"), "Slot_ch")["behaviours"][0]["previousIndex"], 100);
    EXPECT_EQ(Column(Dump("rapid.json")).back(), "Slot_ch");

    // Regression: the second tap on the picked option, in the top third, moved the focus on
    // (the option) and back (the column's tap) at once.
    const std::string again =
        "frames 3\ntap 540 600\nwait 0.3\ntap 540 600\nwait 0.3\ntap 540 600\nwait 1\n"
        "tap 540 1400\nwait 0.3\ntap 540 1400\nwait 0.6\ndump @again.json\n";
    ASSERT_EQ(Run(kFixtures / "column.xml", again), 0) << ReadText(dir.path() / "out.txt");
    const json d = Dump("again.json");
    EXPECT_EQ(Node(d, "Slot_ch")["behaviours"][0]["previousIndex"], 0);
    // e1n (800 high) centred: its top is 2720 + 1920 + 20 below the column's top.
    EXPECT_NEAR(ColumnY("again.json"), -0.5 * (1920 - 800) + 4660, 0.001);
}

// Regression: the hint ring pulsed over the text of the slot below the one in focus.
TEST_F(Reading, TheTapHintCoversNoText) {
    for (const char* size : {"540x960", "1080x1920"}) {
        ASSERT_EQ(Run(kDemo / "1/en.xml",
                      "frames 3\nwait 1\ntap 270 300\nwait 0.6\ntap 270 300\nwait 5\n"
                      "shot @h.png\ndump @h.json\n",
                      size),
                  0)
            << ReadText(dir.path() / "out.txt");
        const json d = Dump("h.json");
        const int H = d["screen"]["height"];
        const auto shot = Shot("h.png");
        ASSERT_TRUE(shot);
        ASSERT_EQ(Node(d, "TapHint")["animator"]["TapOn"], true) << size;
        const PixelRect hint = Pixels(Node(d, "TapHint"), H);
        const auto texts = MeasureTexts(Node(d, "MovingPanel"), *shot);
        ASSERT_FALSE(texts.empty());
        for (const auto& t : texts) {
            EXPECT_FALSE(Overlap(Glyphs(t), hint)) << size << " \"" << t.text << "\"";
        }
    }
}

}  // namespace
