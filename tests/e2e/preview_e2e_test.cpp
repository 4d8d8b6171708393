// The reader's preview screen (`morvane --headless --preview`) against the authoring side: our
// own morvane-preview, and an independent peer written with Debian's python3-websockets.
#include <gtest/gtest.h>

#include "contrast.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TempDir;

const std::string kBin = MORVANE_BIN_DIR;
const std::string kFixtures = MORVANE_FIXTURES_DIR;

std::string Read(const fs::path& file) {
    return platform::ReadFile(file).value_or("");
}

// The reader headless on the preview screen, its steps written to a file, its output gathered.
std::unique_ptr<ChildProcess> Reader(const TempDir& dir, int socketPort, int httpPort,
                                     const std::string& steps) {
    std::ofstream(dir.path() / "steps.txt") << steps;
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        kBin + "/morvane", "--headless", "--preview", "--size", "1080x1920", "--set", "language=en",
        "--data-dir", (dir.path() / "data").string(), "--set",
        "previewSocketPort=" + std::to_string(socketPort), "--set",
        "previewHttpPort=" + std::to_string(httpPort), "--input",
        (dir.path() / "steps.txt").string()});
}

// A steps file, one step a line, with the dump files named in the test's folder.
class Steps {
public:
    explicit Steps(const fs::path& dir) : dir_(dir) {}
    Steps& Until(const std::string& text) { return Add("until-log " + text); }
    Steps& Frames(int n) { return Add("frames " + std::to_string(n)); }
    Steps& Dump(const std::string& file) { return Add("dump " + (dir_ / file).string()); }
    Steps& Log(const std::string& file) { return Add("log " + (dir_ / file).string()); }
    Steps& Shot(const std::string& file) { return Add("shot " + (dir_ / file).string()); }
    Steps& Wait(const std::string& seconds) { return Add("wait " + seconds); }
    operator std::string() const { return text_; }

private:
    Steps& Add(const std::string& line) {
        text_ += line + "\n";
        return *this;
    }
    fs::path dir_;
    std::string text_;
};

// Waits for a file the reader writes (a dump), so the test acts on what the reader has seen.
bool Written(const fs::path& file) {
    for (int i = 0; i < 600 && !fs::exists(file); ++i) std::this_thread::sleep_for(50ms);
    return fs::exists(file);
}

int Exit(ChildProcess& process) {
    process.WaitFor("\x04never", 60s);  // until its output ends
    return process.Stop(0);
}

// The log lines holding `fragment`, in order.
std::vector<std::string> Lines(const std::string& log, const std::string& fragment) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < log.size()) {
        const auto end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        if (line.find(fragment) != std::string::npos) out.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

nlohmann::json Find(const nlohmann::json& node, const std::string& name) {
    if (node.value("name", "") == name) return node;
    for (const auto& child : node.value("children", nlohmann::json::array())) {
        if (auto found = Find(child, name); !found.is_null()) return found;
    }
    return nullptr;
}

// Every label text in a dumped subtree, in order.
std::vector<std::string> Texts(const nlohmann::json& node) {
    std::vector<std::string> out;
    if (node.contains("label")) out.push_back(node["label"]["text"]);
    for (const auto& child : node.value("children", nlohmann::json::array())) {
        for (auto& text : Texts(child)) out.push_back(std::move(text));
    }
    return out;
}

TEST(PreviewEndToEnd, AnIndependentPeersMessagesAndHostileOnesReachTheReaderWhichStaysUp) {
    TempDir dir;
    ChildProcess peer({"/usr/bin/python3",
                       std::string(MORVANE_SOURCE_DIR) + "/tests/e2e/preview_peer.py",
                       kFixtures + "/preview/script.xml"});
    const int port = std::atoi(peer.LineAfter("peer listening on ").c_str());
    ASSERT_GT(port, 0) << peer.Output();
    auto reader = Reader(dir, port, 9,
                         Steps(dir.path())
                             .Until("Connection open!")
                             .Until("Still here?")
                             .Frames(10)
                             .Log("reader.log"));
    ASSERT_EQ(Exit(*reader), 0) << reader->Output();
    const std::string text = Read(dir.path() / "reader.log");

    // Everything the peer sent, in order, each with its one line.
    const std::vector<std::string> expected = {
        "Connection open!",
        "Slot id : start",
        "Focus to slot : start",
        "Focus to slot : talk",
        "Binary Message received from server. Length: 5",
        "Preview message ignored: not JSON",
        "Preview message ignored: no \"data\" string",
        "Preview message ignored: not a JSON object",
        "Preview message ignored: \"focus\" is not a string",
        "Script malformed",
        "\"type\": \"unknown\"",
        "Preview message ignored: 8388609 bytes, over the 8388608 the preview takes",
        "Still here?",
        "Focus to slot : start",
    };
    std::size_t at = 0;
    for (const auto& line : expected) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << text;
    }
    EXPECT_EQ(Lines(text, "WARNING ").size(), 5u) << text;
    EXPECT_EQ(Lines(text, "ERROR ").size(), 1u) << "the reader's fault line only\n" << text;
    EXPECT_EQ(Lines(text, "Connection open!").size(), 1u) << "the line stayed up";
    EXPECT_TRUE(Lines(text, "WebSocket Closed!").empty());
    EXPECT_TRUE(Lines(text, "Didn't find the focused slot").empty()) << text;
    EXPECT_EQ(Lines(text, "Slot id : start").size(), 2u) << "built by the two scripts only";
}

