// The web reader (make web) next to the desktop reader, in one run on loopback against one
// morvane-server with the demo series:
// - time from navigation to the lobby in headless Chromium as a phone (412 x 915 at 2.625),
//   next to the desktop reader's time from its start to its lobby in a window under Xvfb; both
//   end at the lobby's line "Current episode =>", logged once its cards are built;
// - the median work of one frame (input to drawing) while the first episode's column scrolls
//   in the browser, next to the desktop's frame of the same screen scrolling, bench_episode_frame
//   at N = 50 run in the same run (drawn by the software renderer, and not drawn).
// Usage: bench_web_reader [ROUNDS]   (build/web must hold the built reader)
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/browser.hpp"
#include "common/child_process.hpp"
#include "common/run_program.hpp"
#include "common/server_process.hpp"
#include "common/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kRoot = MORVANE_SOURCE_DIR;
constexpr const char* kLobbyLine = "Current episode =>";

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Logged(const testing_support::Browser& browser, const std::string& text) {
    for (const auto& line : browser.Console()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Navigation to the lobby's line in a fresh browser profile; -1 when it never came.
double WebToLobby(const std::string& page, testing_support::Browser& browser) {
    browser.EmulatePhone(412, 915, 2.625);
    browser.KeepConsole();
    const auto start = Clock::now();
    browser.Navigate(page);
    while (Seconds(start) < 60) {
        browser.Eval("0");  // gathers the console lines that came meanwhile
        if (Logged(browser, kLobbyLine)) return Seconds(start);
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "bench_web_reader: no lobby in the browser\n%s", browser.Diagnosis().c_str());
    return -1;
}

// The desktop reader's start to its lobby's line, in a window under Xvfb, fresh data directory.
double DesktopToLobby(const std::string& api) {
    testing_support::TempDir data;
    const auto start = Clock::now();
    testing_support::ChildProcess reader(
        {"xvfb-run", "-a", (kRoot / "build/release/bin/morvane").string(), "--data-dir",
         data.path().string(), "--api", api});
    while (Seconds(start) < 60) {
        if (reader.Output().find(kLobbyLine) != std::string::npos) return Seconds(start);
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // `bench_web_reader [ROUNDS]`; bench/run.sh passes the benchmark library's switches, which
    // leave the default.
    const bool counted = argc > 1 && std::isdigit(static_cast<unsigned char>(argv[1][0]));
    const int rounds = counted ? std::max(1, std::atoi(argv[1])) : 5;
    // Without the web build there is nothing to measure: skipped, as web_test is, so that
    // make bench runs on a tree where make web has not been run.
    if (!fs::exists(kRoot / "build/web/morvane.html") ||
        !fs::exists(kRoot / "build/release/bin/morvane")) {
        std::fprintf(stderr,
                     "bench_web_reader: skipped (needs make web and make build PRESET=release)\n");
        return 0;
    }
    testing_support::TempDir dir;
    testing_support::ServerProcess server(kRoot / "content/demo", (dir.path() / "s.db").string(),
                                          dir.path() / "server.log", "127.0.0.1:0",
                                          {"--web", (kRoot / "build/web").string()});
    if (server.Port() <= 0) return 1;
    const std::string page = server.BaseUrl() + "read/";

    std::vector<double> web, desktop;
    for (int round = 0; round < rounds; ++round) {
        testing_support::Browser browser;
        web.push_back(WebToLobby(page, browser));
        desktop.push_back(DesktopToLobby(server.BaseUrl()));
    }
    std::printf("navigation to lobby, web (headless Chromium): %.3f s (median of %d)\n",
                Median(web), rounds);
    std::printf("start to lobby, desktop (window, Xvfb):       %.3f s\n", Median(desktop));
    std::printf("ratio web / desktop:                          %.2f (target <= 2)\n",
                Median(web) / Median(desktop));

    // A frame while the first episode scrolls: taps bring passages on, swipes move the column.
    testing_support::Browser browser;
    if (WebToLobby(page, browser) < 0) return 1;
    browser.Touch(412 / 2.0, 915 * 0.46);  // the main button
    std::this_thread::sleep_for(6s);        // the episode loads (its packages over loopback)
    std::vector<double> frames;
    for (int i = 0; i < 12; ++i) {
        browser.Touch(206, 915 * (1 - 600.0 / 1920));
        std::this_thread::sleep_for(300ms);
        browser.Swipe(206, 700, 206, 300, 12);
        browser.Swipe(206, 300, 206, 700, 12);
        frames.push_back(browser.Eval("Module._morvane_frame_ms()").get<double>());
    }
    std::printf("frame while the episode scrolls, web:         %.3f ms (median of %zu samples,"
                " each the median of 120 frames)\n",
                Median(frames), frames.size());

    // The desktop's frame of the episode screen scrolling, in the same run (bench_episode_frame at
    // N = 50): drawn by the software renderer, and without drawing.
    const fs::path figures = dir.path() / "episode_frame.json";
    testing_support::RunCommand((kRoot / "build/release/bin/bench_episode_frame").string() +
                                " --benchmark_filter=/50/ --benchmark_out=" + figures.string() +
                                " --benchmark_out_format=json > /dev/null 2>&1");
    std::ifstream in(figures);
    const auto report = nlohmann::json::parse(in, nullptr, false);
    for (const auto& b : report.is_object() ? report["benchmarks"] : nlohmann::json::array()) {
        if (b.value("aggregate_name", "") != "median") continue;  // of its repetitions
        const bool drawn = b.value("run_name", "").rfind("BM_EpisodeFrame/", 0) == 0;
        std::printf("frame while the episode scrolls, desktop:     %.4f ms (bench_episode_frame"
                    " N = 50, %s)\n",
                    b.value("real_time", 0.0) / 1000, drawn ? "software renderer" : "not drawn");
    }
    return 0;
}
