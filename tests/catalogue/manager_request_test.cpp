/*
 * Drives the catalogue's request object through the real HTTP client against a loopback server,
 * and checks what reaches its receivers, what is logged and how often each address was asked for.
 * A test scripts or holds a route, starts a request, then pumps the loop until the expected effect
 * shows, because answers are delivered while the loop runs. The client, settings, preferences,
 * story variables and picture cache are shared by the process, so the fixture resets or restores
 * them and cancels open transfers before a server goes away. The cases cover resending and its
 * delays, size caps, timeouts, parallel downloads, pictures, and answers that outlive their
 * screen.
 */
#include "catalogue/manager_request.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "common/test_http_server.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"
#include "story/variables.hpp"

namespace {

using morvane::Manager_Request;
using morvane::Variables;
using platform::LogLevel;
using testing_support::TestHttpServer;

// How the loopback server answers one request.
struct Answer {
    // Ok and Status are sent alike by Script(). The kind is kept apart so that a test can tell an
    // error status from the ways a transfer itself fails.
    enum Kind { Ok, Status, Slow, Cut, Stall } kind = Ok;
    int status = 200;
    std::string body;
};
Answer Ok(std::string body) {
    return {Answer::Ok, 200, std::move(body)};
}
Answer Status(int status, std::string body = "failed") {
    return {Answer::Status, status, std::move(body)};
}
const Answer kSlow{Answer::Slow, 200, "late"};     // answers after the processing timeout
const Answer kCut{Answer::Cut, 200, "{\"cut"};     // part of the body, then the line drops
const Answer kStall{Answer::Stall, 200, "{\"st"};  // part of the body, then silence

// Owns the server, the element tree with the request object under test, and a record of the
// answers handed over. SetUp leaves all of it ready for a test to send its first request.
class ManagerRequestTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        saved_ = platform::Settings::Get();
        auto& settings = platform::Settings::Get();
        settings.dataDir = dir_.path().string();
        // Short limits keep the timeout cases quick. They are tied to Script(), whose pauses of
        // 0.7 s must stay longer than the processing timeout of 0.4 s.
        settings.connectTimeout = 0.3;
        settings.processingTimeout = 0.4;
        NewServer();
        platform::Prefs::Get().Open(dir_.path());
        // The client outlives each test, so leftovers are dropped before it is given this test's
        // own cache directory.
        platform::HttpClient::Main().Cancel();
        platform::HttpClient::Main().SetCacheDir(dir_.path() / "http_cache");
        // The element tree owns the request object. This pointer is no longer valid once root_ is
        // reset or replaced.
        request_ = &root_->Add<Manager_Request>();
        Receive(*request_);
        request_->SetUp();
    }
    // Every answer the request object takes, in `got_`.
    void Receive(Manager_Request& request) {
        receivers_ = std::make_shared<Manager_Request::Receivers>();
        receivers_->getSerie = [this](const std::string& b) { got_.push_back(b); };
        receivers_->loadXml = [this](const std::string& b) { got_.push_back(b); };
        // The index is joined to the body, so "done" for package 3 is recorded as "done#3" and one
        // comparison checks both.
        receivers_->loadedAssetPackage = [this](const std::string& b, int n) {
            got_.push_back(b + "#" + std::to_string(n));
        };
        receivers_->downloadCrossPromo = [this](const std::string& b) { got_.push_back(b); };
        // The fixture keeps a share of the receivers. A test can therefore set a further handler
        // after binding, and the handlers stay alive when the request object is destroyed.
        request.Bind(receivers_);
    }
    void TearDown() override {
        // Transfers are cancelled first, so none is still running when the request object and the
        // server are taken down.
        platform::HttpClient::Main().Cancel();
        root_.reset();
        http_.reset();
        Variables::Reset();
        platform::Settings::Get() = saved_;
        LoopTest::TearDown();
    }

    // A fresh server (and request log); the API base points at it.
    void NewServer() {
        // The old server may still have open requests from the previous case, so they are
        // cancelled before it is destroyed.
        platform::HttpClient::Main().Cancel();
        http_.reset();
        http_ = std::make_unique<TestHttpServer>();
        platform::Settings::Get().apiBase = http_->Url("/");
        Variables::Reset();
        // The user is set after the reset, which gives requests lang=en unless a test changes the
        // language.
        Variables::user = std::make_unique<morvane::User>("en");
    }

    // Answers the requests for `path` one by one from `script`; the last answer repeats.
    void Script(const std::string& path, std::vector<Answer> script) {
        // The route's handler outlives this call and runs on the server's threads, so the answers
        // are shared with it and guarded by a mutex. The script needs at least one answer, since
        // front() is read without a check.
        auto answers = std::make_shared<std::deque<Answer>>(script.begin(), script.end());
        auto mutex = std::make_shared<std::mutex>();
        http_->server().Get(
            path, [answers, mutex](const httplib::Request&, httplib::Response& res) {
                Answer a;
                {
                    // The lock covers just the choice of the answer. Held during the pauses below,
                    // it would make parallel requests wait for each other.
                    std::lock_guard lock(*mutex);
                    a = answers->front();
                    // The last answer is not removed. With {500, 500, Ok} the third request gets
                    // Ok, and so does a fourth.
                    if (answers->size() > 1) answers->pop_front();
                }
                switch (a.kind) {
                    case Answer::Ok:
                    case Answer::Status:
                        res.status = a.status;
                        res.set_content(a.body, "application/octet-stream");
                        break;
                    case Answer::Slow:
                        // Longer than the processing timeout of 0.4 s, so the client gives up
                        // before a single byte of the body is sent.
                        std::this_thread::sleep_for(std::chrono::milliseconds(700));
                        res.set_content(a.body, "text/plain");
                        break;
                    case Answer::Cut:
                    case Answer::Stall:
                        // A length of 1000 is announced but four or five bytes are written, so the
                        // client can tell that the body is incomplete.
                        res.set_content_provider(
                            1000, "application/json",
                            [a](size_t offset, size_t, httplib::DataSink& sink) {
                                if (offset > 0) return false;
                                sink.write(a.body.data(), a.body.size());
                                // The pause comes after the first bytes. The processing timeout
                                // then strikes while part of the body has already arrived, which
                                // is what sets Stall apart from Slow.
                                if (a.kind == Answer::Stall)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                                return false;
                            });
                        break;
                }
            });
    }

    // Gives true as soon as `done` holds and false when the time runs out. Waiting on the client
    // between rounds lets transfers progress without a busy loop.
    bool Pump(const std::function<bool()>& done, double seconds = 5) {
        return testing_support::PumpUntil(
            done, [] { platform::HttpClient::Main().Wait(5); }, seconds);
    }
    // Runs the loop for a while (real time), to see that nothing more happens.
    void Settle(double seconds = 0.3) {
        Pump([] { return false; }, seconds);
    }
    static bool HasLineStarting(const platform::LogCapture& log, LogLevel level,
                                const std::string& start) {
        // Compares the start of the line alone, for messages that end in a text from the client
        // which the tests do not fix.
        for (const auto& l : log.Lines())
            if (l.level == level && l.text.rfind(start, 0) == 0) return true;
        return false;
    }

    testing_support::TempDir dir_;
    std::unique_ptr<TestHttpServer> http_;
    platform::Settings saved_;
    std::unique_ptr<platform::Element> root_ = std::make_unique<platform::Element>("Root");
    Manager_Request* request_ = nullptr;
    std::shared_ptr<Manager_Request::Receivers> receivers_;
    // Grows with each answer. Tests with several cases clear it between them, so that an earlier
    // answer is not taken for the current one.
    std::vector<std::string> got_;
};

