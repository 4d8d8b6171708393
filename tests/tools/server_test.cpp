/*
 * Exercises the HTTP interface of a server running inside the test process: catalogue, choice
 * events and their statistics, static files and the promotion document. GoogleTest builds a new
 * fixture object for every test, so each one gets its own server, content copy and event store,
 * and may add or alter files and count events from zero. Requests go through real HTTP clients,
 * while the harness also gives direct access to the event store, which lets tests check what was
 * stored as well as what was answered.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "common/server_harness.hpp"

namespace {

using nlohmann::json;
using tools_test::ServerHarness;

const std::filesystem::path kFixture = std::filesystem::path(MORVANE_FIXTURES_DIR) / "server";

class ServerTest : public ::testing::Test {
protected:
    ServerHarness server{kFixture};

    // Problems are recorded without stopping the test: no answer yields a null value, a wrong
    // status is reported but the body is still parsed, and a body that is not JSON yields a
    // discarded value. ASSERT macros cannot be used here because they need a function that returns
    // void.
    json GetJson(const std::string& path, int expectedStatus = 200) {
        auto client = server.Client();
        auto result = client.Get(path.c_str());
        if (!result) {
            ADD_FAILURE() << "no answer for " << path;
            return json();
        }
        EXPECT_EQ(result->status, expectedStatus) << path << ": " << result->body;
        // rfind with position 0 is a prefix test, so a charset after the media type is accepted.
        EXPECT_EQ(result->get_header_value("Content-Type").rfind("application/json", 0), 0u);
        return json::parse(result->body, nullptr, false);
    }

    // Sends the body exactly as given, so a test can post broken forms. Without an answer it
    // returns -1, which matches no HTTP status and so fails any comparison with one.
    int PostForm(const std::string& body, const char* type = "application/x-www-form-urlencoded") {
        auto client = server.Client();
        auto result = client.Post("/api/v1/events/", body, type);
        return result ? result->status : -1;
    }

    // Posts one choice event for series 7, season 10. The episode goes into the JSON unquoted and
    // must be a number, such as 100; the choice is quoted but not escaped, so it must hold no
    // quotes or backslashes. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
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

TEST_F(ServerTest, CatalogueListsPublishedEpisodesWithAbsoluteAddressesAndPackageSizes) {
    const std::string base = server.BaseUrl();
    const json doc = GetJson("/api/v1/series/7/?lang=en&platform=0&v=1&availability=3");
    // The whole document is compared, so an extra or missing field fails too. Relative pictures
    // gain the base address, while the thumbnail, already absolute, stays as it is. The season
    // list is expected under both "Seasons" and "seasons". json::array is spelled out so that
    // one-element lists stay arrays.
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

TEST_F(ServerTest, CatalogueFollowsLanguageAndAvailability) {
    const std::string base = server.BaseUrl();
    const json fr = GetJson("/api/v1/series/7/?lang=fr&platform=0&v=1&availability=1");
    EXPECT_EQ(fr["name"], "Série d'essai");
    EXPECT_EQ(fr["tags"][0]["name"], "Mystère");
    EXPECT_EQ(fr["tags"][1]["name"], "Sea");  // one text for every language
    // Availability 1 lets through more than the 3 used above: season 11 and episode 101 now
    // appear. These size checks are fatal because the indexing below relies on them.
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
    // Numbers count positions from 0, so the second episode has number 1 whatever its id.
    EXPECT_EQ(first[1]["number"], 1);
    EXPECT_EQ(first[1]["total_size_and"], 25);
    EXPECT_EQ(first[1]["languages"][0]["language"]["iso_code"], "en");
    EXPECT_EQ(fr["seasons"][1]["id"], "11");
    EXPECT_EQ(fr["seasons"][1]["number"], 1);
    // The size field is present even when it is 0.
    EXPECT_EQ(fr["seasons"][1]["episodes"][0]["total_size_and"], 0);

    // German is absent from the fixture's texts, so the name falls back to the series' first
    // language instead of failing. Availability 3 again leaves one episode.
    const json other = GetJson("/api/v1/series/7/?lang=de&platform=0&v=1&availability=3");
    EXPECT_EQ(other["name"], "Test Series");
    EXPECT_EQ(other["seasons"][0]["episodes"].size(), 1u);

    // An unknown series is still answered in JSON, since GetJson checks the content type for
    // errors as well.
    const json missing = GetJson("/api/v1/series/8/?lang=en", 404);
    EXPECT_TRUE(missing.contains("error"));
}

// Ten events cover a changed mind, an option out of range, a choice the script lacks and an
// unknown episode. The order of the calls matters, as a later pick replaces an earlier one by the
// same reader for the same choice.
TEST_F(ServerTest, ChoiceStatisticsCountEachReadersLatestPick) {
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

    // For c1, u2 holds option 0 while u1 and u4 hold option 1, giving 1/3 and 2/3; u3 does not
    // fall back to the earlier valid pick. For c2 both readers took option 2, giving 0, 0, 1. The
    // choice "gone" is left out.
    const json doc = GetJson("/api/v1/events/choices/?episode=100");
    // u3's latest c1 pick is out of range, so c1 has three readers left: u1, u2, u4.
    EXPECT_EQ(doc, json::parse(R"({"c1":[0.3333333333333333,0.6666666666666666],"c2":[0,0,1]})"))
        << doc.dump();
    // With no script to limit the options, the pick of index 3 is kept and the list runs from 0 to
    // 3.
    EXPECT_EQ(GetJson("/api/v1/events/choices/?episode=999"), json::parse(R"({"x":[0,0,0,1]})"));
    // An episode without picks gives an empty object, not an error; leaving out the parameter is
    // the error.
    EXPECT_EQ(GetJson("/api/v1/events/choices/?episode=101"), json::object());
    GetJson("/api/v1/events/choices/", 400);
    // Replaced and out-of-range picks are stored too: filtering happens when statistics are read,
    // not when events arrive.
    EXPECT_EQ(server.Events().Count(), 10);
}

TEST_F(ServerTest, MalformedEventFormsAreRefusedAndStoreNothing) {
    // Valid on its own, as the 201 further down shows, so a case built on it is refused for its
    // one stated defect.
    const std::string good =
        R"({"serie_id":1,"season_id":1,"episode_id":21,"choice_id":"c4","choice_index":1})";
    // Percent-encodes the values, so the newline in the control character case reaches the server
    // as part of the user field.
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
    EXPECT_EQ(PostForm(form("a", "choice", good), "application/json"), 400) << "not a form";
    EXPECT_EQ(server.Events().Count(), 0);

    // The reader's own form, exactly as it sends it, and an event of another kind.
    EXPECT_EQ(PostForm(form("device-1", "choice", good)), 201);
    // The value here is an empty object, so the fields demanded of a choice are not demanded of
    // other event names.
    EXPECT_EQ(PostForm(form("device-1", "open_lobby", "{}")), 201);
    EXPECT_EQ(server.Events().Count(), 2);
    // An injection attempt is stored as plain text and breaks nothing.
    EXPECT_EQ(PostForm(form("x'); DROP TABLE events; --", "choice", good)), 201);
    EXPECT_EQ(server.Events().Count(), 3);
}

TEST_F(ServerTest, StaticFilesAnswerConditionalRequestsWith304) {
    auto client = server.Client();
    const char* path = "/content/series/7/scripts/100/en.xml";
    auto first = client.Get(path);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_NE(first->body.find("<episode>"), std::string::npos);
    const auto tag = first->get_header_value("ETag");
    const auto modified = first->get_header_value("Last-Modified");
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(modified.empty());

    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    // The tag is reused exactly as received, quotes included. In the last case the date alone
    // would give 304, as "same date" shows, but a tag that does not match decides the answer and
    // the date is ignored.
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
            EXPECT_TRUE(answer->body.empty()) << c.what;
        }
    }

    // A changed file gets a new tag, so the old one no longer matches.
    std::filesystem::last_write_time(
        server.Content() / "series/7/scripts/100/en.xml",
        std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    // Only the modification time moved, not the content, so the tag must depend on that time. A
    // full hour is well beyond any coarse file timestamp.
    auto changed = client.Get(path, {{"If-None-Match", tag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), tag);
}

TEST_F(ServerTest, PathsCannotLeaveTheContentFolder) {
    const std::string secret = "the keeper's secret";
    std::ofstream(server.Dir() / "secret.txt") << secret;
    // The first link leads out of the content folder and must be refused; the second is relative
    // to its own folder, so it resolves to the banner beside it and must work.
    std::filesystem::create_symlink(server.Dir() / "secret.txt",
                                    server.Content() / "series/7/pictures/out.png");
    std::filesystem::create_symlink("banner.png", server.Content() / "series/7/pictures/in.png");

    // The targets spell the way out as plain, encoded and doubly encoded dots, backslashes and
    // absolute paths. For example, from series/7 three steps up pass series and content and reach
    // the folder holding secret.txt. Others name a folder, hold an encoded zero byte, or use a dot
    // segment that would still end inside the content; these are refused as well.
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
        // RawGet is needed because an ordinary client may tidy or re-encode the path before
        // sending it. The body is searched as well as the status, so a leak inside an error page
        // would also fail.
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

TEST_F(ServerTest, CrossPromotionDocumentPerLanguage) {
    const std::string base = server.BaseUrl();
    // The double slash before the query belongs to the requested address and is kept in all three
    // requests.
    const json fr = GetJson("/api/v1/formats/unified//?lang=fr&platform=0&source=morvane");
    EXPECT_EQ(fr, json({{"campaign_id", 42},
                        {"campaign_title", "Printemps"},
                        {"headline", "Essayez Pellaway"},
                        {"primary_color", "FF8000"},
                        {"background", base + "content/promo/back.png"},
                        {"image", base + "content/promo/logo.png"},
                        {"action", "https://store.example/app/pellaway"}}));
    const json en = GetJson("/api/v1/formats/unified//?lang=en&platform=0&source=morvane");
    // The image must be present as null, not left out: reading a missing key from a const json
    // object is not allowed.
    EXPECT_TRUE(en["image"].is_null());
    EXPECT_EQ(en["primary_color"], "#FF8000");
    // An unlisted language gets the English text, and the request works without the source
    // parameter.
    EXPECT_EQ(GetJson("/api/v1/formats/unified//?lang=de&platform=0")["headline"], "Try Pellaway");
}

}  // namespace
