// Opening an episode of four 8 MB packages from morvane-server on loopback, from the episode
// screen's creation until its loading panel lifts, through the real screen, API client and
// reader. References in the same run: curl --parallel fetching the same four packages plus the
// script reader reading the same script; and the second opening, from the response cache, over
// the first. Through a lossy proxy (150 ms each way, a connection cut mid-body), the first opening
// over curl through the same proxy; and an opening from kept bodies with no server over reading
// the same cache files from disk. Then the same first opening from outside: the reader's whole
// process (--open-episode on a fresh data directory, until its loading bar is full) over curl
// fetching the catalogue, the script and the packages to files and sync flushing them, in
// paired runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/episode_info.hpp"
#include "catalogue/manager_request.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "common/lossy_proxy.hpp"
#include "common/process.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_cache.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/http_response.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/episode_loading.hpp"
#include "session/episode_screen.hpp"
#include "session/open_episode.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/screen_ids.hpp"
#include "story/script_reader.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

// POSIX leaves this declaration to the program; Spawn passes it on so that children inherit the
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The package list inside series.json is written out as p0 to p3, so a change here needs the same
// change there.
constexpr int kPackages = 4;
constexpr std::size_t kPackageBytes = 8 * 1024 * 1024;
const fs::path kSource = MORVANE_SOURCE_DIR;
const fs::path kBin = MORVANE_BIN_DIR;