const std::string kCatalogue = "/api/v1/series/1/";
// The query for the fixture's defaults: an English user and no beta preference.
const std::string kCatalogueQuery = "?lang=en&platform=0&v=1&availability=3";

TEST_F(ManagerRequestTest, CatalogueAddressForEachLanguageAndBetaMode) {
    // The route is matched without the query, so this one script answers all four cases. The query
    // itself is checked from the server's request log.
    Script(kCatalogue, {Ok("{}")});
    struct Case {
        const char* language;
        bool beta;
        const char* query;
    };
    // The language goes straight into the address, and beta mode changes availability from 3 to 1.
    const Case cases[] = {
        {"en", false, "?lang=en&platform=0&v=1&availability=3"},
        {"en", true, "?lang=en&platform=0&v=1&availability=1"},
        {"fr", false, "?lang=fr&platform=0&v=1&availability=3"},
        {"fr", true, "?lang=fr&platform=0&v=1&availability=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Variables::user->language = c.language;
        // Preferences last from one case to the next, so the cases without beta have to delete the
        // key that the case before them set.
        if (c.beta)
            platform::Prefs::Get().SetInt("beta", 1);
        else
            platform::Prefs::Get().DeleteKey("beta");
        got_.clear();
        platform::LogCapture log;
        request_->GetSerie();
        EXPECT_TRUE(log.Has(LogLevel::Info, http_->Url(kCatalogue) + c.query))
            << "the address is logged before sending";
        ASSERT_TRUE(Pump([&] { return !got_.empty(); }));
        EXPECT_EQ(http_->Requests().back().path, kCatalogue + c.query);
        EXPECT_TRUE(log.Has(LogLevel::Info, "Request Finished Successfully!\n{}"));
        EXPECT_EQ(got_, std::vector<std::string>{"{}"});
    }
}

// The catalogue, the script and the packages, for each way a first attempt can end: what is
// logged, and whether the same request goes out again and then reaches its screen.
TEST_F(ManagerRequestTest, RequiredDownloadsAnswerHandling) {
    enum Op { Serie, Xml, Package };
    struct Case {
        Op op;
        Answer first;
        LogLevel level;
        std::string line;  // start of the line logged for the failure
        bool again;
    };
    // An error status and a processing timeout make all three requests go out again. A line that
    // drops divides them: the script and the package are resent, the catalogue is not.
    const Case cases[] = {
        {Serie, Status(500), LogLevel::Info, "GetSerie Error", true},
        {Xml, Status(404), LogLevel::Info, "GetSerie Error", true},
        {Package, Status(503), LogLevel::Info, "GetSerie Error", true},
        {Serie, kCut, LogLevel::Error, "Request Finished with Error! ", false},
        {Xml, kCut, LogLevel::Error, "Request Finished with Error! ", true},
        {Package, kCut, LogLevel::Error, "Request Finished with Error! ", true},
        {Serie, kSlow, LogLevel::Error, "Processing the request Timed Out!", true},
        {Xml, kSlow, LogLevel::Error, "Processing the request Timed Out!", true},
        {Package, kSlow, LogLevel::Error, "Processing the request Timed Out!", true},
    };
    for (const auto& c : cases) {
        // A new server for each case starts the request count at zero, so the totals below belong
        // to this case alone.
        NewServer();
        const std::string path = c.op == Serie ? kCatalogue : "/download";
        // Count() compares the address with its query, while the route is registered by path. Only
        // the catalogue has a query, so only there do the two differ.
        const std::string target = c.op == Serie ? kCatalogue + kCatalogueQuery : path;
        SCOPED_TRACE(std::to_string(c.op) + " " + c.line);
        // The second answer differs from the first, so "done" in got_ proves that it came from the
        // resend.
        Script(path, {c.first, Ok("done")});
        got_.clear();
        platform::LogCapture log;
        if (c.op == Serie) request_->GetSerie();
        if (c.op == Xml) request_->GetXml(http_->Url(path));
        if (c.op == Package) request_->GetAssetPackage(http_->Url(path), 3);
        if (c.again) {
            // The first resend waits one second, which fits well within the five seconds that Pump
            // allows.
            ASSERT_TRUE(Pump([&] { return !got_.empty(); }));
            EXPECT_EQ(got_, std::vector<std::string>{c.op == Package ? "done#3" : "done"});
            EXPECT_EQ(http_->Count(target), 2) << "the same address again";
            EXPECT_TRUE(log.Has(LogLevel::Info, "Request Finished Successfully!\ndone"));
        } else {
            ASSERT_TRUE(Pump([&] { return log.Contains(c.line); }));
            Settle();
            EXPECT_TRUE(got_.empty());
            EXPECT_EQ(http_->Count(target), 1);
        }
        EXPECT_TRUE(HasLineStarting(log, c.level, c.line));
        // With an error status the transfer itself completed, so the body is logged as a finished
        // request in addition to the "GetSerie Error" line.
        if (c.first.kind == Answer::Status) {
            EXPECT_TRUE(log.Has(LogLevel::Info, "Request Finished Successfully!\nfailed"));
        }
    }
}

// Declared here because the cap test needs it before its definition, which stands with the picture
// tests.
platform::Image& NewImage(platform::Element& root, const std::string& name);

// A 200 MB catalogue took the reader to 5.5 GB; a 300 MB package was taken whole before it was
// refused as not a zip. Each kind has its cap: one byte over it is cut before the body and
// handled as a failed download (the catalogue's notice, the script and package sent again).
TEST_F(ManagerRequestTest, EachKindOfDownloadIsCutOverItsCap) {
    enum Op { Serie, Xml, Package, Picture, CrossPromo };
    const struct {
        Op op;
        std::size_t cap;
        bool again;
    } cases[] = {
        {Serie, Manager_Request::kMaxDocumentBytes, false},
        {Xml, Manager_Request::kMaxScriptBytes, true},
        {Package, Manager_Request::kMaxPackageBytes, true},
        {Picture, Manager_Request::kMaxPictureBytes, false},
        {CrossPromo, Manager_Request::kMaxDocumentBytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.op));
        NewServer();
        const std::string path = c.op == Serie ? kCatalogue : "/download";
        auto sent = std::make_shared<std::atomic<int>>(0);
        // The counter is shared with the server's thread. The first request gets the oversized
        // body and later ones get "done", so a resend can succeed.
        http_->server().Get(path, [c, sent](const httplib::Request&, httplib::Response& res) {
            if ((*sent)++ > 0) return res.set_content("done", "text/plain");
            // The length announced is one byte over the cap. The body is produced in chunks of 64
            // KiB on demand, so even the package's cap needs no string of that size in the test.
            res.set_content_provider(c.cap + 1, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink& sink) {
                                         const std::string chunk(64 * 1024, 'a');
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        bool failed = false;
        // The receivers are shared with the request object, so this takes effect without binding
        // again. It is set anew in each pass because it refers to that pass's own flag.
        receivers_->getSerieFailed = [&] { failed = true; };
        got_.clear();
        platform::LogCapture log;
        // Made for every kind, although only the picture request receives it. The comparison at
        // the end of the loop can then be the same for all cases.
        auto& image = NewImage(*root_, "image");
        const auto before = image.picture;
        const auto url = http_->Url(path);
        if (c.op == Serie) request_->GetSerie();
        if (c.op == Xml) request_->GetXml(url);
        if (c.op == Package) request_->GetAssetPackage(url, 3);
        if (c.op == Picture) request_->GetImage(url, image);
        if (c.op == CrossPromo) request_->GetCrossPromo(url);
        // The limit appears in the message, so this also proves that the cap applied is the one
        // meant for this kind of download.
        const std::string cut = "the answer is larger than its limit of " +
                                std::to_string(c.cap) + " bytes";
        ASSERT_TRUE(Pump([&] { return log.Contains(cut); }));
        if (c.again) {
            ASSERT_TRUE(Pump([&] { return !got_.empty(); }));
            EXPECT_EQ(got_, std::vector<std::string>{c.op == Package ? "done#3" : "done"});
            EXPECT_TRUE(log.Has(LogLevel::Error, "Request Finished with Error! " + cut + "\n"));
        } else {
            Settle();
            EXPECT_EQ(*sent, 1);
            // The campaign takes any answer, a failed one too: this one comes empty.
            EXPECT_EQ(got_, c.op == CrossPromo ? std::vector<std::string>{""}
                                               : std::vector<std::string>{});
            // Only the catalogue tells its screen that the download failed. For the picture and
            // the campaign the flag has to stay false.
            EXPECT_EQ(failed, c.op == Serie);
            EXPECT_EQ(image.picture, before);
        }
    }
}

// The log and the terminal got the raw bytes of every package and picture.
TEST_F(ManagerRequestTest, AnswerThatIsNotTextIsLoggedAsItsSizeAndType) {
    // The length is given because the data contains zero bytes. Built from the literal alone, the
    // string would end after five bytes.
    const std::string zip("PK\3\4\24\0\0\0\x08\0\xff\xfe binary", 19);
    // Accented text in UTF-8 counts as text and is logged as it came. A single zero byte is enough
    // for the third body to be logged by size, although the rest of it is readable.
    const struct {
        std::string body, logged;
    } cases[] = {
        {zip, "<19 bytes, application/octet-stream>"},
        {"caf\xc3\xa9 {\"a\": 1}", "caf\xc3\xa9 {\"a\": 1}"},
        {std::string("text\0nul", 8), "<8 bytes, application/octet-stream>"},
    };
    for (const auto& c : cases) {
        NewServer();
        Script("/download", {Ok(c.body)});
        got_.clear();
        platform::LogCapture log;
        request_->GetAssetPackage(http_->Url("/download"), 1);
        ASSERT_TRUE(Pump([&] { return !got_.empty(); }));
        EXPECT_TRUE(log.Has(LogLevel::Info, "Request Finished Successfully!\n" + c.logged))
            << c.logged;
        EXPECT_EQ(got_, std::vector<std::string>{c.body + "#1"}) << "handed over whole";
    }
}

// The states that come from the connection rather than the answer.
TEST_F(ManagerRequestTest, RequiredDownloadsWhenTheServerCannotBeReached) {
    enum Op { Serie, Xml, Package };
    // Refused is an address whose server is gone, Blackhole a port where the connection is never
    // completed, and Held a request that arrives but gets no answer until the client aborts it.
    enum Where { Refused, Blackhole, Held };
    struct Case {
        Op op;
        Where where;
        LogLevel level;
        std::string line;
        bool again;
    };
    // A connection timeout is resent for all three, and an abort for none. A refused connection
    // follows the same split as a dropped line: the catalogue is not sent again, the script and
    // the package are.
    const Case cases[] = {
        {Serie, Refused, LogLevel::Error, "Request Finished with Error! ", false},
        {Xml, Refused, LogLevel::Error, "Request Finished with Error! ", true},
        {Package, Refused, LogLevel::Error, "Request Finished with Error! ", true},
        {Serie, Blackhole, LogLevel::Error, "Connection Timed Out!", true},
        {Xml, Blackhole, LogLevel::Error, "Connection Timed Out!", true},
        {Package, Blackhole, LogLevel::Error, "Connection Timed Out!", true},
        {Serie, Held, LogLevel::Warning, "Request Aborted!", false},
        {Xml, Held, LogLevel::Warning, "Request Aborted!", false},
        {Package, Held, LogLevel::Warning, "Request Aborted!", false},
    };
    testing_support::BlackholePort blackhole;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " " + c.line);
        NewServer();
        std::string base = http_->Url("/");
        if (c.where == Refused) {
            // This server is destroyed at the end of the block, so its address is well formed but
            // nobody listens there any more.
            TestHttpServer gone;
            base = gone.Url("/");
        } else if (c.where == Blackhole) {
            base = "http://127.0.0.1:" + std::to_string(blackhole.port()) + "/";
        } else {
            http_->HoldRoute(".*", "held");
        }
        // NewServer() has just pointed everything at the live server. The base, the variables and
        // the user are set again in the same order for this case's address.
        platform::Settings::Get().apiBase = base;
        Variables::Reset();
        Variables::user = std::make_unique<morvane::User>("en");
        got_.clear();
        platform::LogCapture log;
        if (c.op == Serie) request_->GetSerie();
        if (c.op == Xml) request_->GetXml(base + "episode.xml");
        if (c.op == Package) request_->GetAssetPackage(base + "package.zip", 1);
        if (c.where == Held) {
            // The abort must meet a request that the server already has, so its arrival is awaited
            // first.
            ASSERT_TRUE(Pump([&] { return http_->InFlight() == 1; }));
            platform::HttpClient::Main().AbortAll();
        }
        ASSERT_TRUE(Pump([&] { return HasLineStarting(log, c.level, c.line); }));
        // A second attempt shows as a second failure of the same kind.
        const bool twice = Pump(
            [&] {
                int n = 0;
                for (const auto& l : log.Lines()) n += l.text.rfind(c.line, 0) == 0;
                return n >= 2;
            },
            c.again ? 5 : 0.5);
        // For the cases that resend, five seconds cover the first failure, the one-second delay
        // and a second connection timeout of 0.3 s.
        EXPECT_EQ(twice, c.again);
        EXPECT_TRUE(got_.empty());
        if (c.line.rfind("Request Finished with Error! ", 0) == 0) {
            EXPECT_FALSE(log.Contains("No Exception")) << "the client's message is logged";
        }
    }
}

TEST_F(ManagerRequestTest, ResendsBackOffFromOneSecondWithoutLimit) {
    // Indexed by the number of the resend, so the leading 0 is a filler that the loop from 1
    // skips. The delay doubles until the cap: the fifth is 16 s, and the sixth would be 32 s but
    // is held at 30 s.
    const double expected[] = {0, 1, 2, 4, 8, 16, 30, 30, 30, 30, 30};
    for (int n = 1; n <= 10; ++n) EXPECT_DOUBLE_EQ(Manager_Request::ResendDelay(n), expected[n]);
    // A very high count still gives the cap, so the doubling must not overflow or run away.
    EXPECT_DOUBLE_EQ(Manager_Request::ResendDelay(1000), 30);

    // A script that fails twice: sent at 0, then after 1 and 2 s.
    Script("/episode.xml", {Status(500), Status(500), Ok("<x/>")});
    request_->GetXml(http_->Url("/episode.xml"));
    ASSERT_TRUE(Pump([&] { return http_->Count("/episode.xml") == 2; }));
    // Measured on the loop's unscaled clock, which is the lower bound for when the second request
    // may have been sent.
    EXPECT_GE(loop().unscaledTime(), 1.0) << "no resend at once";
    ASSERT_TRUE(Pump([&] { return !got_.empty(); }, 10));
    EXPECT_EQ(got_, std::vector<std::string>{"<x/>"});
    EXPECT_EQ(http_->Count("/episode.xml"), 3);
    // The two delays add up: 1 s after the first failure and 2 s after the second.
    EXPECT_GE(loop().unscaledTime(), 3.0);
}

TEST_F(ManagerRequestTest, PackagesInFlightTogetherKeepTheirIndex) {
    http_->server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The later packages answer first.
        const int n = std::stoi(req.matches[1]);
        // Package 0 waits 80 ms and package 3 waits 20 ms, so the answers tend to arrive in the
        // reverse of the order in which they were requested.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (4 - n)));
        res.set_content("pkg" + std::to_string(n), "application/zip");
    });
    for (int k = 0; k < 4; ++k) request_->GetAssetPackage(http_->Url("/p/" + std::to_string(k)), k);
    ASSERT_TRUE(Pump([&] { return got_.size() == 4; }));
    // The order of arrival is not part of the rule. What counts is that each body still carries
    // the index it was requested with.
    std::sort(got_.begin(), got_.end());
    EXPECT_EQ(got_, (std::vector<std::string>{"pkg0#0", "pkg1#1", "pkg2#2", "pkg3#3"}));
}

