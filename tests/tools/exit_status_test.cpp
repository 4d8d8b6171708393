#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome Command(const std::string& program, const std::string& args) {
    const std::string cmd = std::string(MORVANE_BIN_DIR) + "/" + program + " " + args + " 2>&1";
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// A bad command line exited with the argument parser's own code (109 for an unknown flag,
// 106 for a missing value) where README and --help promise 2.
TEST(ExitStatus, BadCommandLinesExitTwoAndHelpSaysSo) {
    for (const char* program : {"morvane", "morvane-server", "morvane-pack", "morvane-lint",
                                "morvane-save", "morvane-preview"}) {
        SCOPED_TRACE(program);
        const Outcome help = Command(program, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("2 for a bad command line"), std::string::npos) << help.out;
        for (const char* bad : {"--no-such-flag", "--help-me extra words here"})
            EXPECT_EQ(Command(program, bad).status, 2) << bad;
    }
    EXPECT_EQ(Command("morvane", "--size").status, 2);  // an option without its value
    EXPECT_EQ(Command("morvane-save", "").status, 2);   // no subcommand
    EXPECT_EQ(Command("morvane-server", "--content /nonexistent --db x.db").status, 2);
    EXPECT_EQ(Command("morvane-server", "--content / --db x.db --threads 0").status, 2);
    EXPECT_EQ(Command("morvane-preview", "/nonexistent.xml --pictures /").status, 2);
}

}  // namespace

namespace {

// Regression: without a display `make run` built, started the server, saw the reader fail to
// open its window and still exited 0. The demo script now stops first, with 3 and the reason.
TEST(ExitStatus, TheDemoWithoutADisplayFailsAndSaysWhy) {
    for (const std::string& args :
         std::vector<std::string>{"--display-check", std::string(MORVANE_BIN_DIR) + "/.."}) {
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY bash " MORVANE_SOURCE_DIR
                                "/tools/run-demo.sh " + args + " 2>&1";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        const int raw = ::pclose(p);
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3) << args << "\n" << out;
        EXPECT_NE(out.find("no display"), std::string::npos) << out;
        EXPECT_EQ(out.find("morvane-server:"), std::string::npos) << "no server was started";
    }
}

}  // namespace
