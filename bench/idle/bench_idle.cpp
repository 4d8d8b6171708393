// The window reader's processor time over 10 s of wall time under Xvfb: on a still lobby (the
// target: at most 0.05 of one core), next to the same reader while a slot of the demo's first
// episode animates (the gull that flies for ever), both on morvane-server serving content/demo.
//   bench_idle [SECONDS]      (the command-line switches of the other benchmarks are ignored)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.hpp"
#include "common/server_process.hpp"

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using namespace std::chrono_literals;

namespace {

// User plus system time of a process so far, in seconds (/proc/PID/stat, fields 14 and 15).
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The reader's share of one core over `seconds` of wall time, after `settle` seconds.
double CoreShare(std::vector<std::string> argv, double settle, double seconds) {
    ChildProcess reader(std::move(argv));
    if (!reader.Started()) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const double before = CpuSeconds(reader.Pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double after = CpuSeconds(reader.Pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "The reader ended early:\n%s\n", reader.Output().c_str());
        return -1;
    }
    return (after - before) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    if (argc > 1 && argv[1][0] != '-') seconds = std::atof(argv[1]);
    char dirTemplate[] = "/tmp/bench_idle.XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 1;
    const fs::path dir = dirTemplate;

    // A display of its own: Xvfb picks a free number and writes it on the descriptor named.
    ChildProcess xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                       "tcp"});
    const std::string display = xvfb.LineAfter("", 10s);
    if (!xvfb.Started() || display.empty() || display.find_first_not_of("0123456789") == 0) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", xvfb.Output().c_str());
        return 1;
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);

    const fs::path content = fs::path(MORVANE_SOURCE_DIR) / "content/demo";
    testing_support::ServerProcess server(content, (dir / "events.db").string(), dir / "server.log");
    if (server.Port() <= 0) {
        std::fprintf(stderr, "morvane-server did not start\n");
        return 1;
    }
    const std::string api = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    const std::string reader = std::string(MORVANE_BIN_DIR) + "/morvane";
    const fs::path packages = content / "series/1/packages";

    // The lobby gets 6 s to download the catalogue and its pictures and come to rest.
    const double still = CoreShare({reader, "--data-dir", (dir / "lobby").string(), "--set",
                                    "apiBase=" + api, "--set", "language=en"},
                                   6, seconds);
    const double moving =
        CoreShare({reader, "--data-dir", (dir / "episode").string(), "--set", "language=en",
                   "--episode-script", (content / "series/1/scripts/1/en.xml").string(),
                   "--package", (packages / "common.pkg").string(),
                   (packages / "season1.pkg").string()},
                  3, seconds);
    fs::remove_all(dir);
    if (still < 0 || moving < 0) return 1;
    std::printf("%-44s %8s\n", "bench_idle (processor time / wall time)", "cores");
    std::printf("%-44s %8.4f  (target <= 0.05)\n", "still lobby", still);
    std::printf("%-44s %8.4f\n", "first slot of episode 1 animating", moving);
    std::printf("%-44s %8.4f\n", "ratio still / animating", moving > 0 ? still / moving : 0.0);
    return still <= 0.05 ? 0 : 1;
}
