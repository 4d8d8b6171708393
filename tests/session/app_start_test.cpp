/*
 * Tests the start of the app, from splash to lobby, in two ways. The in-process tests step the
 * loop frame by frame and inspect the caption, progress bar, audio object and spinner directly.
 * The SplashShot tests run the built program as a separate process on a temporary resource folder,
 * then read back its screenshot and, for the headless run, its dump of the element tree. Both ways
 * slow down the building of the lobby, so that the splash can be observed while it loads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/loop_fixture.hpp"
#include "common/pixels.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/render/audio.hpp"
#include "platform/render/audio_source.hpp"
#include "platform/render/resource_pictures.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/app_start.hpp"
#include "session/audio_singleton.hpp"
#include "session/manager_lobby.hpp"
#include "session/manager_splashscreen.hpp"
#include "session/rotate_over_time.hpp"

using namespace morvane;
using platform::Element;

namespace {
using testing_support::B;
using testing_support::Brightness;
using testing_support::G;
using testing_support::R;
const std::filesystem::path kRes = MORVANE_SOURCE_DIR "/res";

// The real splash and lobby layouts on a 1080x1920 stage; the lobby builds one element a frame
// so the splash stays up long enough to watch its bar.
class AppStart : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The settings are global to the process, so the old values are kept here and put back in
        // TearDown.
        savedLanguage_ = platform::Settings::Get().language;
        savedRes_ = platform::Settings::Get().resDir;
        savedData_ = platform::Settings::Get().dataDir;
        platform::Settings::Get().resDir = kRes.string();
        platform::Settings::Get().dataDir = data_.path().string();
        RegisterAppStart();
        Manager_Lobby::Register();
        platform::UseResourcePictures(kRes / "pictures");
        // Comes after the base SetUp, whose loop reset would drop the stage's hooks.
        stage_ = std::make_unique<platform::Stage>(1080, 1920);
        screens_ = std::make_unique<platform::Screens>(*stage_);
        screens_->Register(0, "Splashscreen", kRes / "layouts" / "splashscreen.json");
        screens_->Register(1, "Lobby", kRes / "layouts" / "lobby.json");
        screens_->elementsPerFrame = 1;
    }
    void TearDown() override {
        // Screens was built on a reference to the stage, so it goes first.
        screens_.reset();
        stage_.reset();
        platform::AudioDevice::Close();
        platform::Settings::Get().language = savedLanguage_;
        platform::Settings::Get().resDir = savedRes_;
        platform::Settings::Get().dataDir = savedData_;
        LoopTest::TearDown();
    }
    void Frame() { loop().Frame(1.0 / 60); }
    // Opens the splash and runs the frame where its controller starts.
    void OpenSplash() {
        auto load = screens_->Load(0);
        // The cap of 600 frames turns a load that never finishes into a failed assert instead of a
        // hang.
        for (int i = 0; i < 600 && !load->done; ++i) Frame();
        ASSERT_TRUE(load->done && !load->failed) << load->error;
        Frame();
        ASSERT_NE(Manager_Splashscreen::instance(), nullptr);
    }
    // Gives -1 while no screen is up, which matches neither registered index.
    int CurrentScreen() const { return screens_->current() ? screens_->current()->index() : -1; }
    // Gives up after 2000 frames without failing, so callers check for themselves what they need
    // from the lobby.
    int RunUntilLobby() {
        int frames = 0;
        while (CurrentScreen() != 1 && frames < 2000) {
            Frame();
            ++frames;
        }
        return frames;
    }

    std::unique_ptr<platform::Stage> stage_;
    std::unique_ptr<platform::Screens> screens_;
    std::string savedLanguage_, savedRes_, savedData_;
    testing_support::TempDir data_;
};
}  // namespace

TEST(LoadingText, FrenchOrElse) {
    // The match is exact and case-sensitive: "FR" gets the English text, as does a language with
    // no translation.
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "CHARGEMENT..."}, {"en", "LOADING..."}, {"de", "LOADING..."},
        {"es", "LOADING..."},    {"", "LOADING..."},   {"FR", "LOADING..."}};
    for (auto [language, text] : cases) {
        EXPECT_EQ(Manager_Splashscreen::LoadingText(language), text) << language;
    }
}

TEST(BarFill, NeverPastAQuarter) {
    // The fill is a quarter of the progress, so 0.5 gives 0.125, with the progress held between 0
    // and 1. NAN has its own case because it compares false with every number and can slip through
    // an ordinary clamp.
    const std::pair<float, float> cases[] = {{0, 0},        {0.5f, 0.125f}, {1, 0.25f},
                                             {1.5f, 0.25f}, {-1, 0},        {NAN, 0}};
    for (auto [progress, fill] : cases) {
        EXPECT_FLOAT_EQ(Manager_Splashscreen::BarFill(progress), fill) << progress;
    }
}

TEST_F(AppStart, CaptionFollowsTheDeviceLanguage) {
    for (auto [language, text] : {std::pair{"fr", "CHARGEMENT..."}, std::pair{"de", "LOADING..."},
                                  std::pair{"en", "LOADING..."}}) {
        // Set before the splash opens, because its controller picks the caption as it starts.
        platform::Settings::Get().language = language;
        OpenSplash();
        auto* label = Manager_Splashscreen::instance()->label_Loading.Get();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text) << language;
        // The label the controller holds must be the one in the layout, not another with the same
        // text.
        EXPECT_EQ(stage_->Find("LoadingCaption")->Get<platform::Label>(), label);
    }
}

TEST_F(AppStart, BarFollowsTheLobbyLoadUpToAQuarterThenTheLobbyTakesOver) {
    OpenSplash();
    platform::Image* bar = Manager_Splashscreen::instance()->image_LoadingFiller.Get();
    ASSERT_NE(bar, nullptr);
    std::vector<float> fills;
    while (CurrentScreen() != 1 && fills.size() < 2000) {
        Frame();
        // Looked up again on every pass, since the controller goes away once the lobby has
        // replaced the splash.
        if (auto* splash = Manager_Splashscreen::instance()) {
            fills.push_back(splash->image_LoadingFiller->fillAmount);
        }
    }
    ASSERT_EQ(CurrentScreen(), 1);
    ASSERT_GT(fills.size(), 5u);  // the lobby took several frames
    // The fill may pause between frames but must never drop or pass a quarter.
    for (std::size_t i = 0; i < fills.size(); ++i) {
        EXPECT_LE(fills[i], 0.25f) << i;
        if (i) {
            EXPECT_GE(fills[i], fills[i - 1]) << i;
        }
    }
    // 0.15 of a possible 0.25 is 60% of the load, so the bar has really moved and not just stayed
    // near 0.
    EXPECT_GT(fills.back(), 0.15f);
    Frame();  // the splash goes at the end of the frame that replaced it
    EXPECT_EQ(Manager_Splashscreen::instance(), nullptr);
    EXPECT_EQ(stage_->Find("LoadingCaption"), nullptr);
}

TEST_F(AppStart, MissingLobbyLeavesTheSplashUpAndSaysSo) {
    // Replaces the entry for screen 1 before the splash opens, because the splash starts loading
    // the lobby by itself.
    screens_->Register(1, "Lobby", "/no/such/lobby.json");
    platform::LogCapture log;
    OpenSplash();
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(CurrentScreen(), 0);
    EXPECT_TRUE(log.Contains("The lobby did not load"));
    EXPECT_LE(Manager_Splashscreen::instance()->image_LoadingFiller->fillAmount, 0.25f);
}

TEST_F(AppStart, OneAudioObjectSurvivesIntoTheLobbyAndKeepsPlaying) {
    // Needs an open device for isPlaying to mean anything; SetUp selects SDL's dummy driver, so no
    // sound hardware is required.
    ASSERT_TRUE(platform::AudioDevice::Open());
    OpenSplash();
    AudioSingleton* audio = AudioSingleton::instance();
    ASSERT_NE(audio, nullptr);
    // The handle tests false once its element is destroyed, so it can be checked after the screen
    // change where a plain pointer could dangle.
    platform::Handle<Element> audioElement = &audio->element();
    ASSERT_TRUE(audio->audioSource_Ambiance);
    EXPECT_EQ(audio->audioSource_Ambiance->clip(), "audio/ambiance.wav");
    audio->audioSource_Ambiance->Play();
    ASSERT_TRUE(audio->audioSource_Ambiance->isPlaying());

    RunUntilLobby();
    for (int i = 0; i < 3; ++i) Frame();  // the lobby's own audio object starts and goes
    EXPECT_EQ(AudioSingleton::instance(), audio);
    EXPECT_TRUE(audioElement);
    // Counts by name among the canvas's direct children, so a second object brought in by the
    // lobby's layout would show up as 2.
    int audioObjects = 0;
    for (std::size_t i = 0; i < stage_->canvas().childCount(); ++i) {
        audioObjects += stage_->canvas().Child(i)->name() == "AudioObject";
    }
    EXPECT_EQ(audioObjects, 1);
    EXPECT_TRUE(audio->audioSource_Ambiance->isPlaying());
}

TEST_F(AppStart, SoundSwitchMutesWithoutStoppingTheMusic) {
    ASSERT_TRUE(platform::AudioDevice::Open());
    OpenSplash();
    AudioSingleton* audio = AudioSingleton::instance();
    ASSERT_NE(audio, nullptr);
    platform::AudioSource& source = *audio->audioSource_Ambiance;
    source.Play();
    audio->SetAudio(false);
    // Muting works through the volume: the source must go on playing at 0, so that switching the
    // sound back on resumes the music without a restart.
    EXPECT_TRUE(source.isPlaying());
    EXPECT_FLOAT_EQ(source.volume(), 0);
    Frame();
    audio->SetAudio(true);
    EXPECT_TRUE(source.isPlaying());
    EXPECT_FLOAT_EQ(source.volume(), 1);
}

TEST_F(AppStart, SecondSplashControllerRemovesItself) {
    OpenSplash();
    Manager_Splashscreen* first = Manager_Splashscreen::instance();
    Element& extra = stage_->canvas().CreateChild("ExtraSplash");
    extra.Add<Manager_Splashscreen>();
    // One frame is enough for the newcomer to start, find the first controller in place and have
    // its whole element removed.
    Frame();
    EXPECT_EQ(Manager_Splashscreen::instance(), first);
    EXPECT_EQ(stage_->Find("ExtraSplash"), nullptr);
}

namespace {
class Spinner : public testing_support::LoopTest {
protected:
    // Made after the loop's reset, which would drop the stage's hooks.
    void SetUp() override {
        LoopTest::SetUp();
        stage_ = std::make_unique<platform::Stage>(1080, 1920);
    }
    void TearDown() override {
        stage_.reset();
        LoopTest::TearDown();
    }
    Element& canvas() { return stage_->canvas(); }
    std::unique_ptr<platform::Stage> stage_;
};

// The signed change from one angle to the next, in (-180, 180].
float Step(float from, float to) {
    // fmod keeps the sign of its first argument, so both ends need a correction. From 10 to 350
    // the difference is 340, which becomes -20; exactly -180 becomes 180.
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}
}  // namespace

TEST_F(Spinner, DefaultSpeedTurnsClockwiseOnceIn1Point8Seconds) {
    Element& e = canvas().CreateChild("Spinner");
    e.SetAnchoredPosition({0, 0});
    auto& spin = e.Add<RotateOverTime>();
    EXPECT_FLOAT_EQ(spin.speed, -200);
    // Adds up signed steps instead of reading the angle, which may wrap at 360. At 60 frames a
    // second a step is 200 / 60, about 3.3 degrees, far below the 180 where Step would lose the
    // direction.
    float turned = 0, last = 0;
    bool alwaysClockwise = true;
    auto sample = [&] {
        const float z = e.localRotation().z;
        const float d = Step(last, z);
        alwaysClockwise = alwaysClockwise && d <= 0;
        turned += d;
        last = z;
    };
    // Sampling at the end of the frame sees the rotation after the component has updated it.
    auto hook = loop().On(platform::Phase::EndOfFrame, sample);
    // 0.45 s at -200 degrees a second is -90, a quarter turn clockwise.
    loop().Advance(0.45, 1.0 / 60);
    EXPECT_NEAR(turned, -90, 0.5);
    // A mark above the pivot is now to its right on the screen.
    const platform::Vec3 mark = e.WorldTransform().Apply({0, 100, 0});
    const platform::Vec3 pivot = e.WorldTransform().Apply({0, 0, 0});
    EXPECT_NEAR(mark.x - pivot.x, 100, 1);
    EXPECT_NEAR(mark.y - pivot.y, 0, 1);
    // Brings the total to 0.45 + 1.35 = 1.8 s, and 1.8 * 200 = 360.
    loop().Advance(1.35, 1.0 / 60);
    EXPECT_NEAR(loop().time(), 1.8, 1e-6);
    EXPECT_NEAR(turned, -360, 0.01);
    EXPECT_TRUE(alwaysClockwise);
    // The small offset lets an angle just short of a full turn pass: 359.998 + 0.005 wraps to
    // 0.003, whereas 359.998 alone would look far from 0.
    EXPECT_NEAR(std::fmod(e.localRotation().z + 0.005f, 360.0f), 0, 0.01);
}

TEST_F(Spinner, StopsWhileHiddenAndTurnsAnotherElementWhenTold) {
    Element& mark = canvas().CreateChild("Mark");
    Element& e = canvas().CreateChild("Driver");
    auto& spin = e.Add<RotateOverTime>();
    // The component sits on Driver but turns Mark, so Driver's own angle has to stay at 0.
    spin.thisRect = &mark;
    spin.speed = 90;
    loop().Advance(0.5, 0.05);
    EXPECT_NEAR(mark.localRotation().z, 45, 0.01);
    EXPECT_FLOAT_EQ(e.localRotation().z, 0);
    // Hides the driver and not the mark. Had the component kept running, another 0.5 s at 90
    // degrees a second would have taken the mark to 90.
    e.SetShown(false);
    loop().Advance(0.5, 0.05);
    EXPECT_NEAR(mark.localRotation().z, 45, 0.01);
}

// ---- The splash screen through the headless driver and the software renderer.
namespace {
// One captured frame, with the element tree when the run dumped one. At packs the four bytes of a
// pixel with the first in the top byte; x and yFromTop must lie inside the picture, as they are
// not checked.
struct Shot {
    platform::PicturePtr picture;
    nlohmann::json dump;
    std::uint32_t At(int x, int yFromTop) const {
        const auto* p = &picture->pixels[(static_cast<std::size_t>(yFromTop) * picture->width +
                                          static_cast<std::size_t>(x)) *
                                         4];
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
               p[3];
    }
};

// Searches depth first and returns the first element with the name, or null. Each element visited
// needs both a name and a children entry.
const nlohmann::json* Node(const nlohmann::json& e, const std::string& name) {
    if (e["name"] == name) return &e;
    for (auto& c : e["children"]) {
        if (auto* f = Node(c, name)) return f;
    }
    return nullptr;
}

// A resource folder with the real splash and pictures and a lobby heavy enough to take a few
// frames to build, so the shot catches the bar moving.
class SplashShot : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(dir.path() / "res" / "layouts");
        // Copied into a real folder, unlike the linked pictures and audio, because a lobby.json is
        // written next to it. With the folder linked, that write would land in the source tree.
        fs::copy_file(kRes / "layouts" / "splashscreen.json",
                      dir.path() / "res" / "layouts" / "splashscreen.json");
        fs::create_directory_symlink(kRes / "pictures", dir.path() / "res" / "pictures");
        fs::create_directory_symlink(kRes / "audio", dir.path() / "res" / "audio");
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < 640; ++i) rows.push_back({{"name", "Row" + std::to_string(i)}});
        // The temporary stream closes at the end of the statement, so the layout is complete on
        // disk before the program starts.
        std::ofstream(dir.path() / "res" / "layouts" / "lobby.json")
            << nlohmann::json{{"root", {{"name", "Canvas"}, {"children", rows}}}}.dump();
    }
    Shot Read() {
        Shot shot;
        auto png = platform::ReadFile(dir.path() / "s.png");
        // An EXPECT, since an ASSERT can't be used in a function that returns a value. A missing
        // screenshot leaves picture null, which the callers assert on before reading pixels.
        EXPECT_TRUE(png);
        if (png) shot.picture = platform::DecodePicture(*png, "shot").picture;
        // The dump is optional: the windowed run asks for none, and its Shot keeps a null
        // document.
        if (auto d = platform::ReadFile(dir.path() / "d.json"))
            shot.dump = nlohmann::json::parse(*d);
        return shot;
    }
    std::string Common() {
        return " --data-dir '" + (dir.path() / "data").string() + "' --set resDir='" +
               (dir.path() / "res").string() + "'";
    }
    // Runs the program on a small script: step the frames, dump the tree, take the picture. No
    // frames are requested between the last two, so the fill in the dump describes the bar in the
    // picture. The same file names are reused on each call, and Read loads them into memory before
    // the next run overwrites them.
    Shot Take(const std::string& language, int frames) {
        const auto steps = dir.path() / "steps.txt";
        std::ofstream(steps) << "frames " << frames << "\ndump " << (dir.path() / "d.json").string()
                             << "\nshot " << (dir.path() / "s.png").string() << "\n";
        const std::string bin = MORVANE_BIN_DIR "/morvane";
        const std::string cmd = "'" + bin + "' --headless --size 540x960 --input '" +
                                steps.string() + "'" + Common() + " --set language=" + language +
                                " 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return Read();
    }
    testing_support::TempDir dir;
};
}  // namespace

TEST_F(SplashShot, BarSpinnerAndCaptionAreWhereTheyBelong) {
    if (!std::filesystem::exists(MORVANE_BIN_DIR "/morvane")) GTEST_SKIP() << "morvane not built";
    const Shot shot = Take("en", 5);
    ASSERT_TRUE(shot.picture);
    ASSERT_EQ(shot.picture->width, 540);
    ASSERT_EQ(shot.picture->height, 960);
    const auto* filler = Node(shot.dump["root"], "LoadingFiller");
    ASSERT_NE(filler, nullptr);
    const float fill = filler->at("image").at("fill").get<float>();
    // Leaves enough filled bar to sample: at 0.02 it is about 7 pixels wide.
    ASSERT_GT(fill, 0.02f);
    ASSERT_LE(fill, 0.25f);

    // The bar: 374 pixels of filler from x 83, 170 pixels above the bottom (row 789).
    const int row = 789;
    // The middle of the filled part. With a fill of 0.2 this is 83 + 37 = 120.
    const std::uint32_t filled = shot.At(83 + static_cast<int>(374 * fill / 2), row);
    EXPECT_GT(R(filled), 200);
    EXPECT_GT(G(filled), 120);
    EXPECT_LT(B(filled), 120);
    // The middle of the unfilled part, halfway between the fill's edge and the right end. With a
    // fill of 0.2 this is 83 + 224 = 307.
    const std::uint32_t empty = shot.At(83 + static_cast<int>(374 * (0.5f + fill / 2)), row);
    EXPECT_LT(Brightness(empty), 150);

    // The spinner: a light ring of radius about 24 pixels around (270, 869), dark inside.
    const std::uint32_t centre = shot.At(270, 869);
    EXPECT_LT(Brightness(centre), 250);
    // Eight points, 45 degrees apart. For k = 1 both offsets are 24 * 0.707 = 17, giving (287,
    // 886). Each is compared with the centre, so the ring must stand out against its own
    // background.
    for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        const std::uint32_t ring = shot.At(270 + static_cast<int>(std::lround(24 * std::cos(a))),
                                           869 + static_cast<int>(std::lround(24 * std::sin(a))));
        EXPECT_GT(Brightness(ring), Brightness(centre) + 150) << k;
    }

    // The caption: white glyphs centred 220 pixels above the bottom (rows 720 to 760).
    EXPECT_EQ(Node(shot.dump["root"], "LoadingCaption")->at("label").at("text"), "LOADING...");
    // leftmost starts at the picture's width, so any glyph pixel lowers it.
    int white = 0, leftmost = 540;
    for (int y = 715; y < 765; ++y) {
        for (int x = 0; x < 540; ++x) {
            if (Brightness(shot.At(x, y)) > 700) {
                ++white;
                leftmost = std::min(leftmost, x);
            }
        }
    }
    // Makes sure leftmost comes from real text and not from a few stray pixels.
    EXPECT_GT(white, 200);

    // In French the line is longer, so its glyphs start further left.
    const Shot fr = Take("fr", 5);
    ASSERT_TRUE(fr.picture);
    EXPECT_EQ(Node(fr.dump["root"], "LoadingCaption")->at("label").at("text"), "CHARGEMENT...");
    int frLeftmost = 540;
    for (int y = 715; y < 765; ++y) {
        for (int x = 0; x < 540; ++x) {
            if (Brightness(fr.At(x, y)) > 700) frLeftmost = std::min(frLeftmost, x);
        }
    }
    // If no French glyph were found, frLeftmost would still be 540 and this check would fail.
    EXPECT_LT(frLeftmost, leftmost - 20);
}

TEST_F(SplashShot, WindowOpensAndDrawsTheSplash) {
    if (!std::filesystem::exists(MORVANE_BIN_DIR "/morvane")) GTEST_SKIP() << "morvane not built";
    // Under Xvfb when it is installed, else on SDL's offscreen display asked for by name.
    const bool xvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
    const std::string run = xvfb ? "xvfb-run -a " : "SDL_VIDEODRIVER=offscreen ";
    // Takes the picture through --shot with no input script, so there is no tree to consult and
    // the checks below rely on pixels alone.
    const std::string cmd =
        "SDL_AUDIODRIVER=dummy " + run + "'" MORVANE_BIN_DIR "/morvane' --frames 8 --shot '" +
        (dir.path() / "s.png").string() + "'" + Common() + " --set language=en >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Shot shot = Read();
    ASSERT_TRUE(shot.picture);
    ASSERT_EQ(shot.picture->width, 540);  // the default phone-shaped window
    ASSERT_EQ(shot.picture->height, 960);
    const std::uint32_t centre = shot.At(270, 869);
    for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        const std::uint32_t ring = shot.At(270 + static_cast<int>(std::lround(24 * std::cos(a))),
                                           869 + static_cast<int>(std::lround(24 * std::sin(a))));
        EXPECT_GT(Brightness(ring), Brightness(centre) + 150) << k;
    }
    // The bar's light border, the filled start and the caption's glyphs.
    EXPECT_GT(Brightness(shot.At(270, 778)), 600);
    // Seven pixels in from the bar's left end at 83, so it is covered once the fill passes 7 /
    // 374, about 0.02.
    const std::uint32_t start = shot.At(90, 789);
    EXPECT_GT(R(start), 200);
    EXPECT_LT(B(start), 120);
    int white = 0;
    for (int y = 715; y < 765; ++y) {
        // Counts within the middle columns only, and each comparison adds 1 or 0.
        for (int x = 150; x < 390; ++x) white += Brightness(shot.At(x, y)) > 700;
    }
    EXPECT_GT(white, 200);
}