TEST_F(ManagerRequestTest, EightPackagesDownloadAtOnceAndANinthWaits) {
    platform::Settings::Get().processingTimeout = 10;  // held answers must not time out
    // Lowered on purpose. Without it, eight parallel requests could be left over from an earlier
    // SetUp and would prove nothing about the one below.
    platform::HttpClient::Main().SetMaxConnectionsPerServer(2);
    // Replacing the root destroys the first request object. That must happen before the new one is
    // set up, because a second one beside a live one removes itself.
    root_ = std::make_unique<platform::Element>("Episode");
    request_ = &root_->Add<Manager_Request>();
    // The new object has no receivers yet, so the recording ones are bound to it as in SetUp.
    Receive(*request_);
    request_->SetUp();  // sets the client back to 8 per server
    http_->HoldRoute(R"(/packages/(\d+)\.zip)", "zip");
    for (int k = 0; k < 9; ++k)
        request_->GetAssetPackage(http_->Url("/packages/" + std::to_string(k) + ".zip"), k);
    ASSERT_TRUE(Pump([&] { return http_->InFlight() == 8; }));
    Settle(0.2);
    // The ninth request has not even reached the server, so it is the client that holds it back.
    EXPECT_EQ(http_->Requests().size(), 8u);
    http_->Release();
    ASSERT_TRUE(Pump([&] { return got_.size() == 9; }));
    // Checked after all nine are through: the ninth started only when a place was free, and the
    // number in flight never rose above eight.
    EXPECT_EQ(http_->MaxInFlight(), 8);
}

