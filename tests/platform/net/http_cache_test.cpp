/*
 * Checks what the HTTP cache stores, when it gives a stored body back and when it throws an entry
 * away. The fixture tests go through a client and a local server: a fetch fills the cache, a later
 * one names the stored version in a conditional request, and the server's 304 lets the stored body
 * stand in for a new one. Damage is done to the entry's file directly, between two fetches. The
 * other tests use a cache on its own in a temporary directory, setting file times by hand because
 * an entry's age is taken from its file.
 */
#include "platform/net/http_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "common/test_http_server.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/net/http_client.hpp"

namespace {

namespace fs = std::filesystem;
using platform::HttpCache;
using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpResult;
using testing_support::TestHttpServer;

// Builds a 200 answer to store. It carries an ETag unless told otherwise, because an answer
// without a validator is not kept.
HttpResponse Ok(std::string body, std::string etag = "\"v1\"", std::string lastModified = {}) {
    HttpResponse r;
    r.status = 200;
    r.body = std::move(body);
    if (!etag.empty()) r.headers.emplace_back("ETag", etag);
    if (!lastModified.empty()) r.headers.emplace_back("Last-Modified", lastModified);
    return r;
}

class HttpCacheTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        // A document with a version the test changes; conditional requests get a 304 when the
        // version they name is current.
        http_.server().Get("/doc", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string etag = "\"" + version_ + "\"";
            if (req.get_header_value("If-None-Match") == etag) {
                res.status = 304;
                return;
            }
            res.set_header("ETag", etag);
            res.set_content("body of " + version_, "application/json");
        });
        http_.server().Get("/dated", [](const httplib::Request& req, httplib::Response& res) {
            const std::string date = "Tue, 01 Dec 2026 10:00:00 GMT";
            // Compared as plain text, so the client must send the date back exactly as it was
            // given.
            if (req.get_header_value("If-Modified-Since") == date) {
                res.status = 304;
                return;
            }
            res.set_header("Last-Modified", date);
            res.set_content("dated body", "text/plain");
        });
    }

    // Turns the callback into a return value by running the loop until the answer comes. If none
    // comes in time the test is marked failed and a default result is returned, so callers check
    // success before they read the response.
    HttpResult Fetch(HttpRequest request) {
        std::optional<HttpResult> result;
        client_.Send(std::move(request), [&](const HttpResult& r) { result = r; });
        EXPECT_TRUE(testing_support::PumpUntil([&] { return result.has_value(); },
                                               [&] { client_.Wait(5); }));
        return result.value_or(HttpResult{});
    }
    // Looks at the newest request the server has seen, so at least one must have been made. A
    // header that was not sent reads as an empty string.
    std::string LastHeader(const std::string& name) { return http_.Requests().back().Header(name); }

    // Declared before the client, whose initializer already needs this path.
    testing_support::TempDir dir_;
    TestHttpServer http_;
    HttpClient client_{HttpClient::Options{dir_.path() / "cache"}};  // closes before the server
    std::string version_ = "v1";
};

TEST_F(HttpCacheTest, AStoredAnswerIsRevalidatedAndA304GivesItsBody) {
    auto first = Fetch(HttpRequest::Get(http_.Url("/doc")));
    ASSERT_TRUE(first.Succeeded());
    EXPECT_FALSE(first.response->fromCache);
    EXPECT_EQ(LastHeader("If-None-Match"), "");

    auto second = Fetch(HttpRequest::Get(http_.Url("/doc")));
    EXPECT_EQ(LastHeader("If-None-Match"), "\"v1\"");
    ASSERT_TRUE(second.Succeeded());
    // The caller sees the 304 itself as the status, although the body is the full one from the
    // store.
    EXPECT_EQ(second.response->status, 304);
    EXPECT_TRUE(second.response->fromCache);
    EXPECT_EQ(second.response->body, "body of v1");

    version_ = "v2";  // the document changed: the new one replaces the stored copy
    // The request still names v1, which no longer matches, so the server sends a whole new body
    // with its new ETag.
    EXPECT_EQ(Fetch(HttpRequest::Get(http_.Url("/doc"))).response->body, "body of v2");
    auto fourth = Fetch(HttpRequest::Get(http_.Url("/doc")));
    EXPECT_EQ(LastHeader("If-None-Match"), "\"v2\"");
    EXPECT_EQ(fourth.response->body, "body of v2");
}

