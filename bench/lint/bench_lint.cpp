// Linting the generated 5 MB script against reading it in the same run, and lint time at ten
// times the script against once: a check whose cost grows with the square of the script
// shows at once. And the lint with its story map of a 50 MB script, as `--map` runs it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "common/generated_script.hpp"
#include "lint/script_lint.hpp"
#include "lint/story_map.hpp"
#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/script_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// MORVANE_BENCH_LINT_MB sets the size of the 1x script (default 5).
std::size_t BaseBytes() {
    const char* mb = std::getenv("MORVANE_BENCH_LINT_MB");
    const double v = mb ? std::atof(mb) : 5.0;
    return static_cast<std::size_t>((v > 0 ? v : 5.0) * (1 << 20));
}

double Best(int rounds, const auto& fn) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

void Lint(const std::string& text) {
    const auto report = morvane::tools::Check(text);
    benchmark::DoNotOptimize(report.findings.size());
}

void Read(const std::string& text) {
    morvane::Episode episode("e", "s");
    morvane::ScriptReader reader({});
    benchmark::DoNotOptimize(reader.Read(text, episode));
}

void Parse(const std::string& text) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
}

void BM_LintAgainstReading(benchmark::State& state) {
    const std::string text = bench_support::GenerateScript(BaseBytes());
    double read = 0, lint = 0;
    for (auto _ : state) {
        read = Best(5, [&] { Read(text); });
        lint = Best(5, [&] { Lint(text); });
    }
    state.counters["script_MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["read_ms"] = read * 1e3;
    state.counters["lint_ms"] = lint * 1e3;
    state.counters["lint_vs_read"] = lint / read;  // target <= 2
}

void BM_LintAtTenTimesTheScript(benchmark::State& state) {
    const std::string once = bench_support::GenerateScript(BaseBytes());
    const std::string tenTimes = bench_support::GenerateScript(10 * BaseBytes());
    double small = 1e30, large = 1e30, parseSmall = 1e30, parseLarge = 1e30, readSmall = 1e30,
           readLarge = 1e30;
    for (auto _ : state) {
        // Interleaved, best of each, so both sizes see the same machine.
        for (int round = 0; round < 3; ++round) {
            small = std::min(small, Best(1, [&] { Lint(once); }));
            large = std::min(large, Best(1, [&] { Lint(tenTimes); }));
            parseSmall = std::min(parseSmall, Best(1, [&] { Parse(once); }));
            parseLarge = std::min(parseLarge, Best(1, [&] { Parse(tenTimes); }));
            readSmall = std::min(readSmall, Best(1, [&] { Read(once); }));
            readLarge = std::min(readLarge, Best(1, [&] { Read(tenTimes); }));
        }
    }
    state.counters["lint_1x_ms"] = small * 1e3;
    state.counters["lint_10x_ms"] = large * 1e3;
    state.counters["ratio_10x"] = large / small;  // target <= 11
    // The floor: a bare parse of the same texts grows by this much already.
    state.counters["parse_ratio_10x"] = parseLarge / parseSmall;
    // The script reader alone, which the lint runs first.
    state.counters["read_ratio_10x"] = readLarge / readSmall;
}

// `morvane-lint --map` on a 50 MB script: the check and the story map, which over its size
// limit only says the map is too large (target: the whole within 10 s), beside the check alone.
void BM_LintWithMapOfFiftyMegabytes(benchmark::State& state) {
    const std::string text = bench_support::GenerateScript(50u << 20);
    double lint = 0, map = 0;
    std::string note;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto report = morvane::tools::Check(text);
        const auto t1 = Clock::now();
        std::string svg;
        benchmark::DoNotOptimize(morvane::tools::DrawStoryMap(report, svg, nullptr, &note));
        lint = std::chrono::duration<double>(t1 - t0).count();
        map = std::chrono::duration<double>(Clock::now() - t1).count();
    }
    state.counters["lint_ms"] = lint * 1e3;
    state.counters["map_ms"] = map * 1e3;
    state.counters["total_s"] = lint + map;  // target <= 10
    state.SetLabel(note.substr(0, note.find(':')));
}

}  // namespace

BENCHMARK(BM_LintWithMapOfFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LintAgainstReading)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LintAtTenTimesTheScript)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    platform::Log::SetConsole(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
