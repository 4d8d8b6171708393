/*
 * Runs the HTTP client against a local server and checks how requests go out, how they end and
 * what their callbacks are given. A test registers routes, sends requests and pumps the loop,
 * since answers are delivered only while it is polled; the callback then fills a local variable
 * that the pump is waiting for. Routes that hold their answers until released let a test look at
 * the client with its connections full. Timeouts come from global settings, which the fixture
 * saves and restores around each test, or from the single request.
 */
#include "platform/net/http_client.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <zlib.h>

#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "common/test_http_server.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"

namespace {

using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpState;
using testing_support::TestHttpServer;

class HttpClientTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        // Copied before a test changes anything, because the settings are global and would carry
        // over into other tests.
        saved_ = platform::Settings::Get();
        client_ = std::make_unique<HttpClient>(HttpClient::Options{dir_.path() / "cache"});
    }
    void TearDown() override {
        // The client goes first, while the loop, the settings and the server are still there; left
        // to the members' own order, the server would be destroyed before it.
        client_.reset();
        platform::Settings::Get() = saved_;
        LoopTest::TearDown();
    }

    // Sends and runs the loop until the answer is delivered.
    HttpResult Fetch(HttpRequest request, double seconds = 10) {
        // Stays empty until the callback runs. If the time runs out the check fails and a default
        // result without a response is returned.
        std::optional<HttpResult> result;
        client_->Send(std::move(request), [&](const HttpResult& r) { result = r; });
        EXPECT_TRUE(Pump([&] { return result.has_value(); }, seconds));
        return result.value_or(HttpResult{});
    }
    // Returns whether the condition was met within the time. A condition that is never true makes
    // it a plain wait during which the client keeps working.
    bool Pump(const std::function<bool()>& done, double seconds = 10) {
        return testing_support::PumpUntil(
            done, [&] { client_->Wait(5); }, seconds);
    }

    testing_support::TempDir dir_;
    platform::Settings saved_;
    std::unique_ptr<HttpClient> client_;
    TestHttpServer http_;
};

TEST_F(HttpClientTest, GetDeliversStatusBodyAndHeadersInTheNetworkPhase) {
    http_.server().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Kind", "catalogue");
        res.set_content("{\"id\":1}", "application/json");
    });
    std::optional<platform::Phase> phase;
    std::optional<HttpResult> result;
    client_->Send(HttpRequest::Get(http_.Url("/doc")), [&](const HttpResult& r) {
        // Noted inside the callback, as the loop has moved on by the time the pump returns.
        phase = loop().phase();
        result = r;
    });
    EXPECT_FALSE(result) << "nothing is delivered outside a poll";
    ASSERT_TRUE(Pump([&] { return result.has_value(); }));
    EXPECT_EQ(phase, platform::Phase::Network);
    EXPECT_TRUE(result->Succeeded());
    EXPECT_EQ(result->response->status, 200);
    EXPECT_EQ(result->response->body, "{\"id\":1}");
    // The server sent "X-Kind"; header names are found whatever their case.
    EXPECT_EQ(result->response->Header("x-kind"), "catalogue");
    EXPECT_EQ(client_->Pending(), 0u);
}

TEST_F(HttpClientTest, PostSendsAnUrlEncodedFormInOrder) {
    std::string body;
    http_.server().Post("/events", [&](const httplib::Request& req, httplib::Response& res) {
        body = req.body;
        res.set_content("ok", "text/plain");
    });
    auto request = HttpRequest::Post(http_.Url("/events"));
    // The values hold characters that mean something in a form. A space must come out as %20, and
    // the "&" in "c&4" as %26, or the server would read a new field there.
    request.AddField("user_pseudo_id", "dev 1")
        .AddField("name", "choice")
        .AddField("value", R"({"serie_id":1,"choice_id":"c&4"})");
    const auto result = Fetch(request);
    ASSERT_TRUE(result.Succeeded());
    const auto seen = http_.Requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(body,
              "user_pseudo_id=dev%201&name=choice&value=%7B%22serie_id%22%3A1%2C%22choice_id%22%3A"
              "%22c%264%22%7D");
}

