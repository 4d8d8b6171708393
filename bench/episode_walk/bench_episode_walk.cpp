// The passage walk over a generated stretch of N passages (each a background, two characters and
// one 300-character bubble) on the real episode screen: per passage at N = 10 000 over per
// passage at N = 100, and the walk over the sum of its parts (the same template copies, pictures
// and preferred text sizes asked without the walk) in the same run.
//
// Then the whole reader from outside, against a peer story engine (inkjs 2.4.0 on node, from
// npm into build/inkjs) playing the twin story of bench/common/twin_story.hpp: the reader
// opening the script of N knots with --episode-script and walking it to its end, over node
// loading the compiled story and continuing it to its end, in paired runs; and the reader's
// start to its first slot at N = 1. Skipped, with the reason, where node or npm is missing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "common/episode_screen.hpp"
#include "common/median_reporter.hpp"
#include "common/process.hpp"
#include "common/twin_story.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_file.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/episode_screen.hpp"
#include "slots/slot_builder.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/screen_ids.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

// Appended: `"p" + std::to_string(i)` trips GCC 12's false -Wrestrict when inlined.
std::string PassageId(int i) {
    std::string id = "p";
    id += std::to_string(i);
    return id;
}

// The number at the front makes each text different, and the final cut makes each one exactly 300
// characters whatever the length of i. For i = 0 the prefix has 11 characters and the filler 61,
// so five rounds reach 316 and the resize drops the last 16.
std::string Text300(int i) {
    std::string s = "Passage " + std::to_string(i) + ": ";
    const std::string words = "the ferry crosses the grey water while the gulls wheel above ";
    while (s.size() < 300) s += words;
    s.resize(300);
    return s;
}

// The episode screen with the demo's pictures, and an episode of `n` passages in a row.
struct Screen : bench_support::EpisodeScreen {
    // Fills the global Variables and no member of the screen, which is why it can be static. It
    // has to run before ShowSlot("p0"), since that names a passage made here. It expects n of at
    // least 1: with 0 there would be no p0 for idFirstPassage to name.
    static void Episode(int n) {
        Variables::idCurrentSerie = std::string("1");
        Variables::idCurrentSeason = std::string("1");
        Variables::idCurrentEpisode = std::string("1");
        // A new Serie replaces the one left by an earlier benchmark run, so the 10 000 passages of
        // one size do not linger in the next.
        Variables::currentSerie = std::make_unique<Serie>("1");
        auto& e = Variables::currentSerie->D_Episode.try_emplace("1", "1", "1").first->second;
        for (int i = 0; i < n; ++i) {
            Passage& p = e.D_Passage.try_emplace(PassageId(i)).first->second;
            p.type = Variables::PassageType::Narration;
            p.id = PassageId(i);
            // Links the passages into one chain that ends on the dead end added after the loop:
            // with n = 3, p0 leads to p1, p1 to p2 and p2 to "end".
            p.idNext = i + 1 < n ? PassageId(i + 1) : "end";
            p.slotHeight = 960;
            p.scale = {1, 1, 1};
            p.background = Background("harbour_dusk", {0, 0, 0}, {4, 4, 0});
            p.L_Entities = {Entity("maelle", "maelle", {-250, 0, 0}, {}, {5, 5, 0}, 1),
                            Entity("yannick", "yannick", {250, 0, 0}, {}, {5, 5, 0}, 1)};
            p.L_Textes = {std::make_shared<Quorvel::Text>(
                "bubble", Text300(i), Variables::TextVerticalAlign::Top, Margin(40, 40, 30, 30),
                Padding(20, 20, 30, 30), "")};
        }
        Passage& end = e.D_Passage.try_emplace("end").first->second;
        end.type = Variables::PassageType::DeadEnd;
        end.id = "end";
        end.slotHeight = 960;
        e.idFirstPassage = "p0";
    }
    // Puts the screen back to its starting state between iterations: the column is emptied, then
    // the destroyed elements are collected, and both flags are set to true again. Without it the
    // slots of each iteration would pile up on those of the one before. Both benchmarks call it
    // with the clock stopped, so the cost of tearing down is in neither figure.
    void Clear() {
        manager->parent_MovingPanel->DestroyChildren();
        platform::CollectDestroyedElements();
        manager->needToCenter = true;
        manager->RemoveLoading = true;
    }
};

void BM_Walk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Screen screen;
    Screen::Episode(n);
    for (auto _ : state) {
        screen.manager->ShowSlot("p0");
        state.PauseTiming();
        screen.Clear();
        state.ResumeTiming();
    }
    // RatioReporter hands this same counter name to its base class, so a rename here has to be
    // made there and in BM_Parts too.
    state.counters["passages"] = n;
}

