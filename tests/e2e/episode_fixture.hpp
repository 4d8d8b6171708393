#pragma once
// The reader run headless on the episode development switch with the demo's pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace e2e {

inline const fs::path kFixtures = fs::path(MORVANE_FIXTURES_DIR) / "episode";
inline const fs::path kPackages = fs::path(MORVANE_SOURCE_DIR) / "content/demo/series/1/packages";

// Steps on column.xml at 1080 x 1920: forward to the choice (it fills the screen: its top at the
// top), back by ChoiceTop, then the pick that ends the episode, the last slot, and the end panel
// under it; dumps choice.json, top.json, last.json and end.json. The web reader's test runs them
// too, to compare its dumps with the desktop's.
inline const std::string kChoiceWalk =
    "frames 3\n"
    "tap 540 600\nwait 0.3\ntap 540 600\nwait 0.3\ntap 540 600\nwait 0.6\ndump @choice.json\n"
    "tap 540 1700\nwait 0.6\ndump @top.json\n"  // ChoiceTop: back to i1
    "tap 540 600\nwait 0.6\n"
    "click Choice\nframes 2\n"
    "tap 540 300\nwait 0.6\ndump @last.json\n"  // ChoiceBot: to the last slot
    "tap 540 600\nwait 0.6\ndump @end.json\n";

// A file that cannot be opened gives an empty string, which Dump uses to tell that a dump is
// missing.
inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Searches depth first, a parent before its children, so the first match in tree order wins. The
// const lookup of "children" needs that key in each node visited, leaves included.
inline const json* Find(const json& e, const std::string& name) {
    if (e.value("name", "") == name) return &e;
    for (auto& c : e["children"]) {
        if (auto* f = Find(c, name)) return f;
    }
    return nullptr;
}

class EpisodeE2E : public ::testing::Test {
protected:
    // Runs the reader on `script` with the demo's pictures, on a fresh data directory; the steps
    // may name files in the temporary directory as @NAME.
    int Run(const fs::path& script, std::string steps, const std::string& size = "1080x1920",
            const std::string& language = "en") {
        fs::remove_all(dir.path() / "data");
        for (std::size_t at; (at = steps.find('@')) != std::string::npos;) {
            steps.replace(at, 1, (dir.path() / "").string());
        }
        std::ofstream(dir.path() / "steps.txt") << steps;
        const std::string command =
            std::string(MORVANE_BIN_DIR) + "/morvane --headless --size " + size +
            " --set language=" + language + " --data-dir " + (dir.path() / "data").string() +
            " --input " + (dir.path() / "steps.txt").string() + " --episode-script " +
            script.string() + " --package " + (kPackages / "common.pkg").string() + " " +
            (kPackages / "season1.pkg").string() + " " + (kPackages / "season2.pkg").string() +
            " > " + (dir.path() / "out.txt").string() + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    json Dump(const std::string& name) {
        const std::string text = ReadText(dir.path() / name);
        EXPECT_FALSE(text.empty()) << name << "\n" << ReadText(dir.path() / "out.txt");
        return text.empty() ? json() : json::parse(text);
    }
    const json& Node(const json& dump, const std::string& name) {
        static const json kNone = json::object();
        const json* n = Find(dump["root"], name);
        EXPECT_NE(n, nullptr) << name;
        return n ? *n : kNone;
    }
    std::vector<std::string> Column(const json& dump) {
        std::vector<std::string> names;
        for (auto& c : Node(dump, "MovingPanel")["children"]) names.push_back(c["name"]);
        return names;
    }
    static double Height(const json& node) { return node["rect"]["height"].get<double>(); }
    double ColumnY(const std::string& dump) {
        return Node(Dump(dump), "MovingPanel")["anchoredPosition"][1].get<double>();
    }
    std::vector<std::string> LogLines(const std::string& name) {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(dir.path() / name));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    bool Logged(const std::string& name, const std::string& line) {
        for (auto& l : LogLines(name)) {
            if (l == line) return true;
        }
        return false;
    }
    testing_support::TempDir dir;
};

}  // namespace e2e
