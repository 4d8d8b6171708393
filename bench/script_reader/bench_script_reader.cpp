// Reading a generated ~5 MB episode script, against a bare pugixml parse of the same text in
// the same run, and the memory the model keeps per byte of script.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "common/generated_script.hpp"
#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/script_reader.hpp"
#include "story/xml_records.hpp"

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
// Counting costs time on every allocation, so it runs only in the memory round.
bool counting = false;

void Count(long long delta) {
    const long long now = liveBytes.fetch_add(delta) + delta;
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}
void* CountedAlloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (p && counting) Count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void CountedFree(void* p) {
    if (!p) return;
    if (counting) Count(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
    if (void* p = CountedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedFree(p);
}

namespace {

const std::string& Script() {
    static const std::string text = bench_support::GenerateScript(5u << 20);
    return text;
}

void* PugiAlloc(std::size_t n) {
    return CountedAlloc(n);
}

// The floor of any reader on this DOM: every element, attribute (name and value) and text
// visited once, in document order, building nothing. The first byte of each string is summed
// so that the strings are really touched. The walk reads the node records where they lie, as
// the reader does (a loop over the library's accessors costs several times as much).
[[gnu::noinline]] unsigned Walk(const pugi::xml_document& doc) {
    namespace xml = morvane::xml;
    unsigned sum = 0;
    const xml::Node* root = xml::Of(doc);
    for (const xml::Node* cur = root->firstChild; cur;) {
        sum += static_cast<unsigned char>(xml::Text(cur->name)[0]);
        sum += static_cast<unsigned char>(xml::Text(cur->value)[0]);
        for (const xml::Attribute* a = cur->firstAttribute; a; a = a->nextAttribute) {
            sum += static_cast<unsigned char>(xml::Text(a->name)[0]);
            sum += static_cast<unsigned char>(xml::Text(a->value)[0]);
        }
        if (cur->firstChild) {
            cur = cur->firstChild;
            continue;
        }
        while (cur != root && !cur->nextSibling) cur = cur->parent;
        cur = cur == root ? nullptr : cur->nextSibling;
    }
    return sum;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_BarePugixmlParse(benchmark::State& state) {
    const std::string& text = Script();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ScriptReader(benchmark::State& state) {
    const std::string& text = Script();
    for (auto _ : state) {
        morvane::Episode episode("e", "s");
        morvane::ScriptReader reader({});
        benchmark::DoNotOptimize(reader.Read(text, episode));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Both in the same run, interleaved, best of several: the ratio, and the walk floor over the
// reader's document. Then one counted round for
// the memory the model keeps and the peak while reading. Memory is counted with malloc's usable
// sizes (what the allocator really hands out), pugixml's pages included.
void BM_ReaderAgainstBareParse(benchmark::State& state) {
    const std::string& text = Script();
    double bestBare = 1e9, bestReader = 1e9, bestLoad = 1e9, bestWalk = 1e9;
    long long modelBytes = 0, readPeak = 0;
    std::size_t passages = 0;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            auto t0 = Clock::now();
            {
                pugi::xml_document doc;
                benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
            }
            auto t1 = Clock::now();
            morvane::Episode episode("e", "s");
            Clock::time_point tl;
            {
                morvane::ScriptReader reader({});
                benchmark::DoNotOptimize(reader.Load(text));
                tl = Clock::now();
                benchmark::DoNotOptimize(reader.ReadLoaded(episode));
            }
            auto t2 = Clock::now();
            passages = episode.D_Passage.size();
            bestBare = std::min(bestBare, Seconds(t1 - t0));
            bestReader = std::min(bestReader, Seconds(t2 - t1));
            bestLoad = std::min(bestLoad, Seconds(tl - t1));
            // The walk runs over the document as the reader parses it (its flags).
            morvane::ScriptReader walked({});
            benchmark::DoNotOptimize(walked.Load(text));
            auto t3 = Clock::now();
            benchmark::DoNotOptimize(Walk(walked.document()));
            bestWalk = std::min(bestWalk, Seconds(Clock::now() - t3));
        }
        counting = true;
        {
            const long long before = liveBytes.load();
            peakBytes = before;
            morvane::Episode episode("e", "s");
            {
                morvane::ScriptReader reader({});
                benchmark::DoNotOptimize(reader.Read(text, episode));
            }
            readPeak = peakBytes.load() - before;
            modelBytes = liveBytes.load() - before;
        }
        counting = false;
    }
    const double size = static_cast<double>(text.size());
    state.counters["script_MB"] = size / (1 << 20);
    state.counters["passages"] = static_cast<double>(passages);
    state.counters["bare_parse_ms"] = bestBare * 1e3;
    state.counters["reader_ms"] = bestReader * 1e3;
    state.counters["reader_parse_ms"] = bestLoad * 1e3;
    state.counters["reader_vs_parse"] = bestReader / bestBare;
    state.counters["walk_ms"] = bestWalk * 1e3;
    state.counters["walk_vs_parse"] = bestWalk / bestBare;
    state.counters["model_MB"] = static_cast<double>(modelBytes) / (1 << 20);
    state.counters["model_vs_script"] = static_cast<double>(modelBytes) / size;
    state.counters["read_peak_vs_script"] = static_cast<double>(readPeak) / size;
}

}  // namespace

BENCHMARK(BM_BarePugixmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderAgainstBareParse)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    platform::Log::SetConsole(false);
    pugi::set_memory_management_functions(PugiAlloc, CountedFree);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