TEST_F(ManagerRequestTest, ChoiceStatisticsAreParsedIntoTheSessionState) {
    struct Case {
        Answer answer;
        bool stored;
        std::string logged;  // a fragment of an error line, or empty
    };
    // Statistics are stored only from a complete, successful answer that is a JSON object. The
    // body sent with status 500 would parse well, so that case shows that the status alone is
    // enough to discard it.
    const Case cases[] = {
        {Ok(R"({"c4":[0.25,0.75]})"), true, ""},
        {Ok("{\"c4\": [0.25,"), false, "parse error"},
        {Ok("<html>busy</html>"), false, "parse error"},
        {Ok("[0.5, 0.5]"), false, "not a JSON object"},
        {Status(500, R"({"c4":[1]})"), false, ""},
        {kCut, false, ""},
        {kSlow, false, ""},
    };
    for (const auto& c : cases) {
        NewServer();
        Script("/api/v1/events/choices/", {c.answer});
        platform::LogCapture log;
        request_->GetUserChoices(Variables::urlChoices, "21");
        // Both conditions are needed: the count shows that the request reached the server, and
        // Pending() that the client is done with its answer.
        ASSERT_TRUE(Pump([&] {
            return http_->Count("/api/v1/events/choices/?episode=21") == 1 &&
                   platform::HttpClient::Main().Pending() == 0;
        }));
        if (c.stored) {
            EXPECT_EQ(Variables::choicesPercent, nlohmann::json::parse(R"({"c4":[0.25,0.75]})"));
        } else {
            // NewServer() resets the variables for each case, so the value stored by the first
            // case cannot be seen here.
            EXPECT_TRUE(Variables::choicesPercent.is_null());
        }
        // An empty fragment leaves the error log unchecked. The transfer failures are judged by
        // the stored state alone.
        if (!c.logged.empty()) {
            EXPECT_EQ(log.Count(LogLevel::Error), 1u);
            EXPECT_TRUE(log.Contains(c.logged));
        }
        Settle(0.1);
        EXPECT_EQ(http_->Requests().size(), 1u) << "statistics are never sent again";
    }
}