TEST_F(HttpClientTest, EachWayOfEndingGivesItsState) {
    // Short limits keep the test quick; the slow route's 1.5 s is well past the 0.6 s allowed for
    // processing.
    platform::Settings::Get().connectTimeout = 0.3;
    platform::Settings::Get().processingTimeout = 0.6;
    http_.server().Get("/500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("down", "text/plain");
    });
    http_.server().Get("/404",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    http_.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/plain");
    });
    http_.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Promises 1000 bytes, sends 10 and drops the connection.
        res.set_content_provider(1000, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     // Returning false ends the answer early, so the client has 10
                                     // of the 1000 bytes it was promised.
                                     sink.write("0123456789", 10);
                                     return false;
                                 });
    });
    testing_support::BlackholePort blackhole;
    TestHttpServer closed;  // a port that is then closed again: connection refused
    // The address is taken while the server is up, since its port has to be known before it stops.
    const std::string refused = closed.Url("/x");
    closed.server().stop();

    struct Case {
        std::string url;
        // Tells how the transfer ended, apart from the status: a 500 that arrives whole is
        // Finished, yet does not count as success.
        HttpState state;
        // The cut answer has 200 here although it ends in Error, because its headers had arrived
        // before the connection dropped.
        long status;  // 0: no response object
        bool success;
    };
    const Case cases[] = {
        {http_.Url("/500"), HttpState::Finished, 500, false},
        {http_.Url("/404"), HttpState::Finished, 404, false},
        {http_.Url("/slow"), HttpState::TimedOut, 0, false},
        {http_.Url("/cut"), HttpState::Error, 200, false},
        {refused, HttpState::Error, 0, false},
        {"http://127.0.0.1:" + std::to_string(blackhole.port()) + "/",
         HttpState::ConnectionTimedOut, 0, false},
        {"file:///etc/passwd", HttpState::Error, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto result = Fetch(HttpRequest::Get(c.url));
        EXPECT_EQ(result.state, c.state) << platform::ToString(result.state) << " " << result.error;
        // Reads a missing response as 0, to match the table.
        EXPECT_EQ(result.response ? result.response->status : 0, c.status);
        EXPECT_EQ(result.Succeeded(), c.success);
        if (c.state != HttpState::Finished) {
            EXPECT_FALSE(result.error.empty());
        }
    }
}

// A 200 MB catalogue took the reader to 5.5 GB and a 300 MB package was taken whole: answers
// had no cap. Over its cap an answer ends as an error, refused on its Content-Length before
// the body, or cut as it grows past the cap (no length given, or a compressed body).
TEST_F(HttpClientTest, DownloadOverItsCapIsCut) {
    // 1048576 bytes, the number written out in the messages checked below.
    constexpr std::size_t kCap = 1 << 20;
    // Never reports an end, so the body stops only when a write fails on a closed connection. At
    // 64 KiB a piece, 16 pieces fill the cap and the next one passes it.
    const auto endless = [](size_t, httplib::DataSink& sink) {
        const std::string chunk(64 * 1024, 'a');
        return sink.write(chunk.data(), chunk.size());
    };
    http_.server().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
        // Declares 1 GiB, 1024 times the cap, so the length alone is enough to refuse it.
        res.set_content_provider(std::size_t{1} << 30, "application/zip",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     return endless(offset, sink);
                                 });
    });
    http_.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        // A chunked answer has no Content-Length; the client can only count what arrives.
        res.set_chunked_content_provider("application/json", endless);
    });
    // 64 MiB of zeros in 64 KiB of deflate: the length says nothing of what it inflates to.
    std::string zeros(64u << 20, '\0');
    // An upper bound to size the buffer with. compress replaces it with the number of bytes
    // written, to which the string is then cut.
    uLongf packedSize = compressBound(zeros.size());
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                       reinterpret_cast<const Bytef*>(zeros.data()), zeros.size()),
              Z_OK);
    packed.resize(packedSize);
    zeros = {};
    http_.server().Get("/deflated", [&](const httplib::Request&, httplib::Response& res) {
        // The header makes the client inflate the body. The packed bytes are under the cap, so
        // only counting the inflated ones can catch it.
        res.set_header("Content-Encoding", "deflate");
        res.set_content(packed, "application/json");
    });
    http_.server().Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
        // Exactly as long as the cap, to show that the limit itself is still allowed.
        res.set_content(std::string(kCap, 'b'), "text/plain");
    });

    for (const char* path : {"/declared", "/chunked", "/deflated"}) {
        SCOPED_TRACE(path);
        // One capture for each route, so that the count of one line belongs to this request alone.
        platform::LogCapture log;
        auto request = HttpRequest::Get(http_.Url(path));
        request.maxBodyBytes = kCap;
        const auto result = Fetch(std::move(request));
        EXPECT_EQ(result.state, HttpState::Error) << result.error;
        EXPECT_EQ(result.error, "the answer is larger than its limit of 1048576 bytes");
        // Whatever arrived before the cut is not handed over as if it were an answer.
        EXPECT_TRUE(!result.response || result.response->body.empty());
        EXPECT_EQ(log.Count("1048576 bytes; cut"), 1u);
    }
    auto exact = HttpRequest::Get(http_.Url("/exact"));
    exact.maxBodyBytes = kCap;
    const auto result = Fetch(std::move(exact));
    EXPECT_TRUE(result.Succeeded()) << result.error;
    EXPECT_EQ(result.response->body.size(), kCap);
    // The same route as above, now without a cap on the request, so the refusal came from the cap
    // and not from the encoding.
    EXPECT_FALSE(Fetch(HttpRequest::Get(http_.Url("/deflated"))).response->body.empty())
        << "without a cap the whole body is taken";
}

