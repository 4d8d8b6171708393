// Save and load of a large profile and series, next to bare zlib raw deflate and inflate of
// the same serialized bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include <zlib.h>

#include "catalogue/save_format.hpp"
#include "catalogue/serie.hpp"
#include "catalogue/user.hpp"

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

template <typename Record>
void Save(benchmark::State& state, const Record& r) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string file;
        SaveFormat::Compress(SaveFormat::Serialize(r), file);
        bytes = file.size();
        benchmark::DoNotOptimize(file);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

template <typename Record>
void Deflate(benchmark::State& state, const Record& r) {
    const std::string stream = SaveFormat::Serialize(r);
    for (auto _ : state) benchmark::DoNotOptimize(BareDeflate(stream));
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

template <typename Record>
void Load(benchmark::State& state, const Record& r) {
    std::string file;
    SaveFormat::Compress(SaveFormat::Serialize(r), file);
    for (auto _ : state) {
        Record back;
        if (!SaveFormat::Load(file, back)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back);
    }
}

template <typename Record>
void Inflate(benchmark::State& state, const Record& r) {
    const std::string stream = SaveFormat::Serialize(r);
    const std::string file = BareDeflate(stream);
    for (auto _ : state) {
        // Allocated in the loop, as a load must allocate its buffer too.
        std::string out(stream.size(), '\0');
        benchmark::DoNotOptimize(BareInflate(file, out));
    }
}

// Floors for a load: reading the stream without inflating it, and a plain deep copy of the
// records (what building them in memory costs at least).
void BM_SeriesDeserialize(benchmark::State& state) {
    const std::string stream = SaveFormat::Serialize(Series());
    for (auto _ : state) {
        Serie back;
        SaveFormat::Deserialize(stream, back);
        benchmark::DoNotOptimize(back);
    }
}
void BM_SeriesDecompress(benchmark::State& state) {
    std::string file;
    SaveFormat::Compress(SaveFormat::Serialize(Series()), file);
    for (auto _ : state) {
        std::string stream;
        SaveFormat::Decompress(file, stream);
        benchmark::DoNotOptimize(stream);
    }
}
void BM_SeriesDeepCopy(benchmark::State& state) {
    for (auto _ : state) {
        Serie copy = Series();
        benchmark::DoNotOptimize(copy);
    }
}

void BM_ProfileSave(benchmark::State& s) {
    Save(s, Profile());
}
void BM_ProfileDeflateAlone(benchmark::State& s) {
    Deflate(s, Profile());
}
void BM_ProfileLoad(benchmark::State& s) {
    Load(s, Profile());
}
void BM_ProfileInflateAlone(benchmark::State& s) {
    Inflate(s, Profile());
}
void BM_SeriesSave(benchmark::State& s) {
    Save(s, Series());
}
void BM_SeriesDeflateAlone(benchmark::State& s) {
    Deflate(s, Series());
}
void BM_SeriesLoad(benchmark::State& s) {
    Load(s, Series());
}
void BM_SeriesInflateAlone(benchmark::State& s) {
    Inflate(s, Series());
}

}  // namespace

BENCHMARK(BM_ProfileSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileDeflateAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileInflateAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeriesDeflateAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeriesLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeriesInflateAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_SeriesDeserialize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeriesDecompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeriesDeepCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
