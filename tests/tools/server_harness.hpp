#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "api_server.hpp"
#include "common/temp_dir.hpp"

namespace tools_test {

// A morvane-server started in this process on an ephemeral loopback port, serving a copy of
// the fixture folder (so tests may add files beside and inside it); `port` 0 picks a free one.
class ServerHarness {
public:
    explicit ServerHarness(const std::filesystem::path& fixture, int port = 0);
    ~ServerHarness();

    const std::filesystem::path& Content() const { return content_; }
    const std::filesystem::path& Dir() const { return dir_.path(); }
    std::string BaseUrl() const { return api_.BaseUrl(); }
    int Port() const { return api_.Port(); }
    server::EventStore& Events() { return api_.Events(); }
    httplib::Client Client() const;
    // Sends `target` as written, byte for byte, and returns the status and body.
    std::pair<int, std::string> RawGet(const std::string& target) const;

private:
    testing_support::TempDir dir_;
    std::filesystem::path content_;
    server::ApiServer api_;
    std::thread thread_;
};

}  // namespace tools_test