// The builder's platform work for the same passages, without the walk: copies of the same
// templates, the same pictures and names, the same preferred sizes and texts.
void BM_Parts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Screen screen;
    // Both references stay good through all iterations, because Clear destroys the children of the
    // panel and not the panel itself.
    platform::Screen& s = *screen.screens->current();
    platform::Element& column = *screen.manager->parent_MovingPanel;
    auto* builder = dynamic_cast<SlotBuilder*>(screen.manager->slotBuilders.get());
    // The pictures are looked up once, ahead of the timed loop, so the parts figure contains the
    // cost of using them but not of finding them.
    const auto background = builder->FindPicture("harbour_dusk");
    const auto maelle = builder->FindPicture("maelle");
    const auto yannick = builder->FindPicture("yannick");
    const auto bubblePicture = builder->FindPicture("bubble");
    // Built before the clock starts, just as Screen::Episode prepares the texts of the walk
    // outside its timed loop.
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i) texts.push_back(Text300(i));
    // Makes the same calls for each picture with one fixed scale and position, so the background
    // and both characters land on the same spot. Only the cost of the calls counts here, not the
    // look of the slot.
    auto picture = [](platform::Element& e, const platform::PicturePtr& p,
                      const std::string& name) {
        e.SetName(name);
        e.GetInChildren<platform::Image>(true)->picture = p;
        e.SetSize({static_cast<float>(p->width), static_cast<float>(p->height)});
        e.SetLocalScale({5, 5, 0});
        e.SetAnchoredPosition({250, 0});
    };
    for (auto _ : state) {
        platform::Instantiate(*s.Template("template_EmptySlot"), column).SetName("emptySlotStart");
        for (int i = 0; i < n; ++i) {
            const std::string id = PassageId(i);
            platform::Element& slot = platform::Instantiate(*s.Template("template_Slot"), column);
            slot.SetName("Slot_" + id);
            // Keeps the width that came with the template and sets only the height, to the 960
            // that Screen::Episode gives its passages as slotHeight.
            slot.SetSize({slot.Size().x, 960});
            platform::Element& content = *slot.Child(0);
            content.SetLocalScale({1, 1, 1});
            picture(platform::Instantiate(*s.Template("template_Background"), content), background,
                    "background - " + id);
            picture(platform::Instantiate(*s.Template("template_Entity"), content), maelle,
                    "maelle - " + id);
            picture(platform::Instantiate(*s.Template("template_Entity"), content), yannick,
                    "yannick - " + id);
            platform::Element& bubble = platform::Instantiate(*s.Template("template_Label"), slot);
            bubble.Get<platform::Image>()->picture = bubblePicture;
            platform::Label* label = bubble.Child(0)->GetInChildren<platform::Label>(true);
            // The height is not used afterwards, so DoNotOptimize keeps the compiler from treating
            // the measurement as dead work. The size is asked at a width of 1024 - 60 = 964.
            benchmark::DoNotOptimize(label->PreferredSize(texts[i], 1024 - 60).height);
            bubble.SetAnchoredPosition({0, 0});
            bubble.SetSizeDelta({-60, -80});
            bubble.Child(0)->SetAnchoredPosition({0, 0});
            bubble.Child(0)->SetSizeDelta({-60, -40});
            label->SetText(texts[i]);
        }
        // A bare slot stands for the "end" passage, which has neither pictures nor text.
        platform::Instantiate(*s.Template("template_Slot"), column).SetName("Slot_end");
        platform::Instantiate(*s.Template("template_EmptySlot"), column).SetName("emptySlotEnd");
        state.PauseTiming();
        screen.Clear();
        state.ResumeTiming();
    }
    state.counters["passages"] = n;
}

