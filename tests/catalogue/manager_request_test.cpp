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
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/test_http_server.hpp"
#include "story/variables.hpp"

namespace {

using morvane::LRUCache;
using morvane::Manager_Request;
using morvane::Variables;
using platform::LogLevel;
using testing_support::TestHttpServer;

// How the loopback server answers one request.
struct Answer {
    enum Kind { Ok, Status, Slow, Cut, Stall } kind = Ok;
    int status = 200;
    std::string body;
};
Answer Ok(std::string body) { return {Answer::Ok, 200, std::move(body)}; }
Answer Status(int status, std::string body = "failed") {
    return {Answer::Status, status, std::move(body)};
}
const Answer kSlow{Answer::Slow, 200, "late"};      // answers after the processing timeout
const Answer kCut{Answer::Cut, 200, "{\"cut"};     // part of the body, then the line drops
const Answer kStall{Answer::Stall, 200, "{\"st"};  // part of the body, then silence

class ManagerRequestTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        saved_ = platform::Settings::Get();
        auto& settings = platform::Settings::Get();
        settings.dataDir = dir_.path().string();
        settings.connectTimeout = 0.3;
        settings.processingTimeout = 0.4;
        NewServer();
        platform::Prefs::Get().Open(dir_.path());
        platform::HttpClient::Main().Cancel();
        platform::HttpClient::Main().SetCacheDir(dir_.path() / "http_cache");
        Manager_Request::receivers = {};
        Manager_Request::receivers.getSerie = [this](const std::string& b) { got_.push_back(b); };
        Manager_Request::receivers.loadXml = [this](const std::string& b) { got_.push_back(b); };
        Manager_Request::receivers.loadedAssetPackage = [this](const std::string& b, int n) {
            got_.push_back(b + "#" + std::to_string(n));
        };
        Manager_Request::receivers.downloadCrossPromo = [this](const std::string& b) {
            got_.push_back(b);
        };
        request_ = &root_->Add<Manager_Request>();
        request_->SetUp();
    }
    void TearDown() override {
        platform::HttpClient::Main().Cancel();
        Manager_Request::receivers = {};
        root_.reset();
        http_.reset();
        Variables::Reset();
        platform::Settings::Get() = saved_;
        LoopTest::TearDown();
    }

    // A fresh server (and request log); the API base points at it.
    void NewServer() {
        platform::HttpClient::Main().Cancel();
        http_.reset();
        http_ = std::make_unique<TestHttpServer>();
        platform::Settings::Get().apiBase = http_->Url("/");
        Variables::Reset();
        Variables::user = std::make_unique<morvane::User>("en");
    }

    // Answers the requests for `path` one by one from `script`; the last answer repeats.
    void Script(const std::string& path, std::vector<Answer> script) {
        auto answers = std::make_shared<std::deque<Answer>>(script.begin(), script.end());
        auto mutex = std::make_shared<std::mutex>();
        http_->server().Get(path, [answers, mutex](const httplib::Request&, httplib::Response& res) {
            Answer a;
            {
                std::lock_guard lock(*mutex);
                a = answers->front();
                if (answers->size() > 1) answers->pop_front();
            }
            switch (a.kind) {
                case Answer::Ok:
                case Answer::Status:
                    res.status = a.status;
                    res.set_content(a.body, "application/octet-stream");
                    break;
                case Answer::Slow:
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    res.set_content(a.body, "text/plain");
                    break;
                case Answer::Cut:
                case Answer::Stall:
                    res.set_content_provider(
                        1000, "application/json",
                        [a](size_t offset, size_t, httplib::DataSink& sink) {
                            if (offset > 0) return false;
                            sink.write(a.body.data(), a.body.size());
                            if (a.kind == Answer::Stall)
                                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                            return false;
                        });
                    break;
            }
        });
    }

    bool Pump(const std::function<bool()>& done, double seconds = 5) {
        return testing_support::PumpUntil(
            done, [] { platform::HttpClient::Main().Wait(5); }, seconds);
    }
    // Runs the loop for a while (real time), to see that nothing more happens.
    void Settle(double seconds = 0.3) { Pump([] { return false; }, seconds); }
    static bool HasLineStarting(const platform::LogCapture& log, LogLevel level,
                                const std::string& start) {
        for (const auto& l : log.Lines())
            if (l.level == level && l.text.rfind(start, 0) == 0) return true;
        return false;
    }

    testing_support::TempDir dir_;
    std::unique_ptr<TestHttpServer> http_;
    platform::Settings saved_;
    std::unique_ptr<platform::Element> root_ = std::make_unique<platform::Element>("Root");
    Manager_Request* request_ = nullptr;
    std::vector<std::string> got_;
};

const std::string kCatalogue = "/api/v1/series/1/";
const std::string kCatalogueQuery = "?lang=en&platform=0&v=1&availability=3";

TEST_F(ManagerRequestTest, CatalogueAddressForEachLanguageAndBetaMode) {
    Script(kCatalogue, {Ok("{}")});
    struct Case {
        const char* language;
        bool beta;
        const char* query;
    };
    const Case cases[] = {
        {"en", false, "?lang=en&platform=0&v=1&availability=3"},
        {"en", true, "?lang=en&platform=0&v=1&availability=1"},
        {"fr", false, "?lang=fr&platform=0&v=1&availability=3"},
        {"fr", true, "?lang=fr&platform=0&v=1&availability=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Variables::user->language = c.language;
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
        NewServer();
        const std::string path = c.op == Serie ? kCatalogue : "/download";
        const std::string target = c.op == Serie ? kCatalogue + kCatalogueQuery : path;
        SCOPED_TRACE(std::to_string(c.op) + " " + c.line);
        Script(path, {c.first, Ok("done")});
        got_.clear();
        platform::LogCapture log;
        if (c.op == Serie) request_->GetSerie();
        if (c.op == Xml) request_->GetXml(http_->Url(path));
        if (c.op == Package) request_->GetAssetPackage(http_->Url(path), 3);
        if (c.again) {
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
        if (c.first.kind == Answer::Status) {
            EXPECT_TRUE(log.Has(LogLevel::Info, "Request Finished Successfully!\nfailed"));
        }
    }
}

}  // namespace
