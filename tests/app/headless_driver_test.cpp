/*
 * Tests the headless driver from end to end: each run reads a step script from a temporary folder,
 * and the checks look at the JSON dumps, logs and pictures it leaves there. The demo layout's
 * click counter shows whether a tap or click arrived. Other checks cover the step parser, the
 * choice of screen and the built program started through a shell.
 */
#include "app/headless_driver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"

namespace {

using nlohmann::json;

// Depth-first search; the first node of that name wins. The pointer leads into the given tree,
// which must outlive it. Each visited node needs both keys, because operator[] on a const json
// cannot add a missing one.
const json* FindNode(const json& e, const std::string& name) {
    if (e["name"] == name) return &e;
    for (auto& c : e["children"]) {
        if (auto* f = FindNode(c, name)) return f;
    }
    return nullptr;
}

class HeadlessDriver : public ::testing::Test {
protected:
    json ReadDump(const std::string& file) {
        auto text = platform::ReadFile(dir.path() / file);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a missing file is
        // recorded as a failure and a null json is returned.
        EXPECT_TRUE(text) << file;
        return text ? json::parse(*text) : json();
    }
    std::string Path(const std::string& f) { return (dir.path() / f).string(); }
    testing_support::TempDir dir;
};

// The button's rectangle starts at x 340, y 1380 and measures 400 by 160, so its centre is 340 +
// 200 = 540 and 1380 + 80 = 1460. The tap at y 100 lies below it, so the count goes from 0 to 1 by
// the first tap and to 2 by the named click.
TEST_F(HeadlessDriver, TapsByPositionAndByNameShowInTheDump) {
    const std::string steps =
        "frames 2\n"
        "dump " +
        Path("before.json") +
        "\n"
        "# the play button's centre: x 540, 1460 pixels from the bottom\n"
        "tap 540 1460\n"
        "dump " +
        Path("tapped.json") +
        "\n"
        "tap 540 100\n"
        "click PlayButton\n"
        "dump " +
        Path("after.json") +
        "\n"
        "log " +
        Path("log.txt") + "\n";
    platform::WriteFileAtomic(dir.path() / "steps.txt", steps);
    morvane::HeadlessOptions o;
    o.input = dir.path() / "steps.txt";
    o.layout = MORVANE_FIXTURES_DIR "/ui/demo.json";
    ASSERT_EQ(morvane::RunHeadless(o), 0);

    const json before = ReadDump("before.json");
    EXPECT_EQ(before["screen"]["canvasScale"], 1.0);
    const json* play = FindNode(before["root"], "PlayButton");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ((*play)["screenRect"],
              (json{{"x", 340.0}, {"y", 1380.0}, {"width", 400.0}, {"height", 160.0}}));
    EXPECT_EQ((*play)["image"]["picture"], "button");
    EXPECT_EQ((*play)["button"]["interactable"], true);
    EXPECT_EQ((*FindNode(before["root"], "Counter"))["label"]["text"], "Clicks: 0");
    EXPECT_EQ((*FindNode(before["root"], "Spinner"))["opacity"], 0.5);
    EXPECT_EQ(before["root"]["behaviours"][0]["type"], "ClickCounter");
    // The temporary dump lives until the end of the whole statement, so the pointer from FindNode
    // is valid here but must not be stored.
    EXPECT_EQ((*FindNode(ReadDump("tapped.json")["root"], "Counter"))["label"]["text"],
              "Clicks: 1");
    // The tap at the bottom hit nothing; the click by name counted.
    EXPECT_EQ((*FindNode(ReadDump("after.json")["root"], "Counter"))["label"]["text"], "Clicks: 2");
    auto log = platform::ReadFile(dir.path() / "log.txt");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("INFO Clicked PlayButton 2"), std::string::npos) << *log;
}