TEST_F(HttpClientTest, AbortEndsARequestWithTheAbortedState) {
    http_.HoldRoute("/held", "never");
    std::optional<HttpResult> result;
    const auto id = client_->Send(HttpRequest::Get(http_.Url("/held")),
                                  [&](const HttpResult& r) { result = r; });
    // Waits until the server holds the request, so that the abort hits one that is really on its
    // way.
    ASSERT_TRUE(Pump([&] { return http_.InFlight() == 1; }));
    EXPECT_TRUE(client_->Abort(id));
    // The second call finds nothing left to abort, even though the callback has not been seen to
    // run yet.
    EXPECT_FALSE(client_->Abort(id));
    // Aborting does not drop the callback: it still comes through the loop, with the Aborted state
    // and no response.
    ASSERT_TRUE(Pump([&] { return result.has_value(); }));
    EXPECT_EQ(result->state, HttpState::Aborted);
    EXPECT_FALSE(result->response);
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
    http_.server().Get(
        "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    http_.server().Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("moved here", "text/plain");
    });
    const auto result = Fetch(HttpRequest::Get(http_.Url("/old")));
    // The redirect itself is not reported; the caller gets the answer of the address it leads to.
    ASSERT_TRUE(result.Succeeded());
    EXPECT_EQ(result.response->body, "moved here");
}

TEST_F(HttpClientTest, EightConnectionsToOneServerAndTheNinthWaits) {
    // Matches each numbered package and holds its answer until Release, which keeps the
    // connections busy.
    http_.HoldRoute(R"(/package/(\d+))", std::string(1000, 'p'));
    int finished = 0;
    for (int i = 0; i < 9; ++i)
        client_->Send(HttpRequest::Get(http_.Url("/package/" + std::to_string(i))),
                      [&](const HttpResult& r) { finished += r.Succeeded(); });
    ASSERT_TRUE(Pump([&] { return http_.InFlight() == 8; }));
    // Give the ninth every chance to get through before the others are answered.
    Pump([] { return false; }, 0.3);
    // Still eight after the extra wait, so the ninth is held back by the client and was not merely
    // slow to arrive.
    EXPECT_EQ(http_.InFlight(), 8);
    EXPECT_EQ(http_.Requests().size(), 8u);
    http_.Release();
    ASSERT_TRUE(Pump([&] { return finished == 9; }));
    // The highest number seen at once stays 8, so the ninth went out only after an earlier one had
    // ended.
    EXPECT_EQ(http_.MaxInFlight(), 8);
    EXPECT_EQ(http_.Requests().size(), 9u);
}

