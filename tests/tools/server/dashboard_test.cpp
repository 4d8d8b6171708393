// The publisher's dashboard, loaded by a real browser: Debian's Chromium, headless.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/run_program.hpp"
#include "common/server_harness.hpp"
#include "common/temp_dir.hpp"

namespace {

using tools_test::ServerHarness;
using tools_test::Store;

const std::filesystem::path kFixture = std::filesystem::path(MORVANE_FIXTURES_DIR) / "server";
constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kToken = "t0ken-of-the-publisher";

// Runs headless Chromium on `url` with a fresh profile; `what` is "--dump-dom" or
// "--screenshot=FILE". Returns what it prints on stdout.
std::string Chromium(const std::string& what, const std::string& url) {
    testing_support::TempDir profile;
    std::string command = std::string("timeout 120 ") + kChromium +
                          " --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update"
                          " --disable-sync --window-size=1000,1400 --user-data-dir=" +
                          profile.path().string();
    if (::geteuid() == 0) command += " --no-sandbox";  // the sandbox refuses to run as root
    return testing_support::RunCommand(command + " " + what + " '" + url + "' 2>/dev/null");
}

int Post(ServerHarness& server, const std::string& user, const std::string& name,
         const std::string& value) {
    auto result = server.Client().Post(
        "/api/v1/events/",
        httplib::Params{{"user_pseudo_id", user}, {"name", name}, {"value", value}});
    return result ? result->status : -1;
}

// The shares a choice's figure shows, in order.
std::vector<std::string> SharesShown(const std::string& dom, const std::string& choice) {
    const auto start = dom.find("data-choice=\"" + choice + "\"");
    if (start == std::string::npos) return {};
    const auto end = dom.find("</figure>", start);
    const std::string figure = dom.substr(start, end - start);
    std::vector<std::string> shares;
    const std::string mark = "class=\"share\"";
    for (auto at = figure.find(mark); at != std::string::npos; at = figure.find(mark, at + 1)) {
        const auto start = figure.find('>', at) + 1;
        shares.push_back(figure.substr(start, figure.find('<', start) - start));
    }
    return shares;
}

// The number in an episode's row of the readers table.
std::string Cell(const std::string& dom, const std::string& episode, const std::string& column) {
    const auto row = dom.find("<tr data-episode=\"" + episode + "\">");
    const auto cell = dom.find("class=\"n " + column + "\">", row);
    if (row == std::string::npos || cell == std::string::npos) return "";
    const auto start = dom.find('>', cell) + 1;
    return dom.substr(start, dom.find('<', start) - start);
}

class DashboardTest : public ::testing::TestWithParam<Store> {};

TEST_P(DashboardTest, BrowserShowsReadersAndSharesOnlyWithTheToken) {
    ASSERT_TRUE(std::filesystem::exists(kChromium)) << "chromium is not installed (make deps)";
    ServerHarness server(kFixture, {.store = GetParam(), .adminToken = kToken});
    const std::string ids = R"({"serie_id":7,"season_id":10,"episode_id":100)";
    auto pick = [&](const char* choice, int index) {
        return ids + R"(,"choice_id":")" + choice + R"(","choice_index":)" + std::to_string(index) +
               "}";
    };
    for (const auto& [user, index] : {std::pair{"u1", 0}, {"u2", 1}, {"u3", 1}, {"u4", 1}}) {
        ASSERT_EQ(Post(server, user, "choice", pick("c1", index)), 201);
    }
    ASSERT_EQ(Post(server, "u4", "choice", pick("c1", 0)), 201);  // u4 changes their mind
    ASSERT_EQ(Post(server, "u1", "choice", pick("c2", 2)), 201);
    for (const char* user : {"u1", "u2", "u3", "u2"}) {
        ASSERT_EQ(Post(server, user, "start_episode", ids + "}"), 201);
    }
    ASSERT_EQ(Post(server, "u1", "complete_episode", ids + "}"), 201);

    const std::string address = "127.0.0.1:" + std::to_string(server.Port()) + "/dashboard/";
    const auto dom = Chromium("--dump-dom", "http://admin:" + std::string(kToken) + "@" + address);
    ASSERT_NE(dom.find("Readers and choices"), std::string::npos) << dom.substr(0, 2000);
    EXPECT_EQ(SharesShown(dom, "c1"), (std::vector<std::string>{"50%", "50%"}));
    EXPECT_EQ(SharesShown(dom, "c2"), (std::vector<std::string>{"0%", "0%", "100%"}));
    EXPECT_EQ(Cell(dom, "100", "started"), "3");
    EXPECT_EQ(Cell(dom, "100", "finished"), "1");
    EXPECT_EQ(Cell(dom, "110", "started"), "0");
    EXPECT_NE(dom.find("data-events=\"11\""), std::string::npos) << "eleven events today";

    for (const std::string& url : {"http://" + address, "http://admin:wrong@" + address}) {
        const auto refused = Chromium("--dump-dom", url);
        EXPECT_EQ(refused.find("Readers and choices"), std::string::npos) << url;
        EXPECT_EQ(refused.find("50%"), std::string::npos) << url;
    }

    testing_support::TempDir shots;
    const auto shot = shots.path() / "dashboard.png";
    Chromium("--screenshot=" + shot.string(),
             "http://admin:" + std::string(kToken) + "@" + address);
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);
}

