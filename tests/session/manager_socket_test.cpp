/*
 * Drives the preview's socket controller against a local server that the test can stop, restart
 * and push messages from. The fixture has already connected by the time a test body starts, and
 * waiting is done by running frames until a condition holds or the wait gives up. Results are read
 * from the connection light, the log, the episode record and the column on the stage. The log is
 * cleared before each row, so a line found there belongs to that row.
 */
#include "session/manager_socket.hpp"

#include <gtest/gtest.h>

#include "platform/core/loop.hpp"
#include "platform/ui/button.hpp"
#include "preview_fixture.hpp"
#include "session/preview_message.hpp"

namespace {
using morvane::Manager_Socket;
using testing_support::PreviewTest;

class ManagerSocket : public PreviewTest {
protected:
    // Looks the light up afresh on each call, so the colour is the one shown now.
    platform::Color Light() { return Find("ConnectionLight").Get<platform::Image>()->color; }
};

TEST_F(ManagerSocket,
       TheLightTurnsRedWhenTheAuthorsServerStopsAndGreenWithinFiveSecondsOfItsRestart) {
    EXPECT_TRUE(log_.Has(platform::LogLevel::Info, "ws://127.0.0.1:" + std::to_string(port_)));
    EXPECT_TRUE(log_.Has(platform::LogLevel::Info, "Connection open!"));
    EXPECT_EQ(Light(), Manager_Socket::kGreen);

    StopServer();
    ASSERT_TRUE(Until([] { return !Socket().isConnected; }));
    EXPECT_TRUE(log_.Has(platform::LogLevel::Info, "WebSocket Closed!"));
    EXPECT_EQ(Light(), Manager_Socket::kRed);
    // Down for a while: the loop keeps trying and the light stays red.
    for (int i = 0; i < 60 * 12; ++i) Frame();
    EXPECT_EQ(Light(), Manager_Socket::kRed);

    // The same port again, since the retries go to the address already in use.
    StartServer(port_);
    const double restarted = platform::Time::time();
    ASSERT_TRUE(Until([] { return Socket().isConnected; }));
    // The bound is one full retry interval, for a server that returns just after a failed attempt,
    // with 0.1 seconds of slack for the connection itself.
    EXPECT_LE(platform::Time::time() - restarted, Manager_Socket::kReconnectSeconds + 0.1);
    EXPECT_EQ(Light(), Manager_Socket::kGreen);
}

TEST_F(ManagerSocket, TheAddressPanelOpensClosesAndConnectsToTheTypedHostOrTheDefaultOne) {
    auto& button = *Find("IpButton").Get<platform::Button>();
    auto& input = *Find("IpInput").Get<platform::InputField>();
    EXPECT_FALSE(Find("IpPanel").shown());
    button.Click();
    EXPECT_TRUE(Find("IpPanel").shown());
    EXPECT_TRUE(Socket().showIp);
    button.Click();
    EXPECT_FALSE(Find("IpPanel").shown());

    const std::string port = ":" + std::to_string(port_);
    struct Case {
        const char* typed;
        std::string logged;  // the address, or the error
        std::string currentIp;
        bool connects;
    } cases[] = {
        {"localhost", "ws://localhost" + port, "localhost", true},
        {"", "ws://127.0.0.1" + port, "127.0.0.1", true},
        {"evil.example/x?y", "Error : not a host name or address: evil.example/x?y", "127.0.0.1",
         true},
    };
    for (const auto& c : cases) {
        log_.Clear();
        input.SetText(c.typed);
        // Ending the edit is what submits the address.
        input.EndEdit();
        EXPECT_TRUE(log_.Contains(c.logged)) << c.typed;
        EXPECT_EQ(Socket().currentIp, c.currentIp) << c.typed;
        EXPECT_TRUE(Until([] { return Socket().isConnected; })) << c.typed;
    }
}

TEST_F(ManagerSocket, HostileMessagesChangeNothingAndLogOneLineEach) {
    Push(Xml(Script(), "talk"));
    ASSERT_EQ(Record().D_Passage.size(), 7u);
    auto& marker = Find("MovingPanel").CreateChild("Marker");  // what the column showed
    (void)marker;
    struct Case {
        std::string text;
        std::string line;
    } cases[] = {
        {"not json", "Preview message ignored: not JSON"},
        {R"({"type":"xml"})", "Preview message ignored: no \"data\" string"},
        {R"({"data":"<e/>"})", "Preview message ignored: no \"type\" string"},
        {R"([1,2])", "Preview message ignored: not a JSON object"},
        {Xml("<episode><passage id=\"x\" type=\"narration\"/></episode>"), "Script malformed"},
        {Xml("<episode>"), "Script malformed"},
        {std::string(morvane::PreviewMessage::kMaxBytes + 1, ' '),
         "Preview message ignored: 8388609 bytes, over the 8388608 the preview takes"},
    };
    for (const auto& c : cases) {
        log_.Clear();
        // The row of 8388609 spaces is one byte over the limit and is refused before the line that
        // reports received text, so that line is expected 0 times there and once in the other
        // rows.
        const bool tooLong = c.text.size() > morvane::PreviewMessage::kMaxBytes;
        server_->Push(c.text);
        ASSERT_TRUE(Until([&] { return log_.Contains(c.line); })) << c.line;
        // A few more frames give a second complaint or a late change time to appear before the
        // counts are taken.
        for (int i = 0; i < 3; ++i) Frame();
        std::size_t warnings =
            log_.Count(platform::LogLevel::Warning) + log_.Count(platform::LogLevel::Error);
        // Warnings and errors are added together, so a row may use either level but must produce
        // exactly one line.
        EXPECT_EQ(warnings, 1u) << c.line;
        EXPECT_EQ(log_.Count("Text Message received from server: "), tooLong ? 0u : 1u);
        EXPECT_EQ(Record().D_Passage.size(), 7u) << c.line;
        EXPECT_NE(Find("MovingPanel").Find("Marker"), nullptr) << c.line;
        EXPECT_TRUE(Socket().isConnected) << c.line;
    }
    // Still listening: the next good script is played.
    const std::string shorter =
        Script().substr(0, Script().find("  <passage id=\"lost\"")) + "</episode>\n";
    Push(Xml(shorter));
    EXPECT_EQ(Record().D_Passage.size(), 6u);
    EXPECT_EQ(Find("MovingPanel").Find("Marker"), nullptr) << "the column was emptied";
}

}  // namespace