TEST_F(ManagerRequestTest, CrossPromotionIsHandedOverWheneverThereIsAnAnswer) {
    struct Case {
        Answer answer;
        bool handed;
        std::string body;
    };
    // What decides is whether anything arrived, not whether it succeeded. The stalled and the slow
    // answer both time out, but the stalled one has delivered {"st by then and that is handed
    // over, while the slow one has delivered nothing.
    const Case cases[] = {
        {Ok(R"({"headline":"Hi"})"), true, R"({"headline":"Hi"})"},
        {Status(500, "oops"), true, "oops"},
        {kCut, true, "{\"cut"},
        {kStall, true, "{\"st"},
        {kSlow, false, ""},
    };
    for (const auto& c : cases) {
        NewServer();
        // The double slash is part of the address that CrossPromoUrl() builds, so the route has to
        // contain it too.
        Script("/api/v1/formats/unified//", {c.answer});
        got_.clear();
        request_->GetCrossPromo(Variables::CrossPromoUrl(morvane::User::CurrentLanguage()));
        ASSERT_TRUE(Pump([&] {
            return platform::HttpClient::Main().Pending() == 0 && http_->Requests().size() == 1;
        }));
        Settle(0.1);
        EXPECT_EQ(got_, c.handed ? std::vector<std::string>{c.body} : std::vector<std::string>{});
        EXPECT_EQ(http_->Requests().at(0).path,
                  "/api/v1/formats/unified//?lang=en&platform=0&source=morvane");
        EXPECT_EQ(http_->Requests().size(), 1u);
    }
    // No server at all: no answer, nothing handed over.
    TestHttpServer gone;
    // The address is taken while the server still runs. Once it is stopped, the request goes to a
    // port where nothing answers.
    const auto url = gone.Url("/promo");
    gone.server().stop();
    got_.clear();
    request_->GetCrossPromo(url);
    ASSERT_TRUE(Pump([&] { return platform::HttpClient::Main().Pending() == 0; }));
    EXPECT_TRUE(got_.empty());
}

