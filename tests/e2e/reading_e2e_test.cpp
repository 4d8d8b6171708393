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

namespace {

// Regression: a window wider than the portrait canvas scaled it by width, so the screen's
// bottom and its controls fell out of the window. The canvas keeps the widest portrait shape
// (3 : 4) centred, bars beside it, and the window never gets smaller than 360 x 640.
TEST_F(Reading, AWideWindowShowsTheWholeCanvasBetweenBars) {
    const bool xvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
    if (!xvfb) GTEST_SKIP() << "xvfb-run is not installed (make deps)";
    struct Case {
        const char* size;
        int width, height;
    };
    for (const Case& c : {Case{"900x600", 900, 640}, Case{"1024x640", 1024, 640}}) {
        const std::string cmd =
            "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x1024x24' '" MORVANE_BIN_DIR
            "/morvane' --size " + std::string(c.size) + " --frames 30 --shot '" +
            (dir.path() / "w.png").string() + "' --set language=en --data-dir '" +
            (dir.path() / "wd").string() + "' --episode-script '" + (kDemo / "1/en.xml").string() +
            "' --package '" + (kPackages / "common.pkg").string() + "' '" +
            (kPackages / "season1.pkg").string() + "' > '" + (dir.path() / "w.txt").string() +
            "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(dir.path() / "w.txt");
        const auto shot = Shot("w.png");
        ASSERT_TRUE(shot);
        ASSERT_EQ(shot->width, c.width) << c.size;
        ASSERT_EQ(shot->height, c.height) << c.size;
        const int canvas = c.height * 3 / 4, left = (c.width - canvas) / 2;
        auto at = [&](int x, int y) {
            const auto* p = &shot->pixels[(std::size_t(y) * shot->width + x) * 4];
            return p[0] + p[1] + p[2];
        };
        for (int y = 0; y < c.height; y += 40) {
            EXPECT_EQ(at(left - 4, y), 0) << c.size << " bar at " << y;
            EXPECT_EQ(at(left + canvas + 3, y), 0) << c.size << " bar at " << y;
        }
        EXPECT_GT(at(c.width / 2, c.height / 2), 60) << c.size;  // the first slot's picture
        // The home and bell buttons, white on their discs in the canvas's top corners.
        int home = 0, bell = 0;
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 50; ++x) {
                home += at(left + x, y) > 600;
                bell += at(left + canvas - 1 - x, y) > 600;
            }
        }
        EXPECT_GT(home, 30) << c.size;
        EXPECT_GT(bell, 30) << c.size;
    }
}

}  // namespace

namespace {

// Regression: the cross-promotion banner came with the last choice, over the choice's header
// and options, then over the end panel's buttons. It waits for the end panel, where it covers
// no text and no button.
TEST_F(Reading, TheBannerComesWithTheEndPanelOverNothingItHides) {
    for (const char* size : {"540x960", "1080x1920"}) {
        const std::string steps =
            "frames 3\ntap 270 300\nwait 0.3\ntap 270 300\nwait 0.3\ntap 270 300\nwait 1\n"
            "click Choice\nframes 2\nwait 0.6\ndump @picked.json\nkey space\nwait 0.6\n"
            "dump @last.json\nkey space\nwait 0.8\nshot @end.png\ndump @end.json\n";
        ASSERT_EQ(Run(kFixtures / "column.xml", steps, size), 0) << ReadText(dir.path() / "out.txt");
        EXPECT_FALSE(Node(Dump("picked.json"), "CrossPromo")["shown"].get<bool>()) << size;
        EXPECT_FALSE(Node(Dump("last.json"), "CrossPromo")["shown"].get<bool>()) << size;
        const json d = Dump("end.json");
        const int H = d["screen"]["height"];
        const json& banner = Node(d, "CrossPromo");
        ASSERT_TRUE(banner["shown"].get<bool>()) << size;
        EXPECT_EQ(Node(d, "CrossPromoClose")["image"]["picture"], "ep_close");
        const PixelRect at = Pixels(banner, H);
        EXPECT_GE(at.top, 0);
        EXPECT_LE(at.bottom, H);
        for (const char* button : {"NextButton", "OtherButton"}) {
            EXPECT_FALSE(Overlap(at, Pixels(Node(d, button), H))) << size << " " << button;
        }
        const auto shot = Shot("end.png");
        ASSERT_TRUE(shot);
        for (const auto& t : MeasureTexts(Node(d, "MovingPanel"), *shot)) {
            EXPECT_FALSE(Overlap(at, Glyphs(t))) << size << " \"" << t.text << "\"";
        }
    }
}

}  // namespace
