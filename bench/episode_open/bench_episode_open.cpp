// Opening an episode of four 8 MB packages from morvane-server on loopback, from the episode
// screen's creation until its loading panel lifts, through the real screen, API client and
// reader. References in the same run: curl --parallel fetching the same four packages plus the
// script reader reading the same script; and the second opening, from the response cache, over
// the first. Then the same first opening from outside: the reader's whole process
// (--open-episode on a fresh data directory, until its loading bar is full) over curl fetching
// the catalogue, the script and the packages to files and sync flushing them, in paired runs.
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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/manager_request.hpp"
#include "common/process.hpp"
#include "catalogue/user.hpp"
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
#include "story/screen_ids.hpp"
#include "story/script_reader.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPackages = 4;
constexpr std::size_t kPackageBytes = 8 * 1024 * 1024;
const fs::path kSource = MORVANE_SOURCE_DIR;
const fs::path kBin = MORVANE_BIN_DIR;

// Its standard error (the server's request lines) goes nowhere.
int Spawn(const std::vector<std::string>& args, pid_t* pid, int outFd = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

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
    fs::path root = fs::temp_directory_path() / "morvane-bench-episode-open";
    std::string script;
    std::vector<std::string> packageUrls;
    std::string base;
    pid_t server = -1;

    Content() {
        fs::remove_all(root);
        const fs::path serie = root / "content/series/9";
        fs::create_directories(serie / "packages");
        fs::create_directories(serie / "scripts/1");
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

        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        Spawn({(kBin / "morvane-server").string(), "--content", (root / "content").string(), "--db",
               (root / "events.db").string(), "--listen", "127.0.0.1:0"},
              &server, pipeFds[1]);
        ::close(pipeFds[1]);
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
        if (server > 0) {
            ::kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        fs::remove_all(root);
    }
};

Content& TheContent() {
    static Content content;
    return content;
}

// The reader's process state once: settings, preferences, the profile with the catalogue merged
// (through the opening switch, as a first start does).
struct Reader {
    std::unique_ptr<platform::Stage> stage;
    std::unique_ptr<platform::Screens> screens;

    explicit Reader(const Content& content) {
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

    // Loads the episode screen on episode 9/1/1 and runs frames until its panel is hidden.
    // Seconds of real time, or a negative value when it did not open.
    double Open() {
        morvane::Variables::currentSerie.reset();
        morvane::openEpisode = morvane::OpenEpisodeRequest{"9", "1", "1"};
        auto& loop = platform::Loop::Main();
        auto& http = platform::HttpClient::Main();
        const auto start = Clock::now();
        const auto until = start + std::chrono::seconds(60);
        const auto load = screens->Load(morvane::ScreenIds::kEpisode);
        for (;;) {
            if (http.Pending() > 0) http.Wait(1);
            loop.Frame(1.0 / 60.0);
            if (Clock::now() > until) return -1;
            if (!load->done) continue;  // the screen being left is still on the stage
            auto* loading = morvane::EpisodeLoading::instance();
            if (!loading) continue;  // its behaviours start in the next frame
            if (loading->Failed()) return -1;
            auto* panel = loading->element_LoadingPanelEpisode.Get();
            if (!panel || !panel->shown()) break;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

Reader& TheReader() {
    static Reader reader(TheContent());
    return reader;
}

std::vector<double> firstTimes, cachedTimes, curlTimes, readerTimes, storeTimes;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_EpisodeOpen(benchmark::State& state) {
    const bool cached = state.range(0) == 1;
    auto& reader = TheReader();
    auto& http = platform::HttpClient::Main();
    if (reader.Open() < 0) {  // the catalogue, the connections, the cache filled
        state.SkipWithError("the episode did not open");
        return;
    }
    for (auto _ : state) {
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

void BM_CurlAndReader(benchmark::State& state) {
    auto& content = TheContent();
    std::vector<std::string> args = {
        "curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "8"};
    for (const auto& url : content.packageUrls) {
        args.insert(args.end(), {"--output", "/dev/null", url});
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        if (RunToEnd(args) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        const auto fetched = Clock::now();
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
    platform::HttpCache cache(content.root / "floor_cache");
    std::vector<platform::HttpResponse> bodies;
    for (int k = 0; k < kPackages; ++k) {
        platform::HttpResponse r;
        r.status = 200;
        r.body = std::string(kPackageBytes, static_cast<char>(k));
        r.headers = {{"ETag", std::string("\"").append(std::to_string(k)).append("\"")}};
        bodies.push_back(std::move(r));
    }
    for (auto _ : state) {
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

BENCHMARK(BM_EpisodeOpen)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cached")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_CurlAndReader)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CacheStoreFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
        std::vector<std::string> curl = {"curl",           "--silent", "--fail", "--parallel",
                                         "--parallel-max", "8"};
        std::vector<std::string> sync = {"sync"};
        for (std::size_t k = 0; k < urls.size(); ++k) {
            const std::string out = (files / ("f" + std::to_string(k))).string();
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
    WholeProcessOpening(TheContent(), 7);
    // The screens and the reader's state go before the statics they use.
    TheReader().screens.reset();
    TheReader().stage.reset();
    return 0;
}