// curl's own queue counted the wait against a queued request's timeouts, so a ninth package
// behind eight slow ones failed with "Connection timed out after 0 milliseconds".
TEST_F(HttpClientTest, AWaitingRequestsTimeoutsStartWhenItGoesOut) {
    http_.HoldRoute(R"(/package/(\d+))", "p");
    http_.server().Get("/quick", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("q", "text/plain");
    });
    // These fill the eight connections to the server. Their answers do not matter here, so they
    // have no callback.
    for (int i = 0; i < 8; ++i)
        client_->Send(HttpRequest::Get(http_.Url("/package/" + std::to_string(i))), nullptr);
    auto ninth = HttpRequest::Get(http_.Url("/quick"));
    // Both limits are shorter than the 0.8 s wait below. Had they been counted from Send, the
    // request would have timed out before a connection was free.
    ninth.connectTimeout = 0.2;
    ninth.processingTimeout = 0.4;
    std::optional<HttpResult> result;
    client_->Send(ninth, [&](const HttpResult& r) { result = r; });
    ASSERT_TRUE(Pump([&] { return http_.InFlight() == 8; }));
    Pump([] { return false; }, 0.8);
    // Neither answered nor failed: the request is still waiting its turn.
    EXPECT_FALSE(result);
    http_.Release();
    ASSERT_TRUE(Pump([&] { return result.has_value(); }));
    EXPECT_TRUE(result->Succeeded()) << platform::ToString(result->state) << " " << result->error;
}

TEST_F(HttpClientTest, AbortingAWaitingRequestEndsItWithoutSendingIt) {
    http_.HoldRoute(R"(/package/(\d+))", "p");
    for (int i = 0; i < 8; ++i)
        client_->Send(HttpRequest::Get(http_.Url("/package/" + std::to_string(i))), nullptr);
    std::optional<HttpResult> result;
    const auto id = client_->Send(HttpRequest::Get(http_.Url("/package/8")),
                                  [&](const HttpResult& r) { result = r; });
    // With eight in flight the ninth is certain to be waiting when it is aborted.
    ASSERT_TRUE(Pump([&] { return http_.InFlight() == 8; }));
    EXPECT_TRUE(client_->Abort(id));
    // The result arrives while the eight are still held, so an aborted request needs no free
    // connection to end.
    ASSERT_TRUE(Pump([&] { return result.has_value(); }));
    EXPECT_EQ(result->state, HttpState::Aborted);
    http_.Release();
    // The freed connections would have let the ninth out by now if it were still queued, which
    // makes the count of 0 below mean something.
    ASSERT_TRUE(Pump([&] { return client_->Pending() == 0; }));
    EXPECT_EQ(http_.Count("/package/8"), 0);
}

TEST_F(HttpClientTest, AThrowingCallbackIsLoggedAndOthersStillRun) {
    http_.server().Get("/a", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("a", "text/plain");
    });
    platform::LogCapture log;
    int calls = 0;
    client_->Send(HttpRequest::Get(http_.Url("/a")), [&](const HttpResult&) {
        // Counted before the throw, so both callbacks add to the total whichever runs first.
        ++calls;
        throw std::runtime_error("boom");
    });
    client_->Send(HttpRequest::Get(http_.Url("/a")), [&](const HttpResult&) { ++calls; });
    ASSERT_TRUE(Pump([&] { return calls == 2; }));
    EXPECT_TRUE(log.Contains("boom"));
}

TEST_F(HttpClientTest, RequestsSentAgainFromACallbackGoOut) {
    int calls = 0;
    http_.server().Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
        // The first two calls give 503 and the third 200.
        res.status = ++calls < 3 ? 503 : 200;
    });
    int answers = 0;
    // A std::function, so that the callback can name itself and be sent again. It is captured by
    // reference and must outlive the requests that use it.
    std::function<void(const HttpResult&)> again = [&](const HttpResult& r) {
        ++answers;
        // Sends from inside a delivery, while the client is still handing out answers; the new
        // request must not be lost.
        if (!r.Succeeded()) client_->Send(HttpRequest::Get(http_.Url("/flaky")), again);
    };
    client_->Send(HttpRequest::Get(http_.Url("/flaky")), again);
    ASSERT_TRUE(Pump([&] { return answers == 3; }));
    // One call for each answer: the client adds no retries of its own, and none follows the
    // success.
    EXPECT_EQ(calls, 3);
}

}  // namespace