TEST_F(HttpCacheTest, LastModifiedIsSentBackAsIfModifiedSince) {
    // This route sends no ETag, which leaves the date as the only validator to store.
    Fetch(HttpRequest::Get(http_.Url("/dated")));
    auto second = Fetch(HttpRequest::Get(http_.Url("/dated")));
    EXPECT_EQ(LastHeader("If-Modified-Since"), "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(second.response->status, 304);
    EXPECT_EQ(second.response->body, "dated body");
}

TEST_F(HttpCacheTest, OnlyGetAnswersWithValidatorsAreKept) {
    http_.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("no validators", "text/plain");
    });
    http_.server().Get("/private", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"p\"");
        // The ETag alone would make this answer fit to keep; no-store has to win over it.
        res.set_header("Cache-Control", "no-store");
        res.set_content("secret", "text/plain");
    });
    // Shares its address with the GET route, and so also its cache file name: a stored POST would
    // show up as the file for that address.
    http_.server().Post("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"post\"");
        res.set_content("posted", "text/plain");
    });
    auto uncached = HttpRequest::Get(http_.Url("/doc"));
    // The same address would be stored without this, as the tests above show, so the flag alone
    // keeps it out.
    uncached.useCache = false;
    for (auto request :
         {HttpRequest::Get(http_.Url("/plain")), HttpRequest::Get(http_.Url("/private")),
          HttpRequest::Post(http_.Url("/doc")), uncached}) {
        SCOPED_TRACE(request.url);
        Fetch(request);
        EXPECT_FALSE(fs::exists(client_.Cache().FileFor(request.url)));
    }
}

// A cache file damaged on disk must never be served: it is dropped and the document fetched
// whole again.
TEST_F(HttpCacheTest, ADamagedFileIsDroppedAndTheDocumentFetchedAgain) {
    struct Case {
        const char* name;
        // Changes the file's bytes in memory; the loop then writes them back over the entry.
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"one body byte changed", [](std::string& f) { f.back() ^= 0x20; }},
        {"cut short", [](std::string& f) { f.resize(f.size() - 3); }},
        {"longer", [](std::string& f) { f += "xyz"; }},
        {"header garbled", [](std::string& f) { f[3] = '?'; }},
        {"header cut", [](std::string& f) { f.resize(30); }},
        {"empty", [](std::string& f) { f.clear(); }},
        {"another address's entry",
         [](std::string& f) {
             // The new address has the same length, so nothing shifts and only the name in the
             // entry is wrong. If the address were not in the file, replace would throw and the
             // test would fail.
             const auto at = f.find("/doc");
             f.replace(at, 4, "/dog");
         }},
    };
    const auto url = http_.Url("/doc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure an intact entry exists before each kind of damage; after the first round it
        // may be the one the previous round stored again.
        ASSERT_TRUE(Fetch(HttpRequest::Get(url)).Succeeded());
        const auto file = client_.Cache().FileFor(url);
        auto bytes = platform::ReadFile(file).value();
        c.damage(bytes);
        ASSERT_TRUE(platform::WriteFileAtomic(file, bytes));
        // Counted after the filling fetch, so that only the requests made because of the damage
        // are measured.
        const auto before = http_.Requests().size();

        // A new capture for each case, so a line logged for an earlier one cannot satisfy the
        // check below.
        platform::LogCapture log;
        auto result = Fetch(HttpRequest::Get(url));
        ASSERT_TRUE(result.Succeeded());
        EXPECT_EQ(result.response->body, "body of v1");
        EXPECT_FALSE(result.response->fromCache);
        EXPECT_EQ(LastHeader("If-None-Match"), "") << "the last request asks for the whole body";
        // Leaves room for both ways to recover: one plain request if the damage is found before
        // sending, or a conditional request followed by a plain one if it is found after a 304.
        EXPECT_LE(http_.Requests().size(), before + 2);
        EXPECT_TRUE(log.Contains("HTTP cache: dropped"));
        // The fresh answer is stored again, intact.
        EXPECT_EQ(client_.Cache().Load(url).value().body, "body of v1");
    }
}

