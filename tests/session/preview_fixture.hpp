/*
 * Gives preview tests a loaded WIP_Socket screen that is already connected to a push server in the
 * same process. The server's handlers run on the test's thread when Poll runs io_, the screen
 * moves with the loop, and Frame drives both. SetUp therefore has a fixed order, with the server
 * listening and its port in the settings before the layout loads. Tests then build a message with
 * Xml, send it with Push and look at the result through Socket, Screen and Record.
 */
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "common/loop_fixture.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "push_server.hpp"
#include "session/episode_screen.hpp"
#include "session/manager_socket.hpp"
#include "session/preview_screen.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace testing_support {

// The real preview layout on a stage, connected to a real push server (the authoring tool's) on
// a free loopback port.
class PreviewTest : public LoopTest {
protected:
    static inline const std::filesystem::path kRes = MORVANE_SOURCE_DIR "/res";

    void SetUp() override {
        LoopTest::SetUp();
        morvane::Variables::Reset();
        // A reference to the live settings: the copy in saved_ must be taken before the lines
        // below change them.
        auto& settings = platform::Settings::Get();
        saved_ = settings;
        settings.resDir = kRes.string();
        // Port 0 asks the system for a free port; the real number is read back and put in the
        // settings for the client to use.
        StartServer(0);
        port_ = server_->Port();
        settings.previewSocketPort = port_;
        morvane::RegisterEpisodeScreen();
        morvane::RegisterPreview();
        stage_ = std::make_unique<platform::Stage>(width_, 1920);
        screens_ = std::make_unique<platform::Screens>(*stage_);
        screens_->Register("WIP_Socket", kRes / "layouts" / "wip_socket.json");
        auto load = screens_->Load("WIP_Socket");
        for (int i = 0; i < 600 && !load->done; ++i) Frame();
        ASSERT_FALSE(load->failed) << load->error;
        ASSERT_TRUE(Until([] {
            return morvane::Manager_Socket::instance() && Socket().isConnected;
        })) << "connected at the start";
    }
    void TearDown() override {
        // Screens was built on the stage, so it goes first; the server outlives both, so the
        // client side closes while it still exists.
        screens_.reset();
        stage_.reset();
        server_.reset();
        platform::Settings::Get() = saved_;
        morvane::Variables::Reset();
        LoopTest::TearDown();
    }

    void StartServer(int port) {
        server_ = std::make_unique<morvane::tools::PushServer>(io_);
        std::string error;
        ASSERT_TRUE(server_->Listen("127.0.0.1", static_cast<unsigned short>(port), &error))
            << error;
    }
    void StopServer() {
        // Poll runs what Stop has left queued in io_ while the server object still exists.
        server_->Stop();
        Poll();
        server_.reset();
    }

    // One frame of 1/60 s of virtual time; the server's side runs too.
    void Frame() {
        Poll();
        loop().Frame(1.0 / 60.0);
        Poll();
    }
    void Poll() {
        if (io_.stopped()) io_.restart();  // it stops whenever it runs out of work
        io_.poll();
    }
    // Frames, a little apart in real time (the network is real), until `done` or 10 s.
    template <class F>
    bool Until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            Frame();
        }
        return true;
    }
    // Pushes a message and runs frames until the reader has logged it and a few more frames.
    void Push(const std::string& text) {
        // The count is taken before sending because the log keeps the lines of earlier messages;
        // waiting for a larger count waits for this one.
        const auto before = log_.Count("Text Message received from server: ");
        server_->Push(text);
        ASSERT_TRUE(
            Until([&] { return log_.Count("Text Message received from server: ") > before; }));
        for (int i = 0; i < 3; ++i) Frame();
    }
    static std::string Xml(const std::string& script, std::optional<std::string> focus = {}) {
        nlohmann::json m{{"type", "xml"}, {"data", script}};
        if (focus) m["focus"] = *focus;
        return m.dump();
    }
    static std::string Script() {
        return platform::ReadFile(MORVANE_FIXTURES_DIR "/preview/script.xml").value_or("");
    }

    static morvane::Manager_Socket& Socket() { return *morvane::Manager_Socket::instance(); }
    static morvane::PreviewScreen& Screen() { return *morvane::PreviewScreen::instance(); }
    static morvane::Episode& Record() {
        return morvane::Variables::currentSerie->D_Episode.at("1");
    }
    platform::Element& Find(const std::string& name) { return *stage_->Find(name); }

    // Read in SetUp, so a derived fixture that wants another width must set it before calling
    // PreviewTest::SetUp.
    int width_ = 1080;
    int port_ = 0;
    platform::LogCapture log_;
    boost::asio::io_context io_;
    // Declared after io_, on which it is built, so it is destroyed first.
    std::unique_ptr<morvane::tools::PushServer> server_;
    std::unique_ptr<platform::Stage> stage_;
    std::unique_ptr<platform::Screens> screens_;

private:
    platform::Settings saved_;
};

}  // namespace testing_support