// At 540 by 960 everything is half size: the tap at 270, 730 is the former centre 540, 1460
// halved, and the button's width of 400 becomes 200.
TEST_F(HeadlessDriver, HalfWidthScreenScalesPixelsAndBadScriptsAreRefused) {
    platform::WriteFileAtomic(dir.path() / "steps.txt", "tap 270 730\ndump " + Path("d.json") +
                                                            "\nshot " + Path("s.png") + "\n");
    morvane::HeadlessOptions o;
    o.width = 540;
    o.height = 960;
    o.input = dir.path() / "steps.txt";
    o.layout = MORVANE_FIXTURES_DIR "/ui/demo.json";
    EXPECT_EQ(morvane::RunHeadless(o), 0);
    EXPECT_TRUE(
        std::filesystem::exists(dir.path() / "s.png"));  // shot through the software renderer
    const json d = ReadDump("d.json");
    EXPECT_EQ((*FindNode(d["root"], "Counter"))["label"]["text"], "Clicks: 1");
    EXPECT_EQ((*FindNode(d["root"], "PlayButton"))["screenRect"]["width"], 200.0);

    std::string error;
    // The faulty tap has one coordinate and stands on the second line, which the message must
    // name.
    EXPECT_FALSE(morvane::ParseHeadlessSteps("frames 2\ntap 1\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(morvane::ParseHeadlessSteps("jump 3\n", &error));
    EXPECT_FALSE(morvane::ParseHeadlessSteps("key home\n", &error));
    EXPECT_TRUE(morvane::ParseHeadlessSteps("# only a comment\n\nwait 0.5\n", &error));
    EXPECT_FALSE(morvane::ParseHeadlessSteps("settle 3\n", &error));
    EXPECT_FALSE(morvane::ParseHeadlessSteps("await\n", &error));
    // The argument of await runs to the end of the line, so a space in the path does not split it.
    const auto waits = morvane::ParseHeadlessSteps("settle\nawait /tmp/a file\n", &error);
    ASSERT_TRUE(waits);
    EXPECT_EQ((*waits)[0].kind, morvane::HeadlessStep::Kind::Settle);
    EXPECT_EQ((*waits)[1].kind, morvane::HeadlessStep::Kind::Await);
    EXPECT_EQ((*waits)[1].text, "/tmp/a file");
}

// An index is digits only; "1.5" once opened screen 1 headless but was looked up as a name in
// the window. Both drivers now share the choice.
TEST_F(HeadlessDriver, ScreenOptionIsAnIndexOrAName) {
    struct Case {
        const char* screen;
        int code;
        const char* logged;
    };
    // "1" and "Lobby" must open the same screen. "7" is all digits and fails as an index, while
    // "1.5" and "-1" contain another character and fail as names.
    const Case cases[] = {
        {"1", 0, "Screen Lobby loaded"},   {"Lobby", 0, "Screen Lobby loaded"},
        {"2", 0, "Screen Episode loaded"}, {"1.5", 1, "No screen named 1.5"},
        {"-1", 1, "No screen named -1"},   {"7", 1, "No screen of index 7"},
    };
    platform::WriteFileAtomic(dir.path() / "steps.txt", "log " + Path("log.txt") + "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        morvane::HeadlessOptions o;
        o.input = dir.path() / "steps.txt";
        o.resDir = MORVANE_SOURCE_DIR "/res";
        o.screen = c.screen;
        EXPECT_EQ(morvane::RunHeadless(o), c.code);
        const auto log = platform::ReadFile(dir.path() / "log.txt");
        ASSERT_TRUE(log);
        // Refusals must reach the log file too, although the run returns 1.
        EXPECT_NE(log->find(c.logged), std::string::npos) << *log;
    }
}

TEST_F(HeadlessDriver, CommandLineRunsTheDriver) {
    platform::WriteFileAtomic(dir.path() / "steps.txt",
                              "click PlayButton\ndump " + Path("cli.json") + "\n");
    // Runs the built program, so option parsing and the exit code are covered as well. The API
    // address is a loopback one, which keeps requests on this machine.
    const std::string cmd = std::string(MORVANE_BIN_DIR) +
                            "/morvane --headless --size 1080x1920 --data-dir " + Path("data") +
                            " --api http://127.0.0.1:9/ --layout " MORVANE_FIXTURES_DIR
                            "/ui/demo.json --input " +
                            Path("steps.txt") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ((*FindNode(ReadDump("cli.json")["root"], "Counter"))["label"]["text"], "Clicks: 1");
    // A size that is not of the form 1080x1920 must end in a nonzero exit code.
    const std::string bad =
        std::string(MORVANE_BIN_DIR) + "/morvane --headless --size big 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace
