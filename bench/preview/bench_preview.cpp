// From a saved change of a 1 MB script to its column built on the reader's preview screen
// (morvane-preview and the reader in one process, talking over loopback), next to reading and
// walking the same script in the reader directly, in the same run, and each step of the path on
// its own: the tool's check before it pushes (the faults that keep a script from the readers),
// the message written and read; the rest of the linter runs after the push.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "common/generated_script.hpp"
#include "lint/script_lint.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "preview_tool.hpp"
#include "session/episode_screen.hpp"
#include "session/manager_socket.hpp"
#include "session/preview_message.hpp"
#include "session/preview_screen.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/screen_ids.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The generated script, its last block linked to the ending so that the tool sends it.
std::string Script() {
    std::string s = bench_support::GenerateScript(1u << 20);
    const std::string last = "<passage id=\"fin\"";
    int blocks = 0;
    while (s.find("id=\"b" + std::to_string(blocks) + "_n\"") != std::string::npos) ++blocks;
    const std::string missing = ">b" + std::to_string(blocks) + "_n<";
    for (auto at = s.find(missing); at != std::string::npos; at = s.find(missing, at)) {
        s.replace(at, missing.size(), ">fin<");
    }
    return s;
}

struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

void BM_SaveToColumnAgainstReadAndWalk(benchmark::State& state) {
    platform::Log::SetConsole(false);
    const std::string script = Script();
    const fs::path dir =
        fs::temp_directory_path() / ("bench-preview-" + std::to_string(::getpid()));
    fs::create_directories(dir / "pictures");
    const fs::path file = dir / "script.xml";
    platform::WriteFileAtomic(file, script);

    // The author's side on a thread of its own, as a separate process would be.
    boost::asio::io_context io;
    NullBuffer nothing;
    std::ostream quiet(&nothing);
    morvane::tools::ToolOptions options;
    options.script = file;
    options.pictures = dir / "pictures";
    options.socketPort = options.httpPort = options.pagePort = 0;
    options.drawMap = false;  // drawn after the push, off the measured path
    morvane::tools::PreviewTool tool(io, options, quiet);
    std::string error;
    if (!tool.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto work = boost::asio::make_work_guard(io);
    std::thread toolThread([&] { io.run(); });

    // The reader's preview screen.
    platform::Settings::Get().resDir = MORVANE_SOURCE_DIR "/res";
    platform::Settings::Get().previewSocketPort = tool.SocketPort();
    morvane::RegisterEpisodeScreen();
    morvane::RegisterPreview();
    platform::Stage stage(1080, 1920);
    platform::Screens screens(stage);
    screens.Register(morvane::ScreenIds::kPreview,
                     platform::Settings::Get().ResDir() / "layouts" / "wip_socket.json");
    platform::LogCapture log;
    auto frame = [] { platform::Loop::Main().Frame(1.0 / 60); };
    auto until = [&](auto done) {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!done() && Clock::now() < end) frame();
        return done();
    };
    // Whether a focus line came after the first `from` lines. Only the new lines are looked at:
    // the log holds every pushed message's first 64 KiB, and scanning it all each frame would
    // be measured with the path.
    auto focusedAfter = [&](std::size_t from) {
        const auto& lines = log.Lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].text.compare(0, 16, "Focus to slot : ") == 0) return true;
        }
        return false;
    };
    auto load = screens.Load(morvane::ScreenIds::kPreview);
    until([&] { return load->done; });
    if (!until([&] { return focusedAfter(0); })) {
        state.SkipWithError("the first script did not arrive");
    }

    double bestPath = 1e9, bestRead = 1e9, bestCheck = 1e9, bestRest = 1e9, bestMessage = 1e9,
           bestParse = 1e9, bestFile = 1e9, bestScriptRead = 1e9, bestWalk = 1e9;
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 9; ++i, ++round) {
            // An edit in the middle of the script, alternating, so that every save differs.
            std::string edited = script;
            const auto at = edited.find("b60_d\"");
            edited.replace(edited.find("type=\"dialog\"", at), 13,
                           round % 2 ? "type=\"dialog\"" : "type=\"info\"  ");
            const std::size_t seen = log.Lines().size();
            // The change is the rename into place at the end of the save (what inotify reports).
            platform::WriteFileAtomic(file, edited);
            const auto t0 = Clock::now();
            if (!until([&] { return focusedAfter(seen); })) {
                state.SkipWithError("a saved edit did not arrive");
                break;
            }
            bestPath = std::min(bestPath, Seconds(Clock::now() - t0));

            // The reader alone: read the same text into the same record, walk from the start.
            morvane::Manager_Episode& episode = *morvane::Manager_Episode::instance();
            const auto t1 = Clock::now();
            episode.CurrentEpisode()->D_Passage.clear();
            benchmark::DoNotOptimize(episode.ReadScript(edited));
            const auto t1Read = Clock::now();
            episode.ShowSlot(episode.CurrentEpisode()->idFirstPassage.value_or(""));
            const auto t1Walk = Clock::now();
            bestRead = std::min(bestRead, Seconds(t1Walk - t1));
            bestScriptRead = std::min(bestScriptRead, Seconds(t1Read - t1));
            bestWalk = std::min(bestWalk, Seconds(t1Walk - t1Read));

            // The steps of the path on their own: the tool's file read and its check before it
            // pushes, the message written (beside the check), and read by the reader; and the
            // rest of the linter, after the push.
            const auto t2 = Clock::now();
            benchmark::DoNotOptimize(platform::ReadFile(file));
            const auto t2File = Clock::now();
            auto report = morvane::tools::CheckForReaders(edited);
            const auto t3 = Clock::now();
            morvane::tools::CheckRest(report);
            const auto t4 = Clock::now();
            const std::string message = morvane::tools::ScriptMessage(edited, "b60_d");
            const auto t5 = Clock::now();
            benchmark::DoNotOptimize(morvane::PreviewMessage::Parse(message, nullptr));
            const auto t6 = Clock::now();
            bestFile = std::min(bestFile, Seconds(t2File - t2));
            bestCheck = std::min(bestCheck, Seconds(t3 - t2File));
            bestRest = std::min(bestRest, Seconds(t4 - t3));
            bestMessage = std::min(bestMessage, Seconds(t5 - t4));
            bestParse = std::min(bestParse, Seconds(t6 - t5));
        }
    }
    // The message is written beside the check: the longer of the two is on the path.
    const double beforePush = bestFile + std::max(bestCheck, bestMessage);
    const double steps = beforePush + bestParse + bestRead;
    state.counters["script_MB"] = static_cast<double>(script.size()) / (1 << 20);
    state.counters["save_to_column_ms"] = bestPath * 1e3;
    state.counters["read_walk_ms"] = bestRead * 1e3;
    state.counters["ratio"] = bestPath / bestRead;
    state.counters["file_read_ms"] = bestFile * 1e3;
    state.counters["check_ms"] = bestCheck * 1e3;
    state.counters["lint_rest_ms"] = bestRest * 1e3;
    state.counters["message_ms"] = bestMessage * 1e3;
    state.counters["parse_ms"] = bestParse * 1e3;
    state.counters["script_read_ms"] = bestScriptRead * 1e3;
    state.counters["walk_ms"] = bestWalk * 1e3;
    // Each step's share of the path; what is left is the file watch, the socket (the send) and
    // the reader's frames around the column.
    state.counters["share_file_read"] = bestFile / bestPath;
    state.counters["share_check"] = bestCheck / bestPath;
    state.counters["share_message"] = bestMessage / bestPath;  // beside the check
    state.counters["share_parse"] = bestParse / bestPath;
    state.counters["share_script_read"] = bestScriptRead / bestPath;
    state.counters["share_walk"] = bestWalk / bestPath;
    state.counters["share_rest"] = 1 - steps / bestPath;
    // What the path cannot do without: the file read, the check (or the message beside it),
    // the message read, the reader's own work.
    state.counters["floor_ratio"] = steps / bestRead;

    tool.Stop();
    work.reset();
    io.stop();
    toolThread.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_SaveToColumnAgainstReadAndWalk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
