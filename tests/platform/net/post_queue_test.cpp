/*
 * Runs a PostQueue against a local HTTP server, through a proxy whose upstream is missing at
 * first, to check how posts are kept in a file and dropped once answered. The handler appends each
 * post's n to received_, so one string shows both order and number of arrivals. Pump drives the
 * shared client until a condition holds or time runs out.
 */
#include "platform/net/post_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "common/lossy_proxy.hpp"
#include "common/loop_fixture.hpp"
#include "common/loopback_port.hpp"
#include "common/temp_dir.hpp"
#include "common/test_http_server.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"

namespace {

using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResult;
using platform::PostQueue;
using testing_support::LossyProxy;
using testing_support::TestHttpServer;

class PostQueueTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        // Settings are shared through Get(), so the whole value is copied here and put back in
        // TearDown; otherwise the short timeout would reach later tests.
        saved_ = platform::Settings::Get();
        platform::Settings::Get().connectTimeout = 0.5;
        http_.server().Post("/events", [this](const httplib::Request& req, httplib::Response& res) {
            res.status = status_;
            res.set_content(req.get_param_value("n"), "text/plain");
            // httplib runs handlers on its own threads: received_ needs the lock, and status_ is
            // atomic because the test changes it while the server runs.
            std::lock_guard lock(mutex_);
            received_ += req.get_param_value("n");
        });
    }
    void TearDown() override {
        platform::Settings::Get() = saved_;
        LoopTest::TearDown();
    }
    // base must end in a slash, since the path is appended as it stands.
    HttpRequest Post(const std::string& base, int n) {
        return std::move(HttpRequest::Post(base + "events").AddField("n", std::to_string(n)));
    }
    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool Pump(const std::function<bool()>& done, double seconds = 10) {
        return testing_support::PumpUntil(done, [&] { client_.Wait(5); }, seconds);
    }

    // Declared before client_, whose cache path is built from it, and so destroyed after it.
    testing_support::TempDir dir_;
    platform::Settings saved_;
    TestHttpServer http_;
    HttpClient client_{HttpClient::Options{dir_.path() / "cache"}};
    std::atomic<int> status_{201};
    std::mutex mutex_;
    std::string received_;
};

// An outage: posts wait in order on disk, survive a restart of the reader, and each reaches the
// server once when it is back; one that the server answered, even with an error, is not sent
// again.
TEST_F(PostQueueTest, PostsWaitThroughAnOutageAndARestartAndArriveOnceInOrder) {
    LossyProxy proxy(testing_support::FreeLoopbackPort(),
                     {.delay = std::chrono::milliseconds(0), .cutEvery = 0, .stallAt = 0});
    const auto file = dir_.path() / "posts.json";
    platform::LogCapture log;
    std::vector<std::string> answered;
    {
        PostQueue queue(client_);
        queue.Open(file);
        for (int n = 1; n <= 3; ++n) {
            queue.Add(Post(proxy.BaseUrl(), n),
                      [&](const HttpResult& r) { answered.push_back(r.response->body); });
        }
        // Two connections, so the single warning counted below stands for more than one try.
        ASSERT_TRUE(Pump([&] { return proxy.Connections() >= 2; }));
        EXPECT_EQ(queue.Waiting(), 3u);
        EXPECT_TRUE(platform::ReadFile(file).value().find("\"n\"") != std::string::npos);
    }  // the reader stops while the server is away
    EXPECT_EQ(log.Count("the server was not reached"), 1u) << "one warning per outage";

    proxy.SetUpstream(http_.port());
    PostQueue later(client_);
    later.Open(file);
    // Queued behind the three posts read back from the file, hence 1234; their callbacks are not
    // in it, so only 4 lands in answered.
    later.Add(Post(proxy.BaseUrl(), 4), [&](const HttpResult& r) {
        answered.push_back(r.response->body);
    });
    ASSERT_TRUE(Pump([&] { return later.Waiting() == 0; }));
    EXPECT_EQ(Received(), "1234");
    EXPECT_EQ(answered, std::vector<std::string>{"4"}) << "a restart keeps the posts, not callers";

    status_ = 500;
    later.Add(Post(http_.Url("/"), 5));
    ASSERT_TRUE(Pump([&] { return later.Waiting() == 0; }));
    // The condition is never true, so this runs the full 1.5 seconds, time for a second send to
    // arrive and make it 123455.
    testing_support::PumpUntil([] { return false; }, [&] { client_.Wait(5); }, 1.5);
    EXPECT_EQ(Received(), "12345") << "an answered post is never sent again";
    EXPECT_EQ(platform::ReadFile(file).value(), "[]\n");
}

}  // namespace