// The picture is 3 pixels wide and 2 high. Tests recognise it by that size, since the placeholder
// is 1 x 1.
std::string PictureBytes() {
    return platform::ReadFile(MORVANE_FIXTURES_DIR "/net/picture_3x2.png").value();
}

// An image on its own element under the root, with a placeholder picture.
platform::Image& NewImage(platform::Element& root, const std::string& name) {
    auto& image = root.CreateChild(name).Add<platform::Image>();
    // A picture that is already there lets a test tell an image left alone from one that was
    // changed or cleared.
    image.picture = platform::SolidPicture("placeholder", 1, 1, 0xffffffff);
    return image;
}

TEST_F(ManagerRequestTest, APictureIsDownloadedOnceThenTakenFromTheCache) {
    Script("/pictures/a.png", {Ok(PictureBytes())});
    auto& image = NewImage(*root_, "image");
    auto& frame = root_->CreateChild("frame");
    const auto url = http_->Url("/pictures/a.png");
    // With a frame given, the frame takes the size of the picture as well, which the checks for 3
    // and 2 below confirm.
    request_->GetImage(url, image, frame);
    ASSERT_TRUE(Pump([&] { return image.picture->width == 3; }));
    EXPECT_EQ(image.picture->height, 2);
    EXPECT_TRUE(image.element().shown());
    EXPECT_EQ(frame.Size().x, 3);
    EXPECT_EQ(frame.Size().y, 2);
    EXPECT_TRUE(Manager_Request::cache.Contains(url));

    auto& other = NewImage(*root_, "other");
    // No pumping happens between this call and the comparison, so the cached picture has to be set
    // within the call itself.
    request_->GetImage(url, other);
    EXPECT_EQ(other.picture, image.picture) << "a cached picture is put on at once";
    Settle(0.1);
    EXPECT_EQ(http_->Count("/pictures/a.png"), 1);
}

