// Save and load of a large profile and series, next to bare zlib raw deflate and inflate of
// the same serialized bytes, measured in the same run, with floors of a series load.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <zlib.h>

#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "story/serie.hpp"

using namespace morvane;

namespace {

User MakeProfile() {
    User u("fr");
    SerieInfo s("serie", "Une série", "Description de la série", 2, "https://cdn/banner.png",
                "https://cdn/thumb.png", {"romance", "drame", "mystère"});
    std::optional<std::string> previous;
    for (int si = 0; si < 2; ++si) {
        const std::string sid = "season-" + std::to_string(si);
        SeasonInfo season(sid, si ? std::optional<std::string>("season-0") : std::nullopt, si,
                          "Saison " + std::to_string(si + 1), "Une saison");
        for (int ei = 0; ei < 100; ++ei) {
            const std::string eid = sid + "-episode-" + std::to_string(ei);
            EpisodeInfo e(
                eid, previous, ei, "Épisode " + std::to_string(ei + 1),
                "Ce qui arrive dans cet épisode, en quelques lignes.", "fr",
                "https://cdn/scripts/" + eid + ".xml",
                {"https://cdn/packages/" + eid + "-a.zip", "https://cdn/packages/" + eid + "-b.zip",
                 "https://cdn/packages/common.zip"},
                ei < 30 ? Variables::EpisodeState::Finish : Variables::EpisodeState::Close, "12.4");
            previous = eid;
            season.D_EpisodeInfo.insert_or_assign(eid, e);
        }
        s.D_SeasonInfo.insert_or_assign(sid, season);
    }
    u.D_SerieInfo.insert_or_assign("serie", s);
    return u;
}

// 100 episodes of 500 passages, each with a snapshot of 40 variables (30 global, 10 local).
Serie MakeSeries() {
    Serie serie("serie");
    for (int ei = 0; ei < 100; ++ei) {
        Episode e("episode-" + std::to_string(ei), "season-" + std::to_string(ei / 50));
        e.idFirstPassage = "passage-0";
        e.idCurrentPassage = "passage-250";
        for (int pi = 0; pi < 500; ++pi) {
            Passage p;
            p.type = static_cast<Variables::PassageType>(pi % 10);
            p.id = "passage-" + std::to_string(pi);
            for (int vi = 0; vi < 40; ++vi) {
                const std::string name = "variable_" + std::to_string(vi);
                Var v = vi % 3 == 0   ? Var(name, (pi * 7 + vi) % 50)
                        : vi % 3 == 1 ? Var(name, (pi + vi) % 2 == 0)
                                      : Var(name, std::string(pi % 4 ? "alliée" : "rivale"));
                (vi < 30 ? p.D_Global : p.D_Local).insert_or_assign(name, v);
            }
            e.D_Passage.insert_or_assign(p.id, p);
        }
        e.D_Global_Current = e.D_Passage.at("passage-250").D_Global;
        e.D_Local_Current = e.D_Passage.at("passage-250").D_Local;
        serie.D_Episode.insert_or_assign(e.id, e);
    }
    return serie;
}

const User& Profile() {
    static const User u = MakeProfile();
    return u;
}
const Serie& Series() {
    static const Serie s = MakeSeries();
    return s;
}

// The reference: zlib alone, raw stream, same level, one call over the whole buffer.
std::string BareDeflate(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::size_t BareInflate(const std::string& in, std::string& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    const std::size_t n = z.total_out;
    inflateEnd(&z);
    return n;
}

// The serialized stream and the saved file of a record, made once.
struct Inputs {
    std::string stream, file;
};
template <typename Record>
Inputs Make(const Record& r) {
    Inputs in;
    in.stream = SaveFormat::Serialize(r);
    SaveFormat::Compress(in.stream, in.file);
    return in;
}
const Inputs& ProfileInputs() {
    static const Inputs in = Make(Profile());
    return in;
}
const Inputs& SeriesInputs() {
    static const Inputs in = Make(Series());
    return in;
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Save against raw deflate, then load against raw inflate of the same bytes, interleaved round
// by round so both see the same machine; the best round of each counts. A load here is what the
// reader does: read into a fresh record, which is then dropped. A plain copy of the records
// (then dropped too) is what building them costs at least.
template <typename Record>
void AgainstZlib(benchmark::State& state, const Record& r, const Inputs& in, int rounds) {
    double save = 1e18, deflate = 1e18, load = 1e18, inflate = 1e18, copy = 1e18;
    long loadFaults = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto t0 = Clock::now();
            benchmark::DoNotOptimize(BareDeflate(in.stream));
            auto t1 = Clock::now();
            {
                std::string file;
                SaveFormat::Compress(SaveFormat::Serialize(r), file);
                benchmark::DoNotOptimize(file);
            }
            auto t2 = Clock::now();
            {
                // Allocated here, as a load must allocate what it reads into too.
                std::string out(in.stream.size(), '\0');
                benchmark::DoNotOptimize(BareInflate(in.file, out));
            }
            auto t3 = Clock::now();
            const long faults = MinorFaults();
            {
                Record back;
                if (!SaveFormat::Load(in.file, back)) state.SkipWithError("load failed");
                benchmark::DoNotOptimize(back);
            }
            auto t4 = Clock::now();
            loadFaults = MinorFaults() - faults;
            {
                Record same = r;
                benchmark::DoNotOptimize(same);
            }
            auto t5 = Clock::now();
            deflate = std::min(deflate, Ms(t1 - t0));
            save = std::min(save, Ms(t2 - t1));
            inflate = std::min(inflate, Ms(t3 - t2));
            load = std::min(load, Ms(t4 - t3));
            copy = std::min(copy, Ms(t5 - t4));
        }
    }
    state.counters["save_ms"] = save;
    state.counters["deflate_ms"] = deflate;
    state.counters["save_vs_deflate"] = save / deflate;
    state.counters["load_ms"] = load;
    state.counters["inflate_ms"] = inflate;
    state.counters["load_vs_inflate"] = load / inflate;
    state.counters["load_page_faults"] = static_cast<double>(loadFaults);
    // A floor for any load: building the same records by plain copy, reading nothing.
    state.counters["copy_ms"] = copy;
    state.counters["copy_vs_inflate"] = copy / inflate;
    state.counters["stream_MB"] = static_cast<double>(in.stream.size()) / (1 << 20);
    state.counters["file_MB"] = static_cast<double>(in.file.size()) / (1 << 20);
}

void BM_ProfileAgainstZlib(benchmark::State& state) {
    AgainstZlib(state, Profile(), ProfileInputs(), 200);
}
void BM_SeriesAgainstZlib(benchmark::State& state) {
    AgainstZlib(state, Series(), SeriesInputs(), 3);
}

// Reading the inflated stream given whole, without inflating.
void BM_SeriesDeserialize(benchmark::State& state) {
    const std::string& stream = SeriesInputs().stream;
    for (auto _ : state) {
        Serie back;
        SaveFormat::Deserialize(stream, back);
        benchmark::DoNotOptimize(back);
    }
}

}  // namespace

BENCHMARK(BM_ProfileAgainstZlib)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeriesAgainstZlib)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeriesDeserialize)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
