/*
 * Writes the given files and a configuration into a temporary folder, starts nginx on it as a
 * child process and waits until its port takes a connection. All of that happens in the
 * constructor, so a caller checks Started() before using Port(). The child process pointer is the
 * one state that means running: a try that does not answer clears it, and the next try begins from
 * there. Processor time is read from /proc, so the difference of two readings around a load is
 * what the workers spent on it.
 */
#pragma once
// Debian's nginx serving one folder on a free loopback port: the reference for answers read
// from memory. Where nginx is not installed, Started() is false and Why() says so.
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "common/child_process.hpp"
#include "common/loopback_port.hpp"
#include "common/temp_dir.hpp"

namespace bench_support {

class NginxReference {
public:
    // `files` (name, bytes) served from the root; `workers` worker processes.
    NginxReference(const std::vector<std::pair<std::string, std::string>>& files, int workers) {
        const std::filesystem::path nginx = "/usr/sbin/nginx";
        if (!std::filesystem::exists(nginx)) {
            why_ = "nginx not installed (Debian package nginx): reference skipped";
            return;
        }
        const auto& dir = dir_.path();
        std::filesystem::create_directories(dir / "www");
        // Names must be plain file names: only www itself is created, and a stream that cannot
        // open drops its bytes without an error.
        for (const auto& [name, bytes] : files) std::ofstream(dir / "www" / name) << bytes;
        // Its workers drop to an unprivileged user when started as root.
        ::chmod(dir.c_str(), 0755);
        ::chmod((dir / "www").c_str(), 0755);
        // Each try asks for a port again and rewrites the configuration with it, since another
        // process may take a port between the asking and nginx's bind.
        for (int attempt = 0; attempt < 5 && !Started(); ++attempt) {
            port_ = testing_support::FreeLoopbackPort();
            // The stream is a temporary, closed at the end of this statement, so the configuration
            // is complete on disk before nginx reads it.
            std::ofstream(dir / "nginx.conf")
                << "worker_processes " << workers << ";\n"
                << "pid " << (dir / "nginx.pid").string() << ";\n"
                << "events { worker_connections 4096; }\n"
                << "http {\n"
                << "  access_log off;\n"
                << "  sendfile on; tcp_nopush on; tcp_nodelay on;\n"
                << "  keepalive_requests 100000000;\n"
                << "  open_file_cache max=64 inactive=60s;\n"  // its best for one small file
                << "  default_type application/json;\n"
                << "  client_body_temp_path " << (dir / "tmp").string() << ";\n"
                << "  proxy_temp_path " << (dir / "tmp").string() << ";\n"
                << "  fastcgi_temp_path " << (dir / "tmp").string() << ";\n"
                << "  uwsgi_temp_path " << (dir / "tmp").string() << ";\n"
                << "  scgi_temp_path " << (dir / "tmp").string()
                << ";\n"
                // reuseport: the kernel deals the connections out evenly among the workers.
                << "  server { listen 127.0.0.1:" << port_ << " reuseport; root "
                << (dir / "www").string() << "; }\n"
                << "}\n";
            // With "daemon off" the master stays the process started here, so Pid() names the
            // parent of the workers and Stop() reaches it. The -e log also takes errors met before
            // the configuration is read, which Why() quotes.
            process_ = std::make_unique<testing_support::ChildProcess>(std::vector<std::string>{
                nginx.string(), "-p", dir.string(), "-e", (dir / "error.log").string(), "-c",
                (dir / "nginx.conf").string(), "-g", "daemon off; master_process on;"});
            if (!Answers()) process_.reset();
        }
        if (!Started()) {
            std::ifstream log(dir / "error.log");
            why_ = "nginx did not start: " +
                   std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
        }
    }
    ~NginxReference() {
        if (process_) process_->Stop(SIGTERM);  // the master stops its workers
    }
    bool Started() const { return process_ != nullptr; }
    // Processor time its workers (the master's children) have used so far.
    double WorkerCpuSeconds() const {
        if (!process_) return 0;
        const std::string pid = std::to_string(process_->Pid());
        // Lists the process ids forked by the master's main thread, separated by spaces.
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        double seconds = 0;
        for (std::string child; children >> child;) {
            std::ifstream stat("/proc/" + child + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)),
                             std::istreambuf_iterator<char>());
            // Fields 14 and 15 (user, system) count after the command's closing parenthesis.
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            unsigned long long user = 0, system = 0;
            // Counting starts at 3 because the text now begins with the state: in "77 (nginx) S 1
            // ..." the first word read is "S", field 3.
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14) user = std::stoull(field);
                if (i == 15) system = std::stoull(field);
            }
            // Clock ticks to seconds: at 100 ticks a second, 150 user and 50 system ticks add 2.0.
            seconds +=
                static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
        return seconds;
    }
    const std::string& Why() const { return why_; }
    int Port() const { return port_; }

private:
    // Tests the TCP connection only, without a request. Refused connections are retried 100 times,
    // 20 ms apart, so a port nobody opens costs about two seconds.
    bool Answers() {
        namespace asio = boost::asio;
        asio::io_context io;
        const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"),
                                         static_cast<unsigned short>(port_));
        for (int i = 0; i < 100; ++i) {
            asio::ip::tcp::socket socket(io);
            boost::system::error_code ec;
            socket.connect(at, ec);
            if (!ec) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Declared before process_, so it is destroyed after it: the folder outlives the server that
    // reads from it.
    testing_support::TempDir dir_;
    std::unique_ptr<testing_support::ChildProcess> process_;
    std::string why_;
    // Means something only while Started(): it is 0 without nginx and the last port tried after
    // failed starts.
    int port_ = 0;
};

}  // namespace bench_support
