// morvane-server: serves a content folder and stores posted events.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <CLI/CLI.hpp>

#include "api_server.hpp"
#include "platform/core/command_line.hpp"
#include "platform/core/log.hpp"

namespace server = morvane::tools::server;

int main(int argc, char** argv) {
    CLI::App app{"Morvane content and API server"};
    server::ServerOptions options;
    std::string listen = "127.0.0.1:8080";
    app.add_option("--content", options.content, "content folder (series/, promo/)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--db", options.db,
                   "posted events: an SQLite file, or postgresql://USER@HOST/DB")
        ->required();
    app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free one")
        ->capture_default_str();
    app.add_option("--base-url", options.baseUrl,
                   "address the answers use for files; default http://HOST:PORT/");
    app.footer(
        "Exit status: 0 after a stop by SIGINT or SIGTERM, 1 when the address cannot be "
        "listened on or the socket fails, 2 for a bad command line.");
    app.add_option("--admin-token", options.adminToken,
                   "token that opens /dashboard/ (else $MORVANE_ADMIN_TOKEN; none: no dashboard)");
    app.add_option("--threads", options.threads, "threads serving connections")
        ->check(CLI::Range(1, 256))
        ->default_str("one per core");
    app.add_option("--web", options.web, "built web reader (make web) to serve at /read/")
        ->check(CLI::ExistingDirectory);
    if (const auto code = platform::ParseCommandLine(app, argc, argv)) return *code;
    if (options.adminToken.empty()) {
        if (const char* token = std::getenv("MORVANE_ADMIN_TOKEN")) options.adminToken = token;
    }

    const auto colon = listen.rfind(':');
    try {
        if (colon == std::string::npos) throw std::invalid_argument("no port");
        options.host = listen.substr(0, colon);
        std::size_t used = 0;
        options.port = std::stoi(listen.substr(colon + 1), &used);
        if (used != listen.size() - colon - 1 || options.port < 0 || options.port > 65535) {
            throw std::invalid_argument("bad port");
        }
    } catch (const std::exception&) {
        std::fprintf(stderr, "--listen: expected HOST:PORT, got %s\n", listen.c_str());
        return 2;
    }

    // Signals are taken by one waiting thread, so the stop runs outside a signal handler. A
    // parent that started us in the background may have left SIGINT ignored: take it back.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every idle keep-alive connection holds a descriptor: take all the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    server::ApiServer api;
    std::string error;
    if (!api.Bind(options, &error)) {
        platform::Log::Error("morvane-server: " + error);
        return 1;
    }
    std::printf("Listening on http://%s:%d/ (base URL %s)\n", options.host.c_str(), api.Port(),
                api.BaseUrl().c_str());
    std::fflush(stdout);

    // One line a request: written in pieces rather than one write(2) each under the log's lock,
    // which every serving thread would queue on; never more than a tenth of a second late.
    platform::Log::SetBuffered(true);
    std::thread waiter([&] {
        const timespec tick{0, 100'000'000};
        int received = -1;
        while (received < 0) {
            received = sigtimedwait(&signals, nullptr, &tick);
            platform::Log::Flush();
        }
        platform::Log::Info(std::string("morvane-server: ") +
                            (received == SIGINT ? "SIGINT" : "SIGTERM") + ", stopping");
        api.Stop();
    });
    api.Run();
    waiter.join();
    platform::Log::Info("morvane-server: stopped, " + std::to_string(api.Events().Count()) +
                        " events stored");
    platform::Log::Flush();
    return 0;
}