TEST_F(ManagerRequestTest, APictureThatFailsLeavesTheImageAsItWas) {
    struct Case {
        Answer answer;
        const char* logged;
    };
    const Case cases[] = {
        {Status(404, PictureBytes()), nullptr},
        {kCut, nullptr},
        {kSlow, nullptr},
        {Ok("this is not a picture"), "does not decode"},
    };
    for (const auto& c : cases) {
        NewServer();
        // A good picture waits as the second answer. If the request were sent again, the image and
        // the cache would change and the test would notice.
        Script("/pictures/bad.png", {c.answer, Ok(PictureBytes())});
        auto& image = NewImage(*root_, "image");
        const auto before = image.picture;
        platform::LogCapture log;
        request_->GetImage(http_->Url("/pictures/bad.png"), image);
        ASSERT_TRUE(Pump([&] {
            return platform::HttpClient::Main().Pending() == 0 && http_->Requests().size() == 1;
        }));
        Settle(0.1);
        EXPECT_EQ(image.picture, before);
        EXPECT_EQ(Manager_Request::cache.Count(), 0u);
        EXPECT_EQ(http_->Requests().size(), 1u) << "pictures are never sent again";
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
}

// A valid 30000 x 30000 one-bit PNG of 110 KB as the series banner took the reader to 7 GB at
// every start. It is refused from its header with one line; the image keeps its colour.
TEST_F(ManagerRequestTest, PictureBombIsRefusedWithOneLogLine) {
    std::string bomb = PictureBytes();
    // A PNG begins with an 8-byte signature, then 4 bytes of length and 4 of type, so the width
    // starts at byte 16 and the height at byte 20. Both are stored with the highest byte first:
    // 0x7530 is 30000.
    for (const std::size_t at : {16u, 20u}) {  // IHDR's width and height: 30000 each
        bomb[at] = 0, bomb[at + 1] = 0, bomb[at + 2] = 0x75, bomb[at + 3] = 0x30;
    }
    Script("/pictures/banner.png", {Ok(bomb)});
    // Built without NewImage(), because here the image must start with no picture for the null
    // check below to mean anything.
    auto& image = root_->CreateChild("banner").Add<platform::Image>();
    platform::LogCapture log;
    request_->GetImage(http_->Url("/pictures/banner.png"), image);
    ASSERT_TRUE(Pump([&] { return log.Count(LogLevel::Warning) > 0; }));
    Settle(0.1);
    EXPECT_EQ(image.picture, nullptr) << "drawn as its colour";
    EXPECT_EQ(Manager_Request::cache.Count(), 0u);
    // Warnings and errors are added together, so a second complaint at either level would fail the
    // test.
    ASSERT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 1u);
    // 30000 x 30000 is 900 million pixels, far over the limit of 16777216. The rest of the file
    // still belongs to the small picture, so these numbers can only come from the header.
    EXPECT_TRUE(log.Has(LogLevel::Warning, "Picture " + http_->Url("/pictures/banner.png") +
                                               " is refused: 30000 x 30000 pixels, more than "
                                               "16777216 (4096 x 4096)"));
}

TEST_F(ManagerRequestTest, AnImageDestroyedBeforeItsPictureArrivesIsLeftAlone) {
    http_->HoldRoute("/pictures/late.png", PictureBytes());
    auto& image = NewImage(*root_, "image");
    request_->GetImage(http_->Url("/pictures/late.png"), image);
    ASSERT_TRUE(Pump([&] { return http_->InFlight() == 1; }));
    // Destroy() only marks the element, and the collection then removes it. Both come before the
    // release, so the answer arrives when the image no longer exists.
    image.element().Destroy();
    platform::CollectDestroyedElements();
    http_->Release();
    ASSERT_TRUE(Pump([&] { return platform::HttpClient::Main().Pending() == 0; }));
    // The picture is not put in the cache either when the image that asked for it is gone.
    EXPECT_EQ(Manager_Request::cache.Count(), 0u);
}