// Finalize looks the results up by benchmark name and argument, so a change to either in these
// registrations has to be made there as well.
BENCHMARK(BM_Walk)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Parts)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Per passage at N = 10 000 over N = 100, and the walk over its parts at N = 10 000 (CPU time:
// the machine is shared).
class RatioReporter : public bench::MedianReporter {
public:
    RatioReporter() : MedianReporter("passages") {}
    // Prints the usual closing output first and the ratios below it. Each ratio needs both of its
    // figures above zero, which also keeps the divisions valid. The benchmarks report
    // milliseconds, hence the factor 1000: 0.0042 prints as 4.20 us. A missed target only prints
    // OVER and does not change the exit status.
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double walk100 = PerUnit("BM_Walk", 100, true);
        const double walk = PerUnit("BM_Walk", 10000, true);
        const double parts100 = PerUnit("BM_Parts", 100, true);
        const double parts = PerUnit("BM_Parts", 10000, true);
        if (walk100 > 0 && walk > 0) {
            // Near 1 when the cost of a passage does not depend on the length of the episode. If
            // it grew in step with N, the ratio would head towards 10000 / 100 = 100.
            const double r = walk / walk100;
            std::printf(
                "walk per passage: N=10000 %.2f us / N=100 %.2f us = %.3f (target <= 1.1) %s\n",
                walk * 1000, walk100 * 1000, r, r <= 1.1 ? "ok" : "OVER");
        }
        if (walk > 0 && parts > 0) {
            const double r = walk / parts;
            std::printf("walk / parts at N=10000: %.2f us / %.2f us = %.3f (target <= 1.3) %s\n",
                        walk * 1000, parts * 1000, r, r <= 1.3 ? "ok" : "OVER");
        }
        if (parts100 > 0 && parts > 0) {
            std::printf("parts per passage: N=10000 / N=100 = %.3f\n", parts / parts100);
        }
    }
};

namespace fs = std::filesystem;

// Binary mode writes the text byte for byte. The result is false when the file could not be
// opened.
bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// The reader and its peer as whole processes: paired runs, medians, each figure beside its
// reference.
class WholeProcess {
public:
    explicit WholeProcess(fs::path reader) : reader_(std::move(reader)) {}

    // Writes and compiles the stories of all sizes before the first timed run, so none of that
    // work falls between measurements. A missing peer still leaves the reader timed alone, while a
    // failed compilation ends the comparison for every size.
    void Run(int pairs) {
        std::printf("\n-- whole process against inkjs %s (paired runs, medians of %d)\n", kInkjs,
                    pairs);
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // has chosen.
        char pattern[] = "/tmp/morvane-bench-walk-XXXXXX";
        if (!mkdtemp(pattern)) return Skip("no temporary folder");
        dir_ = pattern;
        const bool peer = PreparePeer();
        // The sizes must match those of the Compare loop below, which opens the files by the same
        // names.
        for (int n : {1, 1000, 10000}) {
            const fs::path script = dir_ / ("twin" + std::to_string(n) + ".xml");
            WriteText(script, bench_support::TwinScript(n));
            if (peer) {
                const fs::path ink = dir_ / ("twin" + std::to_string(n) + ".ink");
                const fs::path json = dir_ / ("twin" + std::to_string(n) + ".json");
                WriteText(ink, bench_support::TwinInk(n));
                const auto compiled = bench_support::RunProcess(
                    {"node", Runner(), inkjs_.string(), "compile", ink.string(), json.string()});
                if (!compiled.ok) {
                    Skip("the ink compiler failed: " + compiled.stderrTail);
                    return Clean();
                }
            }
        }
        for (int n : {1, 1000, 10000}) Compare(n, pairs, peer);
        Clean();
    }

private:
    // Used in the heading, in the check of the installed copy and in the npm request, so changing
    // it here makes the next run install the new version.
    static constexpr const char* kInkjs = "2.4.0";

    void Skip(const std::string& why) { std::printf("whole process: skipped: %s\n", why.c_str()); }
    void Clean() {
        // The error_code overload keeps a folder that cannot be removed from throwing and ending
        // the program.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string Runner() {
        return (fs::path(MORVANE_SOURCE_DIR) / "bench/episode_walk/ink_twin.js").string();
    }

