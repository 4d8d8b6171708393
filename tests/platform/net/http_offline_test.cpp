// The HTTP client on a failing network: stored copies standing in for missing answers, kept
// entries, cut bodies resumed with a range, stalled lines given up early.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "common/lossy_proxy.hpp"
#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "common/test_http_server.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"

namespace {

namespace fs = std::filesystem;
using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpState;
using testing_support::LossyProxy;
using testing_support::TestHttpServer;

class HttpOfflineTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        saved_ = platform::Settings::Get();
        platform::Settings::Get().connectTimeout = 0.5;
        platform::Settings::Get().processingTimeout = 2;
        client_ = std::make_unique<HttpClient>(HttpClient::Options{dir_.path() / "cache"});
        body_.resize(256 * 1024);
        for (std::size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>('a' + i % 23);
        Serve(*server_);
    }
    void TearDown() override {
        client_.reset();
        platform::Settings::Get() = saved_;
        LoopTest::TearDown();
    }

    // "/doc" with an ETag (ranges answered by the library), "/slow" that answers after 3 s
    // once `slow_` is set, "/cut" that drops its connection once `cut_` is set.
    void Serve(TestHttpServer& http) {
        http.server().Get("/doc", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("ETag", "\"" + version_ + "\"");
            res.set_content(body_ + version_, "application/octet-stream");
        });
        http.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            if (slow_) std::this_thread::sleep_for(std::chrono::seconds(3));
            res.set_header("ETag", "\"s\"");
            res.set_content("slow body", "text/plain");
        });
        http.server().Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT");
            if (!cut_) return res.set_content("whole body", "text/plain");
            res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& s) {
                s.write("0123456789", 10);
                return false;
            });
        });
    }

    HttpResult Fetch(HttpRequest request, double seconds = 15) {
        std::optional<HttpResult> result;
        client_->Send(std::move(request), [&](const HttpResult& r) { result = r; });
        EXPECT_TRUE(Pump([&] { return result.has_value(); }, seconds));
        return result.value_or(HttpResult{});
    }
    bool Pump(const std::function<bool()>& done, double seconds = 15) {
        return testing_support::PumpUntil(done, [&] { client_->Wait(5); }, seconds);
    }

    testing_support::TempDir dir_;
    platform::Settings saved_;
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<TestHttpServer> server_ = std::make_unique<TestHttpServer>();
    std::string body_;
    std::string version_ = "v1";
    std::atomic<bool> slow_{false};
    std::atomic<bool> cut_{false};
};

// The reader on a train: each way of getting no answer gives the stored body, marked stale,
// with one log line per address however often it is asked; without a stored copy the failure
// stands.
TEST_F(HttpOfflineTest, NoAnswerIsAnsweredFromTheStoredCopyMarkedStaleAndLoggedOnce) {
    const auto doc = server_->Url("/doc"), slow = server_->Url("/slow"), cut = server_->Url("/cut");
    for (const auto& url : {doc, slow, cut}) ASSERT_TRUE(Fetch(HttpRequest::Get(url)).Succeeded());
    const std::string never = server_->Url("/never-stored");

    slow_ = true;
    cut_ = true;
    platform::LogCapture log;
    for (const auto& url : {slow, cut}) {
        SCOPED_TRACE(url);
        for (int i = 0; i < 2; ++i) {
            const auto r = Fetch(HttpRequest::Get(url));
            ASSERT_TRUE(r.Succeeded()) << r.error;
            EXPECT_TRUE(r.response->stale);
            EXPECT_TRUE(r.response->fromCache);
        }
        EXPECT_EQ(log.Count("no answer for " + url), 1u);
    }

    server_.reset();  // refused from now on
    const auto r = Fetch(HttpRequest::Get(doc));
    ASSERT_TRUE(r.Succeeded());
    EXPECT_TRUE(r.response->stale);
    EXPECT_EQ(r.response->body, body_ + "v1");
    EXPECT_EQ(log.Count("HTTP cache: no answer for " + doc), 1u);
    EXPECT_EQ(Fetch(HttpRequest::Get(never)).state, HttpState::Error);

    // A copy cut short on disk is never served in place of an answer.
    const auto file = client_->Cache().FileFor(doc);
    auto bytes = platform::ReadFile(file).value();
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(platform::WriteFileAtomic(file, bytes));
    EXPECT_FALSE(Fetch(HttpRequest::Get(doc)).Succeeded());
    EXPECT_TRUE(log.Contains("HTTP cache: dropped"));

    // Nor does a request that asked not to use the cache get one.
    auto uncached = HttpRequest::Get(slow);
    uncached.useCache = false;
    EXPECT_FALSE(Fetch(uncached).Succeeded());
}

