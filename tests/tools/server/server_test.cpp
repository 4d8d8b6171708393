/*
 * Checks the server's HTTP answers and what its event store holds afterwards. The ServerTest
 * fixture gives each test a harness over SQLite or PostgreSQL; its helpers build and post forms
 * and return statuses and error texts, while Events() and StoredUsers() look past the HTTP answers
 * at the stored data. Refusal tests therefore check both the status and that the count has not
 * moved. Two tests stand outside the fixture: one runs two servers on a single PostgreSQL
 * database, the other drives the SQLite store directly and watches the size of its journal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/server_harness.hpp"
#include "sqlite_event_store.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using tools_test::ServerHarness;

const std::filesystem::path kFixture = std::filesystem::path(MORVANE_FIXTURES_DIR) / "server";

using tools_test::Store;

// Every test of the API runs against both stores.
class ServerTest : public ::testing::TestWithParam<Store> {
protected:
    // GoogleTest builds a new fixture object for each test, so each has its own harness; the exact
    // event counts below rely on starting from zero.
    ServerHarness server{kFixture, {.store = GetParam()}};

    // Fetches a path and parses the answer. ASSERT macros cannot be used in a function that
    // returns a value, so a missing answer is recorded as a failure and gives null, and a body
    // that is not JSON gives a discarded value instead of an exception.
    json GetJson(const std::string& path, int expectedStatus = 200) {
        auto client = server.Client();
        auto result = client.Get(path.c_str());
        if (!result) {
            ADD_FAILURE() << "no answer for " << path;
            return json();
        }
        EXPECT_EQ(result->status, expectedStatus) << path << ": " << result->body;
        // Compares the beginning alone, so a charset after the type is accepted.
        EXPECT_EQ(result->get_header_value("Content-Type").rfind("application/json", 0), 0u);
        return json::parse(result->body, nullptr, false);
    }

    int PostForm(const std::string& body, const char* type = "application/x-www-form-urlencoded") {
        return Post(body, type).first;
    }

    // Status and the "error" text of the answer (empty when it has none).
    std::pair<int, std::string> Post(const std::string& body,
                                     const char* type = "application/x-www-form-urlencoded") {
        auto client = server.Client();
        auto result = client.Post("/api/v1/events/", body, type);
        // -1 stands for no HTTP answer at all and so differs from every status a test expects.
        if (!result) return {-1, ""};
        const auto doc = json::parse(result->body, nullptr, false);
        const bool hasError = doc.is_object() && doc.contains("error") && doc["error"].is_string();
        return {result->status, hasError ? doc["error"].get<std::string>() : std::string()};
    }

    // Encodes the three fields, so user and value may hold any bytes, NUL and '%' included.
    // httplib keeps the parameters sorted by name, which puts value last; a test that appends "%"
    // to the form depends on that.
    static std::string Form(const std::string& user, const std::string& name,
                            const std::string& value) {
        return httplib::detail::params_to_query_str(
            {{"user_pseudo_id", user}, {"name", name}, {"value", value}});
    }

    // The id is pasted into the JSON without escaping, so it must not contain a quote or a
    // backslash.
    static std::string ChoiceValue(const std::string& choiceId) {
        return R"({"serie_id":7,"season_id":10,"episode_id":100,"choice_id":")" + choiceId +
               R"(","choice_index":0})";
    }

    // Posts one pick and requires 201. The episode goes in as a bare JSON number. A failed ASSERT
    // leaves this helper alone, and the calling test runs on.
    void Choose(const std::string& user, const std::string& episode, const std::string& choice,
                int index) {
        const std::string value = R"({"serie_id":7,"season_id":10,"episode_id":)" + episode +
                                  R"(,"choice_id":")" + choice + R"(","choice_index":)" +
                                  std::to_string(index) + "}";
        httplib::Params form{{"user_pseudo_id", user}, {"name", "choice"}, {"value", value}};
        auto client = server.Client();
        auto result = client.Post("/api/v1/events/", form);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 201) << result->body;
    }
};

TEST_P(ServerTest, CatalogueListsPublishedEpisodesWithAbsoluteAddressesAndPackageSizes) {
    const std::string base = server.BaseUrl();
    const json doc = GetJson("/api/v1/series/7/?lang=en&platform=0&v=1&availability=3");
    // The whole document is compared, so an added or missing field fails too, including the
    // separate "Seasons" list that holds ids alone. json::array is spelt out because a brace list
    // made up of pairs that start with a string would become an object.
    const json expected = {
        {"id", "7"},
        {"name", "Test Series"},
        {"description", "A small series for the server tests."},
        {"banner", base + "content/series/7/pictures/banner.png"},
        {"thumbnail", "https://cdn.example/thumb.png"},
        {"tags", json::array({{{"name", "Mystery"}}, {{"name", "Sea"}}})},
        {"Seasons", json::array({{{"id", "10"}}})},
        {"seasons",
         json::array({{
             {"id", "10"},
             {"number", 0},
             {"name", "First"},
             {"description", "S1"},
             {"episodes",
              json::array({{
                  {"id", "100"},
                  {"number", 0},
                  {"name", "Opening"},
                  {"description", "E1"},
                  {"resources",
                   json::array({{{"content", base + "content/series/7/packages/a.pkg"}},
                                {{"content", base + "content/series/7/packages/b.pkg"}}})},
                  {"total_size_and", 35},
                  {"languages",
                   json::array({{{"language", {{"iso_code", "en"}}},
                                 {"source", base + "content/series/7/scripts/100/en.xml"}}})},
              }})},
         }})},
    };
    EXPECT_EQ(doc, expected) << doc.dump(2);
}

TEST_P(ServerTest, CatalogueFollowsLanguageAndAvailability) {
    const std::string base = server.BaseUrl();
    // availability=1 shows more than the 3 used above: two seasons instead of one, and two
    // episodes in the first season instead of one.
    const json fr = GetJson("/api/v1/series/7/?lang=fr&platform=0&v=1&availability=1");
    EXPECT_EQ(fr["name"], "Série d'essai");
    EXPECT_EQ(fr["tags"][0]["name"], "Mystère");
    EXPECT_EQ(fr["tags"][1]["name"], "Sea");  // one text for every language
    // The sizes are asserted before elements are indexed, since indexing a const array past its
    // end is undefined behaviour.
    ASSERT_EQ(fr["seasons"].size(), 2u);
    EXPECT_EQ(fr["Seasons"].size(), 2u);
    const json& first = fr["seasons"][0]["episodes"];
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["name"], "Ouverture");
    EXPECT_EQ(first[0]["description"], "E1");  // no French text: the series' first language
    EXPECT_EQ(first[0]["languages"][0]["language"]["iso_code"], "fr");
    EXPECT_EQ(first[0]["languages"][0]["source"], base + "content/series/7/scripts/100/fr.xml");
    // An episode without a French script is offered in English and says so.
    EXPECT_EQ(first[1]["id"], "101");
    EXPECT_EQ(first[1]["number"], 1);
    EXPECT_EQ(first[1]["total_size_and"], 25);
    EXPECT_EQ(first[1]["languages"][0]["language"]["iso_code"], "en");
    EXPECT_EQ(fr["seasons"][1]["id"], "11");
    EXPECT_EQ(fr["seasons"][1]["number"], 1);
    EXPECT_EQ(fr["seasons"][1]["episodes"][0]["total_size_and"], 0);

    // A language that the series has no name in gets the English one and not an error; the shorter
    // episode list comes from availability=3.
    const json other = GetJson("/api/v1/series/7/?lang=de&platform=0&v=1&availability=3");
    EXPECT_EQ(other["name"], "Test Series");
    EXPECT_EQ(other["seasons"][0]["episodes"].size(), 1u);

    const json missing = GetJson("/api/v1/series/8/?lang=en", 404);
    EXPECT_TRUE(missing.contains("error"));
}

// The error message quoted the slug, which is not UTF-8, and writing the answer threw.
TEST_P(ServerTest, SeriesSlugOfInvalidUtf8Answers404Not500) {
    // The byte FF occurs nowhere in UTF-8, and C0 AF is a two-byte spelling of '/', which UTF-8
    // forbids.
    for (const char* target : {"/api/v1/series/%FF/", "/api/v1/series/%C0%AF/?lang=en"}) {
        const auto [status, body] = server.RawGet(target);
        EXPECT_EQ(status, 404) << target;
        EXPECT_TRUE(json::parse(body, nullptr, false).contains("error")) << target << ": " << body;
    }
}

// A pick replaces an earlier one by the same reader for the same choice; u1's c2 pick leaves their
// c1 pick alone.
TEST_P(ServerTest, ChoiceStatisticsCountEachReadersLatestPick) {
    Choose("u1", "100", "c1", 0);
    Choose("u2", "100", "c1", 0);
    Choose("u3", "100", "c1", 1);
    Choose("u4", "100", "c1", 1);
    Choose("u1", "100", "c1", 1);  // u1 changes their mind: only the later pick counts
    Choose("u1", "100", "c2", 2);
    Choose("u2", "100", "c2", 2);
    Choose("u3", "100", "c1", 7);    // no such option in the script
    Choose("u5", "100", "gone", 0);  // no such choice in the script
    Choose("u6", "999", "x", 3);     // an episode the content does not hold

    // For c1 the latest valid picks are u1: 1, u2: 0 and u4: 1, hence 1/3 and 2/3. For c2 both
    // readers took index 2, hence 0, 0, 1. Whole and fractional numbers compare by value here, so
    // 0 equals 0.0.
    const json doc = GetJson("/api/v1/events/choices/?episode=100");
    // u3's latest c1 pick is out of range, so c1 has three readers left: u1, u2, u4.
    EXPECT_EQ(doc, json::parse(R"({"c1":[0.3333333333333333,0.6666666666666666],"c2":[0,0,1]})"))
        << doc.dump();
    // With no script to give the number of options, the list reaches as far as the highest index
    // picked: index 3 gives four entries.
    EXPECT_EQ(GetJson("/api/v1/events/choices/?episode=999"), json::parse(R"({"x":[0,0,0,1]})"));
    // An episode without picks gives an empty object, whereas a request that names no episode is
    // an error.
    EXPECT_EQ(GetJson("/api/v1/events/choices/?episode=101"), json::object());
    GetJson("/api/v1/events/choices/", 400);
    // All ten posts are stored, also those the statistics leave out: the filtering happens on
    // reading, not on writing.
    EXPECT_EQ(server.Events().Count(), 10);
}

// Inserts queued together are written in one transaction: a reader's several picks inside one
// batch must still leave only the last one counted.
TEST_P(ServerTest, LatestPickHoldsWhenOneBatchCarriesSeveralPicksOfAReader) {
    // Guards pending and failed, which the store's callbacks change while this thread is still
    // queueing events.
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0, failed = 0;
    std::map<std::string, long long> latest;  // reader -> last index posted for c1
    for (int n = 0; n < 600; ++n) {
        // Appended: `"r" + std::to_string(...)` trips GCC 12's false -Wrestrict when inlined.
        const server::Event event{.userPseudoId = std::string("r").append(std::to_string(n % 7)),
                                  .name = "choice",
                                  .value = "{}",
                                  .isChoice = true,
                                  .serieId = "7",
                                  .seasonId = "10",
                                  .episodeId = "100",
                                  .choiceId = "c1",
                                  .choiceIndex = (n * 5 + n / 7) % 2};
        latest[event.userPseudoId] = event.choiceIndex;
        // Counted before Insert, so pending cannot reach zero while an event is on its way. The
        // mutex is held during the call and the callback takes it too, so Insert must not run the
        // callback on this thread before it returns.
        std::lock_guard lock(mutex);
        ++pending;
        server.Events().Insert(event, [&](bool stored, const std::string&) {
            std::lock_guard inner(mutex);
            failed += !stored;
            --pending;
            done.notify_all();
        });
    }
    // The callbacks refer to local variables, so the test may not leave this scope before the last
    // one has run.
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return pending == 0; });
    EXPECT_EQ(failed, 0);
    std::vector<double> expected(2, 0.0);
    // Seven readers have one counted pick each, so each adds 1/7 to its option. The last posts
    // give four readers index 0 and three index 1: 4/7 and 3/7.
    for (const auto& [reader, index] : latest) expected[index] += 1.0 / 7;
    const json doc = GetJson("/api/v1/events/choices/?episode=100");
    ASSERT_TRUE(doc.contains("c1")) << doc.dump();
    // The expected shares are sums of sevenths, which binary fractions do not hold exactly; hence
    // the tolerance.
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(doc["c1"][i].get<double>(), expected[i], 1e-9) << i;
    EXPECT_EQ(server.Events().Count(), 600);
}

// Each case spoils a good form in one respect, so a 400 can be traced to the rule named beside it.
// The last part posts unusual but valid texts, which must be kept as they are.
TEST_P(ServerTest, MalformedEventFormsAreRefusedAndStoreNothing) {
    const std::string good =
        R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":"c4","choice_index":1})";
    auto form = [](const std::string& user, const std::string& name, const std::string& value) {
        return httplib::detail::params_to_query_str(
            {{"user_pseudo_id", user}, {"name", name}, {"value", value}});
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty body", ""},
        {"no value", "user_pseudo_id=a&name=choice"},
        {"no user", "name=choice&value=" + httplib::detail::encode_query_param(good)},
        {"field twice", form("a", "choice", good) + "&name=choice"},
        {"unknown field", form("a", "choice", good) + "&extra=1"},
        {"empty user", form("", "choice", good)},
        {"control character in user", form("a\nb", "choice", good)},
        {"name with spaces", form("a", "my choice", good)},
        {"value not JSON", form("a", "choice", "{serie_id:1")},
        {"value not an object", form("a", "choice", "[1,2]")},
        {"series id is text",
         form(
             "a", "choice",
             R"({"serie_id":"one","season_id":1,"episode_id":21,"choice_id":"c4","choice_index":1})")},
        {"episode missing",
         form("a", "choice", R"({"serie_id":1,"season_id":1,"choice_id":"c4","choice_index":1})")},
        {"negative index",
         form(
             "a", "choice",
             R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":"c4","choice_index":-1})")},
        {"fractional index",
         form(
             "a", "choice",
             R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":"c4","choice_index":1.5})")},
        {"empty choice id",
         form("a", "choice",
              R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":"","choice_index":1})")},
        {"choice id a number",
         form("a", "choice",
              R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":4,"choice_index":1})")},
    };
    for (const auto& [what, body] : cases) EXPECT_EQ(PostForm(body), 400) << what;
    // The body is one that is accepted further down; the content type alone makes the difference.
    EXPECT_EQ(PostForm(form("a", "choice", good), "application/json"), 400) << "not a form";
    // One look after all the refusals: a form that was answered 400 but written anyway would show
    // up here.
    EXPECT_EQ(server.Events().Count(), 0);

    // The reader's own form, exactly as it sends it, and an event of another kind.
    EXPECT_EQ(PostForm(form("device-1", "choice", good)), 201);
    // The ids and the index are asked of "choice" events; for another name an empty object will
    // do.
    EXPECT_EQ(PostForm(form("device-1", "open_lobby", "{}")), 201);
    EXPECT_EQ(server.Events().Count(), 2);
    // An injection attempt is stored as plain text and breaks nothing.
    EXPECT_EQ(PostForm(form("x'); DROP TABLE events; --", "choice", good)), 201);
    EXPECT_EQ(server.Events().Count(), 3);
    // Texts that mean something to SQL or to an array literal are stored as posted.
    const std::vector<std::string> users = {R"(q"uote)", R"(back\slash)", "{br,ace}",
                                            "NULL",      R"("\")",        " sp ace "};
    for (const auto& user : users) EXPECT_EQ(PostForm(form(user, "choice", good)), 201) << user;
    // Read from the database itself, so the comparison is with what was written and not with an
    // answer of the server.
    const auto stored = tools_test::StoredUsers(server.Db());
    // An exact match shows that nothing was trimmed, escaped twice or turned into a null: " sp ace
    // " keeps its outer spaces and "NULL" stays a text.
    for (const auto& user : users) EXPECT_EQ(stored.count(user), 1u) << user;
    EXPECT_EQ(stored.count("x'); DROP TABLE events; --"), 1u);
}

// The form decoder let %FF%FE and overlong forms through, and SQLite readers then could not
// read the table.
TEST_P(ServerTest, EventFieldsOfInvalidUtf8AreRefusedNotStored) {
    // Apart from the bytes under test these forms are complete. E0 80 AF spells '/' in three
    // bytes, ED A0 80 is the surrogate U+D800, F4 90 80 80 would be U+110000, and C3 opens a
    // two-byte character that does not follow.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"user %FF%FE", "user_pseudo_id=%FF%FE&name=open_lobby&value=%7B%7D"},
        {"user overlong slash", "user_pseudo_id=%C0%AF&name=open_lobby&value=%7B%7D"},
        {"user overlong three bytes", "user_pseudo_id=%E0%80%AF&name=open_lobby&value=%7B%7D"},
        {"user surrogate", "user_pseudo_id=%ED%A0%80&name=open_lobby&value=%7B%7D"},
        {"user cut short", "user_pseudo_id=a%C3&name=open_lobby&value=%7B%7D"},
        {"user above U+10FFFF", "user_pseudo_id=%F4%90%80%80&name=open_lobby&value=%7B%7D"},
        {"value text", "user_pseudo_id=a&name=open_lobby&value=%7B%22k%22%3A%22%FF%22%7D"},
        {"field name", "user_pseudo_id=a&name=open_lobby&value=%7B%7D&%FF=1"},
    };
    for (const auto& [what, body] : cases) {
        const auto [status, error] = Post(body);
        EXPECT_EQ(status, 400) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
    // The message names the field and leaves out its bytes, since these could not be written into
    // a JSON answer as they are.
    EXPECT_EQ(Post(cases[0].second).second, "field \"user_pseudo_id\" is not valid UTF-8");
    EXPECT_EQ(server.Events().Count(), 0);
    // Real UTF-8 of every length is kept.
    EXPECT_EQ(PostForm(Form("l\u00e9a-\u5149-\U0001F30A", "open_lobby", "{}")), 201);
    // The accepted user has characters of one, two, three and four bytes.
    EXPECT_EQ(server.Events().Count(), 1);
}

// The JSON parser stopped at the NUL, so "{}" passed and the trailing bytes were stored with it.
TEST_P(ServerTest, EventValueWithBytesAfterAnObjectIsRefused) {
    // The explicit lengths matter: built from the literal alone, the string would end at the NUL
    // and be a plain "{}", which is valid. "{}", NUL and "anything" make 2 + 1 + 8 = 11 bytes.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"NUL then text", std::string("{}\0anything", 11)},
        {"NUL alone", std::string("{}\0", 3)},
        {"second object", "{}{}"},
        {"text after", "{} x"},
    };
    for (const auto& [what, value] : cases) {
        // Form turns the NUL into %00, so it reaches the server inside the value and does not cut
        // the request short.
        const auto [status, error] = Post(Form("a", "open_lobby", value));
        EXPECT_EQ(status, 400) << what;
        EXPECT_EQ(error, "value must be exactly one JSON object") << what;
    }
    EXPECT_EQ(server.Events().Count(), 0);
    EXPECT_EQ(PostForm(Form("a", "open_lobby", "  {\"k\": 1}\n")), 201) << "whitespace around";
}

// A trailing '&', a trailing '%' and a field without '=' were stored.
TEST_P(ServerTest, EventFormsWithStrayAmpersandPercentOrBareFieldAreRefused) {
    const std::string good = Form("a", "open_lobby", "{}");
    // Each body is paired with the exact error text. Three near neighbours are told apart: "value"
    // has no '=', "value=" is present but empty and so fails as JSON, and a form without the field
    // reports it as missing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good + "&", "empty field in the form (a stray '&')"},
        {"&" + good, "empty field in the form (a stray '&')"},
        {"user_pseudo_id=a&&name=open_lobby&value=%7B%7D", "empty field in the form (a stray '&')"},
        {"user_pseudo_id=a%&name=open_lobby&value=%7B%7D",
         "field \"user_pseudo_id\": malformed %-escape"},
        {"user_pseudo_id=a%4&name=open_lobby&value=%7B%7D",
         "field \"user_pseudo_id\": malformed %-escape"},
        {"user_pseudo_id=a%zz&name=open_lobby&value=%7B%7D",
         "field \"user_pseudo_id\": malformed %-escape"},
        {good + "%", "field \"value\": malformed %-escape"},
        {"user_pseudo_id=a&name=open_lobby&value", "field \"value\" has no '='"},
        {"user_pseudo_id=a&name=open_lobby&value=", "value must be exactly one JSON object"},
        {"user_pseudo_id=a&name=open_lobby", "field \"value\" is missing"},
    };
    for (const auto& [body, message] : cases) {
        const auto [status, error] = Post(body);
        EXPECT_EQ(status, 400) << body;
        EXPECT_EQ(error, message) << body;
    }
    EXPECT_EQ(server.Events().Count(), 0);
    // The form that the broken variants were made from is accepted, so the refusals come from the
    // added characters.
    EXPECT_EQ(PostForm(good), 201);
}

// Lengths were counted in bytes, so 128 two-byte characters were refused as too long.
TEST_P(ServerTest, EventIdLengthsCountCharactersNotBytes) {
    // é is two bytes in UTF-8, so e128 is 128 characters in 256 bytes, and e129 goes one character
    // over the limit with 258 bytes.
    std::string e128, e129;
    for (int i = 0; i < 128; ++i) e128 += "\u00e9";
    e129 = e128 + "\u00e9";
    struct Case {
        std::string user, choice;
        int status;
    };
    // The limit of 128 is tried from both sides, with two-byte and one-byte characters for the
    // user and with two-byte ones for the choice id.
    const std::vector<Case> cases = {
        {e128, "c1", 201}, {std::string(128, 'u'), "c1", 201},
        {e129, "c1", 400}, {std::string(129, 'u'), "c1", 400},
        {"a", e128, 201},  {"a", e129, 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PostForm(Form(c.user, "choice", ChoiceValue(c.choice))), c.status)
            << c.user.size() << " bytes of user, " << c.choice.size() << " bytes of choice";
    }
    // One event for each 201 in the table.
    EXPECT_EQ(server.Events().Count(), 3);
}

// A value well under 4 KiB was refused with 413 {"error":"error"} once its percent-encoding
// passed the HTTP library's 8 KiB form limit: the limit is on the decoded value.
TEST_P(ServerTest, EventValueLimitIsOnTheDecodedValueAndRefusalsSayWhy) {
    // Builds a JSON object of exactly the given size: head takes 6 bytes and tail 2, so 4096
    // leaves 4088 for the filling. A size below 8 would wrap around, as the subtraction is
    // unsigned.
    const auto padded = [](std::size_t size) {
        const std::string head = R"({"k":")", tail = R"("})";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // 4 096 bytes of value, nearly all '%', which take 3 bytes each once encoded.
    std::string quoted = R"({"k":")";
    while (quoted.size() < 4096 - 2) quoted += "%";
    quoted += R"("})";
    // Checks the test's own input: the value must sit exactly at the limit, or the 201 below would
    // say little about it.
    ASSERT_EQ(quoted.size(), 4096u);
    const auto form = Form("a", "open_lobby", quoted);
    // 4088 percent signs become 12 264 bytes, so the encoded form is well past 8 KiB while the
    // decoded value is within its limit.
    ASSERT_GT(form.size(), 12000u);
    EXPECT_EQ(Post(form), std::make_pair(201, std::string()));
    EXPECT_EQ(PostForm(Form("a", "open_lobby", padded(4096))), 201);

    // One byte more than the accepted value, which pins the limit at 4096 exactly.
    const auto over = Post(Form("a", "open_lobby", padded(4097)));
    EXPECT_EQ(over,
              std::make_pair(400, std::string("value is longer than 4096 bytes once decoded")));
    // Here the body as a whole is over 65 536 bytes, so the answer is 413 and speaks of the
    // request, not of the value.
    const auto huge = Post(Form("a", "open_lobby", padded(70000)));
    EXPECT_EQ(huge.first, 413);
    EXPECT_EQ(huge.second, "request body is larger than 65536 bytes");
    EXPECT_EQ(server.Events().Count(), 2);
}

// First takes the tag and the date from a plain answer, then sends them back in different forms,
// and last changes the file to see which changes the tag follows.
TEST_P(ServerTest, StaticFilesAnswerConditionalRequestsWith304) {
    auto client = server.Client();
    const char* path = "/content/series/7/scripts/100/en.xml";
    auto first = client.Get(path);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_NE(first->body.find("<episode>"), std::string::npos);
    const auto tag = first->get_header_value("ETag");
    const auto modified = first->get_header_value("Last-Modified");
    // With an empty tag or date the conditional requests below would test nothing.
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(modified.empty());

    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    // If-None-Match is a weak comparison over a list, so W/ and other tags beside the right one do
    // not matter. Where both headers are sent the date is ignored: in the last case it matches,
    // yet the answer is 200.
    const std::vector<Case> cases = {
        {"same tag", {{"If-None-Match", tag}}, 304},
        {"weak form of the tag", {{"If-None-Match", "W/" + tag}}, 304},
        {"tag in a list", {{"If-None-Match", "\"other\", " + tag}}, 304},
        {"other tag", {{"If-None-Match", "\"other\""}}, 200},
        {"same date", {{"If-Modified-Since", modified}}, 304},
        {"older date", {{"If-Modified-Since", "Mon, 01 Jan 1990 00:00:00 GMT"}}, 200},
        {"tag wins over date",
         {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}},
         200},
    };
    for (const auto& c : cases) {
        auto answer = client.Get(path, c.headers);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        if (c.status == 304) {
            // A 304 carries no body; the client is meant to use the copy it has.
            EXPECT_TRUE(answer->body.empty()) << c.what;
        }
    }

    // The tag follows the bytes: a new time alone keeps it, new bytes of the same size do not.
    const auto file = server.Content() / "series/7/scripts/100/en.xml";
    // An hour ahead is a clear change of the time stamp even on a file system with coarse times.
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    auto touched = client.Get(path, {{"If-None-Match", tag}});
    ASSERT_TRUE(touched);
    EXPECT_EQ(touched->status, 304);
    std::string bytes = first->body;
    // The last byte becomes a different whitespace character, so the size stays the same and the
    // content alone can change the tag.
    bytes.back() = bytes.back() == ' ' ? '\n' : ' ';
    // The temporary stream closes at the end of the statement, so the new bytes are in the file
    // before the next request.
    std::ofstream(file, std::ios::binary) << bytes;
    auto changed = client.Get(path, {{"If-None-Match", tag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), tag);
    EXPECT_EQ(changed->body, bytes);
}

TEST_P(ServerTest, PathsCannotLeaveTheContentFolder) {
    const std::string secret = "the keeper's secret";
    // Placed in the folder above the content, where a single ".." would lead if it were followed.
    std::ofstream(server.Dir() / "secret.txt") << secret;
    // One link leads out of the content folder and one stays inside. The relative target
    // "banner.png" is resolved from the link's own folder.
    std::filesystem::create_symlink(server.Dir() / "secret.txt",
                                    server.Content() / "series/7/pictures/out.png");
    std::filesystem::create_symlink("banner.png", server.Content() / "series/7/pictures/in.png");

    // The same few goals in many spellings: plain and encoded dots and slashes, double encoding,
    // backslashes, absolute paths, a NUL before an extension, a link that leads out, and folders
    // instead of files. The %2f case drops the first character of the path because the escape
    // already stands for that slash.
    const std::vector<std::string> targets = {
        "/content/../secret.txt",
        "/content/%2e%2e/secret.txt",
        "/content/%2E%2E/secret.txt",
        "/content/%2e%2e%2fsecret.txt",
        "/content/..%2Fsecret.txt",
        "/content/.%2e/secret.txt",
        "/content/%252e%252e/secret.txt",
        "/content/series/../../secret.txt",
        "/content/series/7/../../../secret.txt",
        "/content/series/%2e%2e/%2e%2e/%2e%2e/secret.txt",
        "/content/..\\secret.txt",
        "/content/..%5csecret.txt",
        "/content//" + server.Dir().string() + "/secret.txt",
        "/content/%2f" + server.Dir().string().substr(1) + "/secret.txt",
        "/content/series/7/pictures/out.png",
        "/content/series/7/pictures/banner.png%00.txt",
        "/content/./series/7/pictures/banner.png",
        "/content/series/7/pictures/",
        "/content/",
        "/../secret.txt",
        "/content/../../../../../../etc/passwd",
    };
    for (const auto& target : targets) {
        // Which refusal comes back is left open. The body is searched as well, so an error page
        // that quoted the file would fail; "root:" is how a line of the password file usually
        // begins.
        auto [status, body] = server.RawGet(target);
        EXPECT_NE(status, 200) << target;
        EXPECT_EQ(body.find(secret), std::string::npos) << target;
        EXPECT_EQ(body.find("root:"), std::string::npos) << target;
    }
    // Links that stay inside the folder are served like the file they name.
    auto [status, body] = server.RawGet("/content/series/7/pictures/in.png");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "PNGBANNER");
}

TEST_P(ServerTest, CrossPromotionDocumentPerLanguage) {
    const std::string base = server.BaseUrl();
    // The double slash is part of the address the tests use, and it has to be answered as it
    // stands.
    const json fr = GetJson("/api/v1/formats/unified//?lang=fr&platform=0&source=morvane");
    EXPECT_EQ(fr, json({{"campaign_id", 42},
                        {"campaign_title", "Printemps"},
                        {"headline", "Essayez Pellaway"},
                        {"primary_color", "FF8000"},
                        {"background", base + "content/promo/back.png"},
                        {"image", base + "content/promo/logo.png"},
                        {"action", "https://store.example/app/pellaway"}}));
    const json en = GetJson("/api/v1/formats/unified//?lang=en&platform=0&source=morvane");
    // The English answer differs from the French in having a null image and a '#' before the
    // colour; both forms are pinned here.
    EXPECT_TRUE(en["image"].is_null());
    EXPECT_EQ(en["primary_color"], "#FF8000");
    // German has no text of its own and falls back to the English headline.
    EXPECT_EQ(GetJson("/api/v1/formats/unified//?lang=de&platform=0")["headline"], "Try Pellaway");
}

// Behind a load balancer: events posted to one instance, answers read from the other.
TEST(ServerInstancesTest, TwoInstancesOnOnePostgresGiveTheSameAnswers) {
    // Both servers get the same base address. Without it the addresses in their documents could
    // differ from one instance to the other, and the bodies compared below with them.
    ServerHarness first(kFixture, {.store = Store::Postgres, .baseUrl = "https://cdn.example/"});
    // Uses the database of the first harness, so it has to be declared second; it is then also
    // destroyed first.
    ServerHarness second(kFixture, {.db = first.Db(), .baseUrl = "https://cdn.example/"});
    auto post = [](ServerHarness& server, const std::string& user, int index) {
        const std::string value =
            R"({"serie_id":7,"season_id":10,"episode_id":100,"choice_id":"c1","choice_index":)" +
            std::to_string(index) + "}";
        auto result = server.Client().Post(
            "/api/v1/events/",
            httplib::Params{{"user_pseudo_id", user}, {"name", "choice"}, {"value", value}});
        return result ? result->status : -1;
    };
    auto get = [](ServerHarness& server, const char* path) {
        auto result = server.Client().Get(path);
        return result ? std::make_pair(result->status, result->body) : std::make_pair(-1, "");
    };
    EXPECT_EQ(post(first, "u1", 0), 201);
    EXPECT_EQ(post(second, "u2", 1), 201);
    EXPECT_EQ(post(first, "u3", 1), 201);
    EXPECT_EQ(post(second, "u1", 1), 201);  // u1's later pick, through the other instance
    // After the fourth post u1, u2 and u3 all stand at index 1, hence 0 and 1. The bodies are
    // compared as text, so the way the numbers are written counts too.
    const auto expected = std::make_pair(200, std::string(R"({"c1":[0.0,1.0]})"));
    EXPECT_EQ(get(first, "/api/v1/events/choices/?episode=100"), expected);
    EXPECT_EQ(get(second, "/api/v1/events/choices/?episode=100"), expected);
    // The first instance counts all four events, including the two that were posted through the
    // second.
    EXPECT_EQ(first.Events().Count(), 4);

    for (const char* path : {"/api/v1/series/7/?lang=fr&availability=1",
                             "/api/v1/formats/unified//?lang=fr", "/content/promo/logo.png"}) {
        auto a = first.Client().Get(path);
        auto b = second.Client().Get(path);
        ASSERT_TRUE(a && b) << path;
        EXPECT_EQ(a->status, 200) << path;
        EXPECT_EQ(a->body, b->body) << path;
        // Equal tags let a client that is sent to the other instance go on using its cached copy.
        // Where an answer has no tag, both sides are empty.
        EXPECT_EQ(a->get_header_value("ETag"), b->get_header_value("ETag")) << path;
    }
}

// Under steady posting the passive checkpoints never caught up with the end of SQLite's journal,
// which then grew with every event (1.8 GB after 20 s of 32 clients) and kept that size.
TEST(SqliteJournalTest, TheJournalStaysBoundedUnderSustainedPosting) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "events.db";
    std::string error;
    // Checkpoints from 64 pages (256 KiB) on: some 20 MB of events is 80 times that.
    auto store = server::SqliteEventStore::Open(file, &error, 64);
    ASSERT_TRUE(store) << error;
    // 5000 events of a little over 4000 bytes make about 20 MB of values.
    constexpr int kEvents = 5000;
    const std::string padding(4000, 'x');
    std::atomic<int> next = 0, failed = 0;
    std::atomic<bool> posting = true;
    std::atomic<std::uintmax_t> largest = 0;
    std::thread journal([&] {
        // Samples the journal about once a millisecond while the clients post. "-wal" is the
        // ending SQLite gives its write-ahead log. Before that file exists, file_size reports an
        // error through ec and the sample is skipped.
        while (posting) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file.string() + "-wal", ec);
            // This thread alone writes largest, so comparing and then storing needs no further
            // locking.
            if (!ec && size > largest) largest = size;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < 32; ++c) {
        clients.emplace_back([&] {
            // next++ gives each number to exactly one client, so together they insert kEvents
            // events however unevenly the threads run.
            for (int n = next++; n < kEvents; n = next++) {
                server::Event event;
                event.userPseudoId = "u" + std::to_string(n);
                event.name = "padding";
                event.value = R"({"p":")" + padding + R"("})";
                std::string why;
                if (!store->InsertNow(event, &why)) ++failed;
            }
        });
    }
    for (auto& t : clients) t.join();
    // Cleared after the clients are done, so sampling covers the whole load; the join then makes
    // largest final before it is read.
    posting = false;
    journal.join();
    EXPECT_EQ(failed, 0);
    // Shows that all the events were really written, without which a small journal would prove
    // nothing.
    EXPECT_EQ(store->Count(), kEvents);
    std::printf("journal at most %.1f MiB for %d events of 4 KB\n",
                static_cast<double>(largest) / (1 << 20), kEvents);
    // 8 MiB is less than half of the 20 000 000 bytes of padding, so a journal that grew with
    // every event would go past it.
    EXPECT_LT(largest, 8u << 20) << "bytes; the events alone are " << kEvents * 4000;
}

// Runs each ServerTest case once per store and puts the store's name into the test name, so a
// failure shows which one it concerns.
INSTANTIATE_TEST_SUITE_P(Stores, ServerTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const auto& info) { return tools_test::StoreName(info.param); });

}  // namespace