// morvane-preview on fixed ports (found free at the first start), restartable.
class AuthorsTool {
public:
    explicit AuthorsTool(const TempDir& dir) : dir_(dir) {
        fs::copy(kFixtures + "/preview/pictures", dir.path() / "pictures");
        Save(Read(kFixtures + "/preview/script.xml"));
        Start(0, 0);
    }
    void Start(int socketPort, int httpPort) {
        tool_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            kBin + "/morvane-preview", (dir_.path() / "script.xml").string(), "--pictures",
            (dir_.path() / "pictures").string(), "--socket-port", std::to_string(socketPort),
            "--http-port", std::to_string(httpPort), "--page-port", "0"});
        socketPort_ = std::atoi(tool_->LineAfter("Readers: ws://127.0.0.1:").c_str());
        httpPort_ = std::atoi(tool_->LineAfter("Pictures: http://127.0.0.1:").c_str());
    }
    void Stop() { tool_->Stop(SIGTERM); }
    void Restart() { Start(socketPort_, httpPort_); }
    void Save(const std::string& text) {
        ASSERT_TRUE(platform::WriteFileAtomic(dir_.path() / "script.xml", text));
    }
    ChildProcess& process() { return *tool_; }
    int socketPort() const { return socketPort_; }
    int httpPort() const { return httpPort_; }

private:
    const TempDir& dir_;
    std::unique_ptr<ChildProcess> tool_;
    int socketPort_ = 0, httpPort_ = 0;
};

TEST(PreviewEndToEnd, SavedEditsReachTheReaderBadOnesDoNotAndTheLightFollowsTheAuthorsTool) {
    TempDir dir;
    AuthorsTool tool(dir);
    ASSERT_GT(tool.socketPort(), 0) << tool.process().Output();
    const auto d = dir.path();
    auto reader = Reader(dir, tool.socketPort(), tool.httpPort(),
                         Steps(d)
                             .Until("Connection open!")
                             .Until("Focus to slot :")
                             .Frames(3)
                             .Dump("first.json")
                             .Until("Focus to slot : talk")
                             .Until("Focus to slot : calm")
                             .Until("WebSocket Closed!")
                             .Frames(3)
                             .Dump("down.json")
                             // the script again, from the restarted tool, the last focus kept
                             .Until("Focus to slot : calm")
                             .Frames(3)
                             .Dump("up.json")
                             .Log("reader.log"));
    ASSERT_NE(reader->WaitFor("Focus to slot :", 30s), std::string::npos) << reader->Output();

    // A saved edit reaches the reader with the edited passage in focus.
    const std::string script = Read(kFixtures + "/preview/script.xml");
    std::string edited = script;
    edited.replace(edited.find("Shall we go?"), 12, "Shall we run?");
    tool.Save(edited);
    ASSERT_NE(reader->WaitFor("Focus to slot : talk", 30s), std::string::npos) << reader->Output();
    // A bad edit is held back by the tool; the next good one goes through.
    std::string bad = edited;
    bad.replace(bad.find("<next>end</next>"), 16, "<next>end</nxt>");
    tool.Save(bad);
    ASSERT_NE(tool.process().WaitFor("not sent: the script has faults", 10s), std::string::npos);
    std::string fixed = edited;
    fixed.replace(fixed.find("<format height=\"700\"/>"), 22, "<format height=\"720\"/>");
    tool.Save(fixed);
    ASSERT_NE(reader->WaitFor("Focus to slot : calm", 30s), std::string::npos) << reader->Output();

    // The tool stops: the light turns red; it comes back: green again, and the script with it.
    tool.Stop();
    ASSERT_NE(reader->WaitFor("WebSocket Closed!", 30s), std::string::npos) << reader->Output();
    ASSERT_TRUE(Written(d / "down.json")) << reader->Output();
    tool.Restart();
    ASSERT_EQ(Exit(*reader), 0) << reader->Output();

    const auto light = [&](const char* file) {
        const auto dump = nlohmann::json::parse(Read(d / file));
        return Find(dump["root"], "ConnectionLight")["image"]["color"];
    };
    EXPECT_EQ(light("first.json"), nlohmann::json({0, 1, 0, 1}));
    EXPECT_EQ(light("down.json"), nlohmann::json({1, 0, 0, 1}));
    EXPECT_EQ(light("up.json"), nlohmann::json({0, 1, 0, 1}));
    const std::string log = Read(d / "reader.log");
    EXPECT_TRUE(Lines(log, "Script malformed").empty()) << "the bad edit never reached the reader";
    EXPECT_EQ(Lines(log, "Shall we run?").size(), 3u) << "the edit, the mended one, the restart";
    EXPECT_EQ(Lines(log, "height=\\\"720\\\"").size(), 2u);
}