INSTANTIATE_TEST_SUITE_P(Stores, DashboardTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const auto& info) { return tools_test::StoreName(info.param); });

TEST(DashboardAccessTest, NoTokenSetMeansNoDashboardAndOnlyTheTokenOpensIt) {
    {
        ServerHarness server(kFixture);
        EXPECT_EQ(server.Client().Get("/dashboard/")->status, 404);
    }
    ServerHarness server(kFixture, {.adminToken = kToken});
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"no credentials", {}, 401},
        {"bearer token", {{"Authorization", std::string("Bearer ") + kToken}}, 200},
        {"basic, any user", {{"Authorization", "Basic YW55OnQwa2VuLW9mLXRoZS1wdWJsaXNoZXI="}}, 200},
        {"basic, wrong password", {{"Authorization", "Basic YW55Ondyb25n"}}, 401},
        {"token's prefix", {{"Authorization", "Bearer t0ken"}}, 401},
        {"token and more", {{"Authorization", std::string("Bearer ") + kToken + "x"}}, 401},
        {"empty bearer", {{"Authorization", "Bearer "}}, 401},
        {"not base64", {{"Authorization", "Basic ***"}}, 401},
    };
    for (const auto& c : cases) {
        auto result = server.Client().Get("/dashboard/", c.headers);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        if (c.status == 401) {
            EXPECT_EQ(result->get_header_value("WWW-Authenticate"),
                      "Basic realm=\"Morvane dashboard\"")
                << c.what;
        } else {
            EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
            EXPECT_NE(
                result->get_header_value("Content-Security-Policy").find("default-src 'none'"),
                std::string::npos);
        }
    }
}

// "bearer TOKEN" was refused: the scheme of an Authorization header is case-insensitive.
TEST(DashboardAccessTest, ALowerCaseBearerSchemeIsAccepted) {
    ServerHarness server(kFixture, {.adminToken = kToken});
    struct Case {
        std::string header;
        int status;
    } cases[] = {
        {std::string("bearer ") + kToken, 200},
        {std::string("BEARER ") + kToken, 200},
        {"basic YW55OnQwa2VuLW9mLXRoZS1wdWJsaXNoZXI=", 200},
        {std::string("bearer") + kToken, 401},
        {std::string("bearers ") + kToken, 401},
        {"bearer", 401},
    };
    for (const auto& c : cases) {
        auto result = server.Client().Get("/dashboard/", {{"Authorization", c.header}});
        ASSERT_TRUE(result) << c.header;
        EXPECT_EQ(result->status, c.status) << c.header;
    }
}

}  // namespace