    // inkjs into build/inkjs once; false (and why) where node or npm is missing.
    bool PreparePeer() {
        // Set before any early return. The compile step in Run and each Peer call pass this path
        // to the node script.
        inkjs_ = fs::path(MORVANE_SOURCE_DIR) / "build" / "inkjs";
        if (!bench_support::OnPath("node")) {
            Skip("node is not installed: the reader is timed alone");
            return false;
        }
        const fs::path installed = inkjs_ / "node_modules" / "inkjs" / "package.json";
        // A missing file reads as an empty text, so the search below fails and leads to an
        // installation, the same as a different version does. npm is therefore needed only when
        // the wanted version is not already in place.
        std::ifstream in(installed);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find(std::string("\"version\": \"") + kInkjs + "\"") == std::string::npos) {
            if (!bench_support::OnPath("npm")) {
                Skip("npm is not installed: the reader is timed alone");
                return false;
            }
            const auto install = bench_support::RunProcess(
                {"npm", "install", "--prefix", inkjs_.string(), "--no-audit", "--no-fund",
                 "--no-save", std::string("inkjs@") + kInkjs});
            if (!install.ok) {
                Skip("npm could not install inkjs: " + install.stderrTail);
                return false;
            }
        }
        return true;
    }

    // Needs the script that Run wrote for this n. The last argument is the marker text whose time
    // comes back as markerSeconds, which Compare reports as the first slot.
    bench_support::ProcessRun Reader(int n) {
        const fs::path data = dir_ / "data";
        std::error_code ec;
        fs::remove_all(data, ec);  // a first reading every time
        const fs::path package =
            fs::path(MORVANE_SOURCE_DIR) / "content/demo/series/1/packages/common.pkg";
        const fs::path steps = dir_ / "steps.txt";
        // Written on the first run only and shared by the later runs of every size.
        if (!fs::exists(steps)) WriteText(steps, "frames 1\n");
        return bench_support::RunProcess(
            {reader_.string(), "--headless", "--size", "1080x1920", "--data-dir", data.string(),
             "--episode-script", (dir_ / ("twin" + std::to_string(n) + ".xml")).string(),
             "--package", package.string(), "--input", steps.string()},
            "Slot id : ");
    }
    bench_support::ProcessRun Peer(int n) {
        return bench_support::RunProcess({"node", Runner(), inkjs_.string(), "run",
                                          (dir_ / ("twin" + std::to_string(n) + ".json")).string()});
    }

    // Runs the reader and the peer in turn, so a slow change in the load of the machine touches
    // both series alike. Any failed run drops the figures of this size and leaves the other sizes
    // to go on.
    void Compare(int n, int pairs, bool peer) {
        std::vector<double> reader, firstSlot, other;
        for (int i = 0; i < pairs; ++i) {
            const auto r = Reader(n);
            // A run without the marker counts as failed even if the process ended well, because
            // its time is read from the optional just below.
            if (!r.ok || !r.markerSeconds) {
                std::printf("whole process N=%d: the reader failed: %s\n", n, r.stderrTail.c_str());
                return;
            }
            reader.push_back(r.seconds);
            firstSlot.push_back(*r.markerSeconds);
            if (!peer) continue;
            const auto p = Peer(n);
            if (!p.ok) {
                std::printf("whole process N=%d: inkjs failed: %s\n", n, p.stderrTail.c_str());
                return;
            }
            other.push_back(p.seconds);
        }
        // The ratio printed later is one median over the other, not the median of the ratios of
        // each pair.
        const double r = bench_support::Median(reader), f = bench_support::Median(firstSlot);
        // N = 1 is judged on the time to the first slot, in seconds, so 0.050 is the 50 ms target.
        // The larger sizes print that time for information only.
        if (n == 1) {
            std::printf("whole process N=1: start to first slot %.1f ms (target <= 50) %s; to exit "
                        "%.1f ms",
                        f * 1000, f <= 0.050 ? "ok" : "OVER", r * 1000);
        } else {
            std::printf("whole process N=%d: reader %.1f ms (first slot %.1f ms)", n, r * 1000,
                        f * 1000);
        }
        if (peer) {
            const double o = bench_support::Median(other);
            // With medians of 0.120 s and 0.600 s this prints 0.200, which at N = 10000 is within
            // the target. At the smaller sizes the ratio has no verdict.
            std::printf(" / inkjs %.1f ms = %.3f", o * 1000, r / o);
            if (n == 10000) std::printf(" (target <= 0.25) %s", r / o <= 0.25 ? "ok" : "OVER");
        }
        std::printf("\n");
    }

    fs::path reader_, dir_, inkjs_;
};

}  // namespace

int main(int argc, char** argv) {
    // --whole_process_pairs=0 leaves the whole-process comparison out.
    int pairs = 7;
    // Collects the arguments meant for Google Benchmark, program name included and in their order,
    // leaving out the switch handled here. The entries still point into argv.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--whole_process_pairs=", 0) == 0) {
            // For --whole_process_pairs=3 the '=' is at index 21, so the number is read from index
            // 22. Text that is not a number gives 0, which leaves the comparison out.
            pairs = std::atoi(a.c_str() + a.find('=') + 1);
        } else {
            args.push_back(argv[i]);
        }
    }
    argc = static_cast<int>(args.size());
    benchmark::Initialize(&argc, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (pairs > 0) {
        // The link leads to the running benchmark itself, so the reader is looked up in the same
        // folder whatever the working directory. This starts only after the benchmarks in this
        // process are done, so the two do not compete for the processor.
        WholeProcess(fs::read_symlink("/proc/self/exe").parent_path() / "morvane").Run(pairs);
    }
    return 0;
}