// Kept for the road: given at once from the device, checked in the background (the next
// request sees a new version), and never trimmed by age or size until released.
TEST_F(HttpOfflineTest, AKeptEntryIsGivenAtOnceCheckedInTheBackgroundAndNeverTrimmed) {
    const auto doc = server_->Url("/doc");
    ASSERT_TRUE(Fetch(HttpRequest::Get(doc)).Succeeded());
    ASSERT_TRUE(Fetch(HttpRequest::Get(server_->Url("/slow"))).Succeeded());
    auto& cache = client_->Cache();
    cache.Keep(doc);
    EXPECT_TRUE(cache.IsKept(doc));

    version_ = "v2";
    const auto before = server_->Requests().size();
    std::optional<HttpResult> kept;
    client_->Send(HttpRequest::Get(doc), [&](const HttpResult& r) { kept = r; });
    client_->Poll();
    ASSERT_TRUE(kept.has_value()) << "answered in the next poll, without waiting for the server";
    ASSERT_TRUE(kept->Succeeded());
    EXPECT_TRUE(kept->response->kept);
    EXPECT_EQ(kept->response->body, body_ + "v1");
    ASSERT_TRUE(Pump([&] { return client_->Pending() == 0; }));
    EXPECT_EQ(server_->Requests().size(), before + 1);
    EXPECT_EQ(server_->Requests().back().Header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(Fetch(HttpRequest::Get(doc)).response->body, body_ + "v2");
    EXPECT_TRUE(cache.IsKept(doc)) << "a new body stays kept";

    fs::last_write_time(cache.FileFor(doc),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    const auto report = cache.Maintain(std::chrono::hours(24), 0);
    EXPECT_EQ(report.removedBySize, 1) << "the other entry goes";
    EXPECT_EQ(report.removedByAge, 0);
    EXPECT_EQ(report.bytes, 0u) << "kept entries do not count against the limit";
    EXPECT_TRUE(cache.Load(doc));

    cache.Release(doc);
    EXPECT_FALSE(cache.IsKept(doc));
    EXPECT_EQ(cache.Maintain(std::chrono::hours(24), 0).removedByAge, 1);
    EXPECT_FALSE(cache.Load(doc));
}

// A body cut mid-way, or a line that goes quiet, resumes with a range from where it stopped
// instead of starting again; the joined body is whole and stored.
TEST_F(HttpOfflineTest, ACutOrStalledBodyResumesWithARange) {
    struct Case {
        const char* name;
        LossyProxy::Faults faults;
    };
    const Case cases[] = {
        {"cut", {.delay = std::chrono::milliseconds(0), .cutEvery = 100, .cutAt = 1, .stallAt = 0}},
        {"stalled", {.delay = std::chrono::milliseconds(0), .cutEvery = 0, .stallAt = 1}},
    };
    platform::Settings::Get().processingTimeout = 30;
    platform::Settings::Get().stallTimeout = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client_->Cache().Clear();
        LossyProxy proxy(server_->port(), c.faults);
        const auto url = proxy.BaseUrl() + "doc";
        const auto before = server_->Requests().size();
        const auto started = std::chrono::steady_clock::now();
        const auto r = Fetch(HttpRequest::Get(url));
        ASSERT_TRUE(r.Succeeded()) << r.error;
        EXPECT_EQ(r.response->body, body_ + "v1");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(proxy.Cuts() + proxy.Stalls(), 1);
        const auto requests = server_->Requests();
        ASSERT_EQ(requests.size(), before + 2);
        const auto range = requests.back().Header("Range");
        EXPECT_TRUE(range.starts_with("bytes=") && range != "bytes=0-") << range;
        EXPECT_EQ(requests.back().Header("If-Range"), "\"v1\"");
        EXPECT_EQ(client_->Cache().Load(url).value().body, body_ + "v1");
    }
}

}  // namespace
