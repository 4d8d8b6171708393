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

#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/script_reader.hpp"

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

std::string Vec(const char* name, int x, int y) {
    // Appended piece by piece: GCC 12 misreads "<" + std::string(...) as an overlapping copy.
    std::string s = "<";
    s += name;
    s += " x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + ".5\"/>";
    return s;
}
std::string Background(int i) {
    return "<background><image>bg_" + std::to_string(i % 40) + "</image>" +
           Vec("position", 0, i % 7) + Vec("scale", 1, 1) + "</background>";
}
std::string Entity(int i, int k) {
    return "<e><name>char" + std::to_string(k) + "</name><sprite>hero_" + std::to_string(i % 13) +
           "</sprite>" + Vec("position", 100 * k, -50) + "<rotation x=\"0\" y=\"" +
           std::to_string(k * 90) + "\" z=\"5.25\"/>" + Vec("scale", 1, 0) +
           "<opacity>0.9</opacity></e>";
}
std::string Text(int i) {
    return "<t><background>bubble_" + std::to_string(i % 3) +
           "</background><valign>center</valign>"
           "<speaker>Ana</speaker><text>Line " +
           std::to_string(i) +
           ": the rain had not stopped since morning, and the door was still open &amp; "
           "cold.</text>"
           "<margin top=\"20\" bottom=\"20\" left=\"40\" right=\"40\"/>"
           "<padding top=\"10\" bottom=\"10\" left=\"15\" right=\"15\"/></t>";
}
std::string Slot(const std::string& type, const std::string& id, const std::string& next, int i) {
    std::string s = "<passage id=\"" + id + "\" type=\"" + type + "\"><format height=\"900\"/>" +
                    Vec("position", 0, 0) + Vec("scale", 1, 1);
    if (type != "deadend") s += "<next>" + next + "</next>";
    s += Background(i) + "<entities>" + Entity(i, 0) + Entity(i, 1) + "</entities><animations>";
    s += "<a insert=\"\" easeLoops=\"\" value=\"0.5\" path=\"entities,char0,opacity\" "
         "ease=\"InQuad\" easeTime=\"1\" easeLoopType=\"\"/>";
    s += "<a insert=\"1.5\" easeLoops=\"2\" value=\"hero_angry\" path=\"entities,char1,sprite\" "
         "ease=\"Linear\" easeTime=\"0.5\" easeLoopType=\"yoyo\"/>";
    s += "<a insert=\"\" easeLoops=\"-1\" value=\"12\" path=\"background,scale,x\" "
         "ease=\"OutBack\" easeTime=\"2\" easeLoopType=\"restart\"/>";
    s += "</animations><textes>" + Text(i) + Text(i + 1) +
         "</textes><layout>vsplit</layout></passage>\n";
    return s;
}
std::string Option(const std::string& target, int i) {
    return "<o>" + Vec("position", 0, 0) + Vec("scale", 1, 1) +
           "<format height=\"250\"/><entities>" + Entity(i, 2) + "</entities>" + Background(i) +
           "<valign>center</valign>"
           "<margin top=\"10\" bottom=\"10\" left=\"20\" right=\"20\"/><text>Option " +
           std::to_string(i) + "</text><target>" + target + "</target></o>";
}

// Blocks of every kind of passage until the text reaches `bytes`.
std::string GenerateScript(std::size_t bytes) {
    std::string s = "<?xml version=\"1.0\"?>\n<episode>\n<global>";
    for (int v = 0; v < 50; ++v) s += "<v name=\"g" + std::to_string(v) + "\" type=\"integer\"/>";
    s += "<v name=\"met\" type=\"boolean\"/><v name=\"who\" type=\"string\"/></global>\n<local>";
    for (int v = 0; v < 20; ++v) s += "<v name=\"l" + std::to_string(v) + "\" type=\"integer\"/>";
    s += "</local>\n";
    for (int b = 0; s.size() < bytes; ++b) {
        const std::string p = std::string("b").append(std::to_string(b)).append("_");
        const std::string next = std::string("b").append(std::to_string(b + 1)).append("_n");
        s += Slot("narration", p + "n", p + "d", b);
        s += Slot("dialog", p + "d", p + "i", b);
        s += Slot("info", p + "i", p + "v", b);
        s += "<passage id=\"" + p + "v\" type=\"variable\"><next>" + p +
             "c</next><variables>"
             "<u>g1 += 2</u><u>met = true</u><u>who = Ana</u></variables></passage>\n";
        s += "<passage id=\"" + p + "c\" type=\"condition\"><conditions><b><target>" + p +
             "ch</target><expression>g1 &gt;= 2</expression></b><b><target>" + p +
             "j</target></b></conditions></passage>\n";
        s += "<passage id=\"" + p + "ch\" type=\"choice\"><format height=\"1920\"/><choices>" +
             Option(p + "j", b) + Option(p + "a", b) + Option(p + "x", b) +
             "</choices></passage>\n";
        s += "<passage id=\"" + p + "j\" type=\"jump\"><next>" + p + "a</next></passage>\n";
        s +=
            "<passage id=\"" + p + "a\" type=\"achievement\"><next>" + next + "</next></passage>\n";
        s += Slot("deadend", p + "x", "", b);
    }
    s += "<passage id=\"fin\" type=\"end\"/>\n</episode>\n";
    return s;
}

const std::string& Script() {
    static const std::string text = GenerateScript(5u << 20);
    return text;
}

void* PugiAlloc(std::size_t n) {
    return CountedAlloc(n);
}

// The floor of any reader on this DOM: every element, attribute (name and value) and text
// visited once, in document order, building nothing. The first byte of each string is summed
// so that the strings are really touched. The library's own walker is the cheapest way down
// the tree (its loop reads the nodes directly; a loop over the accessors costs about a third
// more).
struct FloorWalker : pugi::xml_tree_walker {
    unsigned sum = 0;
    bool for_each(pugi::xml_node& node) override {
        sum += static_cast<unsigned char>(node.name()[0]);
        sum += static_cast<unsigned char>(node.value()[0]);
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            sum += static_cast<unsigned char>(a.name()[0]);
            sum += static_cast<unsigned char>(a.value()[0]);
        }
        return true;
    }
};

[[gnu::noinline]] unsigned Walk(const pugi::xml_document& doc) {
    FloorWalker walker;
    pugi::xml_node(doc).traverse(walker);
    return walker.sum;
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