TEST(PreviewEndToEnd, APushedScriptBuildsItsColumnWithTheAuthorsPicturesAndEachEditRebuildsIt) {
    TempDir dir;
    AuthorsTool tool(dir);
    ASSERT_GT(tool.socketPort(), 0) << tool.process().Output();
    const auto d = dir.path();
    auto reader = Reader(dir, tool.socketPort(), tool.httpPort(),
                         Steps(d)
                             .Until("Focus to slot :")
                             .Frames(3)
                             .Dump("first.json")
                             .Until("Focus to slot : talk")
                             .Frames(3)
                             .Dump("edited.json")
                             .Until("Focus to slot : start")
                             .Frames(3)
                             .Dump("kind.json"));
    const std::string script = Read(kFixtures + "/preview/script.xml");
    // Each edit once the reader has taken its picture of the last one.
    ASSERT_TRUE(Written(d / "first.json")) << reader->Output();
    std::string edited = script;
    edited.replace(edited.find("Shall we go?"), 12, "Shall we run?");
    tool.Save(edited);
    ASSERT_TRUE(Written(d / "edited.json")) << reader->Output();
    // The author turns the first passage into a dead end: the column must stop there.
    std::string kind = edited;
    const std::string was = "id=\"start\" type=\"narration\"";
    kind.replace(kind.find(was), was.size(), "id=\"start\" type=\"deadend\"");
    tool.Save(kind);
    ASSERT_EQ(Exit(*reader), 0) << reader->Output();

    const auto dump = [&](const char* file) {
        return nlohmann::json::parse(Read(d / file))["root"];
    };
    const auto first = dump("first.json");
    for (const char* slot : {"Slot_start", "Slot_talk", "Slot_pick"}) {
        EXPECT_FALSE(Find(first, slot).is_null()) << slot;
    }
    // The preview reads its own interface texts: the choice is headed and shared as on the
    // episode screen, with the preview's even share.
    const auto texts = Texts(Find(first, "Slot_pick"));
    for (const char* text :
         {"Make your choice", "Stay calm", "Run into the storm", "50% of readers"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
    // Pictures no package holds come from the author's machine, by their names as written.
    const std::string pictures = "http://127.0.0.1:" + std::to_string(tool.httpPort()) + "/";
    const auto edits = dump("edited.json");
    EXPECT_EQ(Find(Find(edits, "Slot_start"), "background - start")["image"]["picture"],
              pictures + "Hall_Day");
    EXPECT_EQ(Find(Find(edits, "Slot_start"), "hero - start")["image"]["picture"],
              pictures + "Hero_Smile");
    EXPECT_EQ(Find(Find(edits, "Slot_start"), "hero - start")["rect"]["width"], 4)
        << "the entity takes the picture's pixel size";
    // The edited passage stands in the middle of the screen.
    const auto talk = Find(edits, "Slot_talk")["screenRect"];
    EXPECT_NEAR(talk["y"].get<double>() + talk["height"].get<double>() / 2, 960, 1);
    // The changed kind shows: the dead end ends the column.
    const auto kinds = dump("kind.json");
    EXPECT_FALSE(Find(kinds, "Slot_start").is_null());
    EXPECT_TRUE(Find(kinds, "Slot_talk").is_null());
}

}  // namespace

namespace {

// Regression: the preview screen kept the episode layout's loading panel over the pushed
// column, so the author saw the splash and a bar, and taps never reached the slots.
TEST(PreviewEndToEnd, ThePushedColumnIsWhatTheAuthorSees) {
    TempDir dir;
    AuthorsTool tool(dir);
    ASSERT_GT(tool.socketPort(), 0) << tool.process().Output();
    auto reader = Reader(dir, tool.socketPort(), tool.httpPort(),
                         Steps(dir.path())
                             .Until("Focus to slot :")
                             .Wait("1")
                             .Shot("pushed.png")
                             .Dump("pushed.json"));
    ASSERT_EQ(Exit(*reader), 0) << reader->Output();
    const auto dump = nlohmann::json::parse(Read(dir.path() / "pushed.json"));
    EXPECT_FALSE(Find(dump["root"], "LoadingPanelEpisode")["shown"].get<bool>());
    const auto png = platform::ReadFile(dir.path() / "pushed.png");
    ASSERT_TRUE(png);
    const auto shot = platform::DecodePicture(*png, "pushed").picture;
    ASSERT_TRUE(shot);
    // The focused slot's text shows on the screen, drawn over its own bubble.
    const auto texts = e2e::MeasureTexts(Find(dump["root"], "Slot_start"), *shot);
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) EXPECT_GE(t.ratio, 4.5) << t.text;
}

}  // namespace