// An entry read back once is not summed again while it is the same file; a byte changed in that
// very file afterwards (same size, same inode) must still keep it from being served.
TEST(HttpCacheSummedOnce, AByteChangedInPlaceAfterALoadOrATouchIsStillCaught) {
    const std::pair<const char*, bool> cases[] = {{"after a load", false}, {"after a touch", true}};
    for (const auto& [name, touch] : cases) {
        SCOPED_TRACE(name);
        testing_support::TempDir dir;
        HttpCache cache(dir.path());
        ASSERT_TRUE(cache.Store("doc", Ok("a body of some length")));
        // This load is the one that reads and sums the entry; the one after the damage must not
        // rely on its result.
        ASSERT_EQ(cache.Load("doc").value().body, "a body of some length");
        if (touch) cache.Touch("doc");
        const auto path = cache.FileFor("doc");
        // Taken after the touch, which may itself move the time.
        const auto before = fs::last_write_time(path);
        {
            // Opening for both reading and writing does not truncate, so the same file is changed
            // in place. The inner block closes it before the time is set below; a later flush
            // could set the time again.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            // Overwrites the last byte, the "h" of "length", and leaves the size as it was.
            file.seekp(-1, std::ios::end);
            file.put('?');
        }
        // A later write, whatever the file system's clock grain.
        fs::last_write_time(path, before + std::chrono::seconds(1));
        platform::LogCapture log;
        EXPECT_FALSE(cache.Load("doc"));
        EXPECT_TRUE(log.Contains("HTTP cache: dropped"));
        EXPECT_FALSE(fs::exists(cache.FileFor("doc")));
    }
}

TEST(HttpCacheMaintenance, RemovesOldEntriesThenTheOldestBeyondTheSizeLimit) {
    testing_support::TempDir dir;
    HttpCache cache(dir.path());
    const auto now = fs::file_time_type::clock::now();
    const std::string kb(1000, 'x');
    // a: 40 days old; b: 20 days; c: 10 days; d: now.
    const std::pair<const char*, int> entries[] = {{"a", 40}, {"b", 20}, {"c", 10}, {"d", 0}};
    for (const auto& [name, days] : entries) {
        ASSERT_TRUE(cache.Store(name, Ok(kb)));
        // Set after Store, since writing the file gives it the present time.
        fs::last_write_time(cache.FileFor(name), now - std::chrono::hours(24 * days));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(dir.path() / "leftover.tmp", "half"));
    // Stands for all four entries: their names are one letter long and their bodies equal, so the
    // files have the same size.
    const auto entrySize = fs::file_size(cache.FileFor("d"));

    // "a" is past 30 days and goes by age. The three left take 3 * entrySize, over the limit, so
    // "b" goes too; the remaining two fit with 10 bytes to spare.
    const auto report = cache.Maintain(std::chrono::hours(24 * 30), 2 * entrySize + 10);
    EXPECT_EQ(report.removedByAge, 1);
    EXPECT_EQ(report.removedBySize, 1);
    EXPECT_EQ(report.bytes, 2 * entrySize);
    EXPECT_FALSE(cache.Load("a"));
    EXPECT_FALSE(cache.Load("b")) << "the oldest goes first";
    EXPECT_TRUE(cache.Load("c"));
    EXPECT_TRUE(cache.Load("d"));
    // Goes although it is new, and is counted in neither of the two totals above.
    EXPECT_FALSE(fs::exists(dir.path() / "leftover.tmp"));
    EXPECT_EQ(cache.Bytes(), 2 * entrySize);
}

TEST(HttpCacheMaintenance, ARevalidatedEntryCountsAsNew) {
    testing_support::TempDir dir;
    HttpCache cache(dir.path());
    ASSERT_TRUE(cache.Store("old", Ok("x")));
    fs::last_write_time(cache.FileFor("old"),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 31));
    // At 31 days the entry would be removed by the 30-day limit below; the touch makes it new
    // again. The size limit is far above this one small entry, so only age could remove it.
    cache.Touch("old");
    EXPECT_EQ(cache.Maintain(std::chrono::hours(24 * 30), 52428800).removedByAge, 0);
    EXPECT_TRUE(cache.Load("old"));
}

}  // namespace