// Its standard error (the server's request lines) goes nowhere.
int Spawn(const std::vector<std::string>& args, pid_t* pid, int outFd = -1) {
    // The pointers borrow the strings in args, which outlive the spawn call; the array must end
    // with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With outFd given, the child's standard output goes to that descriptor; with -1 it shares the
    // parent's.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A name without a slash, such as curl, is looked up in PATH. Failure comes back as a nonzero
    // error number, and on success the caller has to reap the child.
    const int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Gives the exit code of a child that ended by itself, and -1 when it could not be started or a
// signal ended it, so zero alone means success.
int RunToEnd(const std::vector<std::string>& args) {
    pid_t pid = 0;
    if (Spawn(args, &pid) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A content folder of one episode with four packages of incompressible pictures, served by
// morvane-server on an ephemeral loopback port.
struct Content {
    // The name is fixed, so the constructor empties the folder first and leftovers of an
    // interrupted run stay out of this one.
    fs::path root = fs::temp_directory_path() / "morvane-bench-episode-open";
    std::string script;
    std::vector<std::string> packageUrls;
    std::string base;
    pid_t server = -1;

    // Order matters: the packages, script and catalogue are written first, then the server starts
    // on them, and the package addresses are formed last because they need the port it reports.
    Content() {
        fs::remove_all(root);
        const fs::path serie = root / "content/series/9";
        fs::create_directories(serie / "packages");
        fs::create_directories(serie / "scripts/1");
        // The fixed seed gives the same picture bytes on each run.
        std::mt19937 random(7);
        for (int k = 0; k < kPackages; ++k) {
            const fs::path pictures = root / ("art" + std::to_string(k));
            fs::create_directories(pictures);
            std::string bytes(kPackageBytes, '\0');
            for (auto& b : bytes) b = static_cast<char>(random());
            std::ofstream(pictures / ("noise" + std::to_string(k) + ".png"), std::ios::binary)
                << bytes;
            RunToEnd({(kBin / "morvane-pack").string(), pictures.string(),
                      (serie / "packages" / ("p" + std::to_string(k) + ".pkg")).string()});
        }
        // The demo script serves as the episode's own and is also kept in memory, so the reader
        // reference parses the same bytes that the screen receives.
        fs::copy_file(kSource / "content/demo/series/1/scripts/1/en.xml",
                      serie / "scripts/1/en.xml");
        std::ifstream in(serie / "scripts/1/en.xml", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        script = text.str();
        std::ofstream(serie / "series.json") << R"({"languages": ["en"], "name": "Bench",
  "description": "", "banner": "series/9/scripts/1/en.xml", "thumbnail": "series/9/scripts/1/en.xml",
  "tags": [], "seasons": [{"id": "1", "name": "One", "description": "", "episodes": [
    {"id": "1", "name": "Open", "description": "", "packages": ["p0", "p1", "p2", "p3"]}]}]})";

        // The pipe carries the server's standard output, the one place its port can be learnt
        // from. Without a pipe, base and packageUrls stay empty and no server runs.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        // Port 0 lets the system pick a free one.
        Spawn({(kBin / "morvane-server").string(), "--content", (root / "content").string(), "--db",
               (root / "events.db").string(), "--listen", "127.0.0.1:0"},
              &server, pipeFds[1]);
        ::close(pipeFds[1]);
        // The parent's write end is closed by now, so a server that exits without printing ends
        // the read instead of blocking it.
        FILE* out = ::fdopen(pipeFds[0], "r");
        char line[512] = {};
        if (out && std::fgets(line, sizeof line, out)) {
            const std::string first = line;
            const auto at = first.find("127.0.0.1:");
            if (at != std::string::npos) {
                base =
                    "http://127.0.0.1:" + std::to_string(std::atoi(first.c_str() + at + 10)) + "/";
            }
        }
        for (int k = 0; k < kPackages; ++k) {
            packageUrls.push_back(base + "content/series/9/packages/p" + std::to_string(k) +
                                  ".pkg");
        }
    }
    ~Content() {
        // The guard matters when the constructor returned before spawning: kill with a pid of -1
        // would signal every process this user may signal.
        if (server > 0) {
            ::kill(server, SIGTERM);
            // Waiting reaps the child and makes sure it has stopped before its content folder and
            // database are removed.
            waitpid(server, nullptr, 0);
        }
        fs::remove_all(root);
    }
};

// Built on first use. The benchmarks call this before their timed loops, so packing and server
// start stay out of the figures.
Content& TheContent() {
    static Content content;
    return content;
}

// The reader's process state once: settings, preferences, the profile with the catalogue merged
// (through the opening switch, as a first start does).
struct Reader {
    std::unique_ptr<platform::Stage> stage;
    std::unique_ptr<platform::Screens> screens;

    // Settings come before the preferences, which open in the data directory set here. That
    // directory lies under the content root, so the profile starts empty and is deleted with it.
    explicit Reader(const Content& content) {
        // Setting MORVANE_BENCH_LOG to any value, even an empty one, turns the console log on.
        platform::Log::SetConsole(std::getenv("MORVANE_BENCH_LOG") != nullptr);
        auto& settings = platform::Settings::Get();
        settings.resDir = (kSource / "res").string();
        settings.dataDir = (content.root / "data").string();
        settings.language = "en";
        std::string error;
        settings.Set("apiBase", content.base, &error);
        platform::Prefs::Get().Open(settings.DataDir());
        morvane::Variables::Reset();
        morvane::Variables::serieSlug = std::string("9");
        morvane::RegisterEpisodeScreen();
        stage = std::make_unique<platform::Stage>(1080, 1920);
        screens = std::make_unique<platform::Screens>(*stage);
        screens->Register(morvane::ScreenIds::kEpisode, "Episode",
                          kSource / "res/layouts/episode.json");
    }

    // The episode's addresses (packages, then the script) moved to another server base.
    static std::vector<std::string> Point(const std::string& from, const std::string& to) {
        std::vector<std::string> urls;
        morvane::SerieInfo* serie =
            morvane::Variables::user ? morvane::Variables::user->D_SerieInfo.get("9") : nullptr;
        morvane::EpisodeInfo* e = serie ? serie->FindEpisode("1", "1") : nullptr;
        if (!e) return urls;
        auto move = [&](std::string& url) {
            if (url.rfind(from, 0) == 0) url = to + url.substr(from.size());
            urls.push_back(url);
        };
        for (auto& url : e->L_assetPackages) move(url);
        move(e->xml);
        return urls;
    }

    struct Opened {
        double slots = -1;   // the first walk's slots built (the loading's end begins)
        double lifted = -1;  // the loading panel hidden
    };

    // Loads the episode screen on episode 9/1/1 (or as `opening` says) and runs frames until
    // its first slots are built and its panel is hidden. Seconds of real time, negative when it
    // did not open.
    Opened OpenTimes(std::optional<morvane::EpisodeOpening> local = std::nullopt) {
        morvane::Variables::currentSerie.reset();
        morvane::Variables::serieSlug = std::string("9");
        morvane::EpisodeOpening opening;
        if (local) {
            opening = *local;
        } else {
            opening.openEpisode = morvane::OpenEpisodeRequest{"9", "1", "1"};
        }
        morvane::RegisterEpisodeScreen(opening);
        auto& loop = platform::Loop::Main();
        auto& http = platform::HttpClient::Main();
        Opened opened;
        const auto start = Clock::now();
        const auto until = start + std::chrono::seconds(60);
        const auto load = screens->Load(morvane::ScreenIds::kEpisode);
        auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        for (;;) {
            if (http.Pending() > 0 && !local) http.Wait(1);
            loop.Frame(1.0 / 60.0);
            if (Clock::now() > until) return {};
            if (!load->done) continue;  // the screen being left is still on the stage
            auto* loading = morvane::EpisodeLoading::instance();
            auto* manager = morvane::Manager_Episode::instance();
            if (!loading || !manager) continue;  // its behaviours start in the next frame
            if (loading->Failed()) return {};
            if (opened.slots < 0 && !manager->RemoveLoading) opened.slots = since();
            auto* panel = loading->element_LoadingPanelEpisode.Get();
            if (opened.lifted < 0 && (!panel || !panel->shown())) opened.lifted = since();
            if (opened.slots >= 0 && opened.lifted >= 0) break;
        }
        return opened;
    }
    double Open() { return OpenTimes().lifted; }
};

Reader& TheReader() {
    static Reader reader(TheContent());
    return reader;
}

std::vector<double> firstTimes, cachedTimes, curlTimes, readerTimes, storeTimes;
std::vector<double> lossyTimes, lossyCurlTimes, keptTimes, diskTimes;
std::vector<double> keptSlotTimes, localSlotTimes;

// Each run through a proxy of its own, so that every run meets the same faults: 150 ms each way
// and its second connection cut in the middle of a body (no stall: a 20 s pause would be the
// whole figure on both sides).
testing_support::LossyProxy::Faults LossyFaults() {
    return {.delay = std::chrono::milliseconds(150), .cutEvery = 10, .cutAt = 2, .stallAt = 0};
}

int ServerPort(const Content& content) {
    return std::atoi(content.base.c_str() + content.base.rfind(':') + 1);
}

// Takes a copy, so sorting leaves the samples in order. An even count gives the upper middle
// value: 1, 2, 3, 4 gives 3. Empty input gives 0, which main reads as not run.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Argument 0 measures openings with an emptied response cache, argument 1 openings that find it
// filled. Both start with one unmeasured opening, so even a run of the cached case alone has its
// entries.
void BM_EpisodeOpen(benchmark::State& state) {
    const bool cached = state.range(0) == 1;
    auto& reader = TheReader();
    auto& http = platform::HttpClient::Main();
    if (reader.Open() < 0) {  // the catalogue, the connections, the cache filled
        state.SkipWithError("the episode did not open");
        return;
    }
    for (auto _ : state) {
        // Done before Open starts its clock, so the clearing is not counted.
        if (!cached) http.Cache().Clear();
        const double s = reader.Open();
        if (s < 0) {
            state.SkipWithError("the episode did not open");
            return;
        }
        state.SetIterationTime(s);
        (cached ? cachedTimes : firstTimes).push_back(s);
    }
}

// The two stages are timed back to back but stored apart, so main can print each; the library is
// given their sum. The curl share includes starting its process.
void BM_CurlAndReader(benchmark::State& state) {
    auto& content = TheContent();
    // With --fail an HTTP error becomes a nonzero exit code, which the check below relies on. The
    // limit of 8 is above the four packages, so all can transfer at once.
    std::vector<std::string> args = {
        "curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "8"};
    for (const auto& url : content.packageUrls) {
        // curl pairs outputs with addresses in order, so each address needs its own --output.
        args.insert(args.end(), {"--output", "/dev/null", url});
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        if (RunToEnd(args) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        const auto fetched = Clock::now();
        // A new episode for each iteration, so the reader fills an empty one each time.
        morvane::Episode episode("1", "1");
        morvane::ScriptReader scriptReader(morvane::ScriptReader::Options{});
        if (!scriptReader.Read(content.script, episode)) {
            state.SkipWithError("the script did not read");
            return;
        }
        const auto read = Clock::now();
        curlTimes.push_back(std::chrono::duration<double>(fetched - start).count());
        readerTimes.push_back(std::chrono::duration<double>(read - fetched).count());
        state.SetIterationTime(std::chrono::duration<double>(read - start).count());
    }
}

// A floor under the first opening: the response cache storing the four bodies (checksum, file
// written and flushed), which curl writing to /dev/null does not pay.
void BM_CacheStoreFloor(benchmark::State& state) {
    auto& content = TheContent();
    // A folder of its own keeps these entries apart from the cache the openings use.
    platform::HttpCache cache(content.root / "floor_cache");
    std::vector<platform::HttpResponse> bodies;
    for (int k = 0; k < kPackages; ++k) {
        platform::HttpResponse r;
        r.status = 200;
        // Built before the timed loop, at full package size, so filling memory is not part of the
        // figure.
        r.body = std::string(kPackageBytes, static_cast<char>(k));
        r.headers = {{"ETag", std::string("\"").append(std::to_string(k)).append("\"")}};
        bodies.push_back(std::move(r));
    }
    for (auto _ : state) {
        // Emptied outside the timed span, so each iteration stores all four bodies anew.
        cache.Clear();
        const auto start = Clock::now();
        for (int k = 0; k < kPackages; ++k) {
            cache.Store(content.packageUrls[static_cast<std::size_t>(k)],
                        bodies[static_cast<std::size_t>(k)]);
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        storeTimes.push_back(s);
        state.SetIterationTime(s);
    }
}

void BM_EpisodeOpenLossy(benchmark::State& state) {
    auto& content = TheContent();
    auto& reader = TheReader();
    auto& http = platform::HttpClient::Main();
    if (reader.Open() < 0) {
        state.SkipWithError("the episode did not open");
        return;
    }
    std::string base = content.base;
    for (auto _ : state) {
        testing_support::LossyProxy proxy(ServerPort(content), LossyFaults());
        Reader::Point(base, proxy.BaseUrl());
        base = proxy.BaseUrl();
        http.Cache().Clear();
        const double s = reader.Open();
        if (s < 0) {
            state.SkipWithError("the episode did not open through the proxy");
            break;
        }
        state.SetIterationTime(s);
        lossyTimes.push_back(s);
    }
    Reader::Point(base, content.base);
}

// curl through the same proxy: the four packages in parallel, each resumed at once from where a
// cut left it (as the reader does), then the script, which the reader asks for once the packages
// are in; then the script reader.
void BM_CurlLossy(benchmark::State& state) {
    auto& content = TheContent();
    const fs::path out = content.root / "curl_out";
    for (auto _ : state) {
        testing_support::LossyProxy proxy(ServerPort(content), LossyFaults());
        fs::remove_all(out);
        fs::create_directories(out);
        auto fetch = [&](const std::string& url, const std::string& name) {
            const std::string moved = proxy.BaseUrl() + url.substr(content.base.size());
            return "(until curl --silent --fail -C - -o " + (out / name).string() + " " + moved +
                   "; do :; done)";
        };
        std::string script;
        for (int k = 0; k < kPackages; ++k) {
            std::string name("p");
            name += std::to_string(k);
            script += fetch(content.packageUrls[static_cast<std::size_t>(k)], name) + " & ";
        }
        script += "wait; " + fetch(content.base + "content/series/9/scripts/1/en.xml", "script");
        const auto start = Clock::now();
        if (RunToEnd({"bash", "-c", script}) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        morvane::Episode episode("1", "1");
        morvane::ScriptReader scriptReader(morvane::ScriptReader::Options{});
        if (!scriptReader.Read(content.script, episode)) {
            state.SkipWithError("the script did not read");
            return;
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        lossyCurlTimes.push_back(s);
        state.SetIterationTime(s);
    }
}

// Kept for the road, and no server: every answer from the device. The references read the same
// cache files from disk and the script reader reads the script; and open the same episode from
// its files on disk as the reader's --episode-script switch does (the same screen, packages and
// script, nothing asked of any server), both until the first slots are built.
void BM_EpisodeOpenKept(benchmark::State& state) {
    auto& content = TheContent();
    auto& reader = TheReader();
    auto& http = platform::HttpClient::Main();
    std::vector<std::string> urls;
    std::string base = content.base;
    if (reader.Open() < 0) {  // the catalogue in the profile, when this runs alone
        state.SkipWithError("the episode did not open");
        return;
    }
    {
        testing_support::LossyProxy gone(ServerPort(content),
                                         {.delay = {}, .cutEvery = 0, .stallAt = 0});
        urls = Reader::Point(base, gone.BaseUrl());
        base = gone.BaseUrl();
        http.Cache().Clear();
        if (reader.Open() < 0) {
            state.SkipWithError("the episode did not open");
            return;
        }
        for (const auto& url : urls) http.Cache().Keep(url);
    }  // the proxy goes: nothing answers at these addresses any more
    morvane::EpisodeOpening local;
    local.devScript = morvane::EpisodeDevScript{};
    local.devScript->script = content.root / "content/series/9/scripts/1/1.xml";
    fs::copy_file(content.root / "content/series/9/scripts/1/en.xml", local.devScript->script,
                  fs::copy_options::overwrite_existing);
    for (int k = 0; k < kPackages; ++k) {
        local.devScript->packages.push_back(content.root / "content/series/9/packages" /
                                            ("p" + std::to_string(k) + ".pkg"));
    }
    for (auto _ : state) {
        const auto kept = reader.OpenTimes();
        const auto fromFiles = reader.OpenTimes(local);
        if (kept.lifted < 0 || fromFiles.slots < 0) {
            state.SkipWithError("the kept episode did not open");
            break;
        }
        const double s = kept.lifted;
        state.SetIterationTime(s);
        keptTimes.push_back(s);
        keptSlotTimes.push_back(kept.slots);
        localSlotTimes.push_back(fromFiles.slots);
        const auto start = Clock::now();
        std::size_t bytes = 0;
        for (const auto& url : urls) bytes += platform::ReadFile(http.Cache().FileFor(url))->size();
        morvane::Episode episode("1", "1");
        morvane::ScriptReader scriptReader(morvane::ScriptReader::Options{});
        (void)scriptReader.Read(content.script, episode);
        benchmark::DoNotOptimize(bytes);
        diskTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    for (const auto& url : urls) http.Cache().Release(url);
    Reader::Point(base, content.base);
}

BENCHMARK(BM_EpisodeOpen)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cached")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_CurlAndReader)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CacheStoreFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EpisodeOpenLossy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_CurlLossy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_EpisodeOpenKept)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first opening as a reader sees it, process start included, against what the same files
// cost fetched and made durable by curl and sync.
void WholeProcessOpening(const Content& content, int pairs) {
    const fs::path dir = content.root / "whole";
    fs::create_directories(dir);
    const fs::path steps = dir / "steps.txt";
    std::ofstream(steps) << "until-log Loading bar: 1.000\n";
    const std::vector<std::string> urls = [&] {
        std::vector<std::string> u = {
            content.base + "api/v1/series/9/?lang=en&platform=0&v=1&availability=3",
            content.base + "content/series/9/scripts/1/en.xml"};
        u.insert(u.end(), content.packageUrls.begin(), content.packageUrls.end());
        return u;
    }();
    std::vector<double> reader, ready, fetch;
    for (int i = 0; i < pairs; ++i) {
        const fs::path data = dir / "data";
        fs::remove_all(data);
        const auto r = bench_support::RunProcess(
            {(kBin / "morvane").string(), "--headless", "--size", "1080x1920", "--data-dir",
             data.string(), "--api", content.base, "--set", "language=en", "--open-episode",
             "9/1/1", "--input", steps.string()},
            "Loading bar: 1.000");
        if (!r.ok || !r.markerSeconds) {
            std::printf("whole process: the reader did not open the episode: %s\n",
                        r.stderrTail.c_str());
            return;
        }
        reader.push_back(r.seconds);
        ready.push_back(*r.markerSeconds);

        const fs::path files = dir / "curl";
        fs::remove_all(files);
        fs::create_directories(files);
        std::vector<std::string> curl = {"curl",       "--silent",       "--fail",
                                         "--parallel", "--parallel-max", "8"};
        std::vector<std::string> sync = {"sync"};
        for (std::size_t k = 0; k < urls.size(); ++k) {
            std::string name("f");  // appended: GCC 12's false -Wrestrict at -O3
            name += std::to_string(k);
            const std::string out = (files / name).string();
            curl.insert(curl.end(), {"--output", out, urls[k]});
            sync.push_back(out);
        }
        const auto c = bench_support::RunProcess(curl);
        const auto y = bench_support::RunProcess(sync);
        if (!c.ok || !y.ok) {
            std::printf("whole process: curl or sync failed: %s%s\n", c.stderrTail.c_str(),
                        y.stderrTail.c_str());
            return;
        }
        fetch.push_back(c.seconds + y.seconds);
    }
    const double o = bench_support::Median(ready), x = bench_support::Median(reader);
    const double f = bench_support::Median(fetch);
    std::printf(
        "whole process, medians of %d pairs: the reader's first opening %.1f ms (process exit "
        "%.1f ms) / curl + sync of the same files %.1f ms = %.2f (target <= 2) %s\n",
        pairs, o * 1000, x * 1000, f * 1000, o / f, o / f <= 2 ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double first = Median(firstTimes), cached = Median(cachedTimes);
    const double curl = Median(curlTimes), reader = Median(readerTimes);
    if (first > 0 && curl > 0) {
        std::printf(
            "4 x 8 MB, medians: opening %.1f ms; curl --parallel %.1f ms + script reader %.2f ms "
            "= %.1f ms; ratio %.2f (target <= 1.3)\n",
            first * 1000, curl * 1000, reader * 1000, (curl + reader) * 1000,
            first / (curl + reader));
    }
    const double store = Median(storeTimes);
    if (first > 0 && curl > 0 && store > 0) {
        std::printf(
            "floor: curl + reader + the cache storing the bodies %.1f ms; ratio over it "
            "%.2f\n",
            (curl + reader + store) * 1000, first / (curl + reader + store));
    }
    if (first > 0 && cached > 0) {
        std::printf("second opening from the response cache %.1f ms, %.2f of the first\n",
                    cached * 1000, cached / first);
    }
    const double lossy = Median(lossyTimes), lossyCurl = Median(lossyCurlTimes);
    if (lossy > 0 && lossyCurl > 0) {
        std::printf(
            "through the lossy proxy (150 ms each way, a connection cut mid-body), medians: "
            "opening %.1f ms; curl (resuming at once) + script reader %.1f ms; ratio %.2f "
            "(target <= 1.3)\n",
            lossy * 1000, lossyCurl * 1000, lossy / lossyCurl);
    }
    const double kept = Median(keptTimes), disk = Median(diskTimes);
    if (kept > 0 && disk > 0) {
        std::printf(
            "kept, no server, medians: opening %.1f ms; the same cache files read from disk + "
            "script reader %.1f ms; ratio %.2f (target <= 1.5)\n",
            kept * 1000, disk * 1000, kept / disk);
    }
    const double keptSlots = Median(keptSlotTimes), localSlots = Median(localSlotTimes);
    if (keptSlots > 0 && localSlots > 0) {
        std::printf(
            "kept, no server, medians: first slots built %.1f ms (panel lifted %.1f ms); the same "
            "episode from its files (--episode-script) %.1f ms; ratio %.2f (target <= 1.5)\n",
            keptSlots * 1000, kept * 1000, localSlots * 1000, keptSlots / localSlots);
    }
    WholeProcessOpening(TheContent(), 7);
    // The screens and the reader's state go before the statics they use.
    TheReader().screens.reset();
    TheReader().stage.reset();
    return 0;
}