TEST_F(ManagerRequestTest, The65thPictureEvictsTheLeastRecentlyUsed) {
    const auto bytes = PictureBytes();
    // Every number gets the same bytes, so the cache has to tell the pictures apart by their
    // address.
    http_->server().Get(R"(/pictures/(\d+)\.png)",
                        [bytes](const httplib::Request&, httplib::Response& res) {
                            res.set_content(bytes, "image/png");
                        });
    auto url = [&](int i) { return http_->Url("/pictures/" + std::to_string(i) + ".png"); };
    auto& image = NewImage(*root_, "image");
    // One after the other, so that the cache's order of use is the order of the addresses.
    for (int i = 0; i < 64; ++i) {
        request_->GetImage(url(i), image);
        ASSERT_TRUE(Pump([&] { return Manager_Request::cache.Count() == std::size_t(i) + 1; }));
    }
    // The order of use is now 1, 2, and so on to 63, then 0. That makes picture 1 the oldest, not
    // picture 0.
    request_->GetImage(url(0), image);  // from the cache: now the most recently used
    EXPECT_EQ(http_->Count("/pictures/0.png"), 1);

    // The cache is full with 64 pictures, so adding this one has to push one out and the count
    // stays at 64.
    request_->GetImage(url(64), image);
    ASSERT_TRUE(Pump([&] { return Manager_Request::cache.Contains(url(64)); }));
    EXPECT_EQ(Manager_Request::cache.Count(), 64u);
    EXPECT_TRUE(Manager_Request::cache.Contains(url(0)));
    EXPECT_FALSE(Manager_Request::cache.Contains(url(1))) << "the least recently used goes";
    EXPECT_TRUE(Manager_Request::cache.Contains(url(2)));

    request_->GetImage(url(1), image);  // evicted: downloaded again
    // One download from the loop and one from now. A picture still in the cache would have left
    // the count at 1.
    ASSERT_TRUE(Pump([&] { return http_->Count("/pictures/1.png") == 2; }));
}

TEST_F(ManagerRequestTest, TwoRequestsForOnePictureBeforeEitherArrives) {
    http_->HoldRoute("/pictures/same.png", PictureBytes());
    auto& first = NewImage(*root_, "first");
    auto& second = NewImage(*root_, "second");
    const auto url = http_->Url("/pictures/same.png");
    request_->GetImage(url, first);
    request_->GetImage(url, second);
    // With both requests at the server and neither answered, the second cannot have been served
    // from the cache.
    ASSERT_TRUE(Pump([&] { return http_->InFlight() == 2; }));
    // Started after the requests were sent, so it records only what the two answers cause.
    platform::LogCapture log;
    http_->Release();
    ASSERT_TRUE(Pump([&] { return platform::HttpClient::Main().Pending() == 0; }));
    EXPECT_EQ(first.picture->width, 3);
    EXPECT_EQ(second.picture->width, 3);
    // Both answers share one address, so the second finds its picture already cached. That must
    // leave a single entry and log no error.
    EXPECT_EQ(Manager_Request::cache.Count(), 1u);
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

TEST_F(ManagerRequestTest, ASecondRequestObjectRemovesItselfAndANewOneEmptiesThePictureCache) {
    // A marker entry that shows whether a call to SetUp() emptied the cache.
    Manager_Request::cache.Add("kept", platform::SolidPicture("p", 1, 1, 0));
    auto& second = root_->CreateChild("second").Add<Manager_Request>();
    // An instance is already in place, so the newcomer destroys its own element and leaves the
    // cache alone.
    second.SetUp();
    EXPECT_EQ(Manager_Request::instance(), request_);
    EXPECT_TRUE(second.element().destroyed());
    EXPECT_TRUE(Manager_Request::cache.Contains("kept"));
    // Frees the second object. The reference to it must not be used after this, which is why its
    // state is checked first.
    platform::CollectDestroyedElements();

    // The old tree takes the first request object with it, and that clears the instance. Only then
    // can the next object take its place and start with an empty cache.
    root_ = std::make_unique<platform::Element>("NextScreen");
    EXPECT_EQ(Manager_Request::instance(), nullptr);
    auto& next = root_->Add<Manager_Request>();
    next.SetUp();
    EXPECT_EQ(Manager_Request::instance(), &next);
    EXPECT_EQ(Manager_Request::cache.Count(), 0u);
}

// An answer that arrives after its screen was left still reaches the receiving screen.
TEST_F(ManagerRequestTest, AnswersOutliveTheRequestObject) {
    http_->HoldRoute("/episode.xml", "<Episode/>");
    request_->GetXml(http_->Url("/episode.xml"));
    ASSERT_TRUE(Pump([&] { return http_->InFlight() == 1; }));
    // Destroys the request object while its download is under way. The receivers survive because
    // the fixture shares them, so the answer still has somewhere to go.
    root_.reset();
    http_->Release();
    ASSERT_TRUE(Pump([&] { return !got_.empty(); }));
    EXPECT_EQ(got_, std::vector<std::string>{"<Episode/>"});
}

}  // namespace
