// The desktop end-to-end test's headless steps on a fixture episode, run by the desktop reader and
// by the web reader's module in headless Chromium: the two builds must dump the same element
// tree (slots, sizes, positions, texts), so that they cannot drift apart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/browser.hpp"
#include "common/server_process.hpp"
#include "e2e/episode_fixture.hpp"
#include "reader_page.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Browser;

class WebBesideDesktop : public e2e::EpisodeE2E {
protected:
    // Runs `script` with the demo's packages through `steps` in the web reader's module, as Run
    // does on the desktop (@NAME is a file of /run there); the dumps named, as the page wrote
    // them, or an empty list with a failure.
    std::vector<json> RunInBrowser(const fs::path& script, std::string steps,
                                   const std::vector<std::string>& dumps,
                                   const std::string& size = "1080x1920") {
        const fs::path site = dir.path() / "site";
        fs::create_directories(site);
        for (const char* file : {"morvane.html", "morvane.js", "morvane.wasm", "morvane.data"}) {
            fs::copy_file(web_test::kWeb / file, site / file);
        }
        fs::copy_file(fs::path(MORVANE_SOURCE_DIR) / "tests/web/headless.html",
                      site / "headless.html");
        std::vector<std::string> files{script.filename().string()};
        fs::copy_file(script, site / files[0]);
        std::vector<std::string> args{"--headless", "--size",           size,
                                      "--set",      "language=en",      "--data-dir",
                                      "/run/data",  "--episode-script", "/run/" + files[0],
                                      "--package"};
        for (const char* package : {"common.pkg", "season1.pkg", "season2.pkg"}) {
            fs::copy_file(e2e::kPackages / package, site / package);
            files.push_back(package);
            args.push_back(std::string("/run/") + package);
        }
        for (std::size_t at; (at = steps.find('@')) != std::string::npos;)
            steps.replace(at, 1, "/run/");

        testing_support::ServerProcess server(
            fs::path(MORVANE_SOURCE_DIR) / "content/demo", (dir.path() / "server.db").string(),
            dir.path() / "server.log", "127.0.0.1:0", {"--web", site.string()});
        EXPECT_GT(server.Port(), 0) << server.FirstLine();
        Browser browser;
        EXPECT_TRUE(browser.Ready()) << browser.Output();
        if (server.Port() <= 0 || !browser.Ready()) return {};
        browser.KeepConsole();
        browser.Navigate(server.BaseUrl() + "read/headless.html");
        if (browser.WaitFor("typeof Module === 'object' && Module.calledRun === true", true, 60s) !=
            true) {
            ADD_FAILURE() << "the module did not load\n" << browser.Diagnosis();
            return {};
        }
        browser.Eval("runHeadless(" + json(files).dump() + ", " + json(steps).dump() + ", " +
                     json(args).dump() + "), 'started'");
        const json status = browser.WaitFor("window.morvaneExit", 0, 60s);
        if (status != 0) {
            ADD_FAILURE() << "the headless run ended with " << status.dump() << "\n"
                          << browser.Diagnosis(60);
            return {};
        }
        std::vector<json> out;
        for (const auto& name : dumps) {
            const json text = web_test::PageFile(browser, "/run/" + name);
            out.push_back(text.is_string() ? json::parse(text.get<std::string>(), nullptr, false)
                                           : json());
        }
        return out;
    }
};

TEST_F(WebBesideDesktop, TheDesktopStepsGiveTheSameColumnInTheBrowser) {
    if (!web_test::Built()) GTEST_SKIP() << "the web reader is not built (make web)";
    const std::vector<std::string> dumps{"choice.json", "top.json", "last.json", "end.json"};
    ASSERT_EQ(Run(e2e::kFixtures / "column.xml", e2e::kChoiceWalk), 0)
        << e2e::ReadText(dir.path() / "out.txt");
    const auto web = RunInBrowser(e2e::kFixtures / "column.xml", e2e::kChoiceWalk, dumps);
    ASSERT_EQ(web.size(), dumps.size());
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        SCOPED_TRACE(dumps[i]);
        const json desktop = Dump(dumps[i]);
        ASSERT_TRUE(web[i].is_object()) << "no dump in the page";
        EXPECT_TRUE(web[i] == desktop) << "differences, as a JSON patch from the desktop's dump:\n"
                                       << json::diff(desktop, web[i]).dump(1).substr(0, 4000);
    }
    // The walk went where the desktop test expects it to, so there was a column to compare.
    EXPECT_EQ(Column(Dump("end.json")),
              (std::vector<std::string>{"emptySlotStart", "Slot_n1", "Slot_d1", "Slot_i1",
                                        "Slot_ch", "Slot_e1n", "Slot_fin", "emptySlotEnd"}));
}

}  // namespace
