#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "common/temp_dir.hpp"
#include "common/ws_peer.hpp"

namespace testing_support {

// Debian's Chromium, headless, with a fresh profile, driven over its DevTools protocol.
class Browser {
public:
    explicit Browser(const std::string& url = "about:blank") {
        using namespace std::chrono_literals;
        std::vector<std::string> argv{"chromium",
                                      "--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + profile_.path().string(),
                                      "--remote-debugging-port=0"};
        if (::geteuid() == 0) argv.push_back("--no-sandbox");  // it refuses to start as root
        argv.push_back(url);
        process_ = std::make_unique<ChildProcess>(argv);
        const int port =
            std::atoi(process_->LineAfter("DevTools listening on ws://127.0.0.1:", 30s).c_str());
        if (port <= 0) return;
        httplib::Client devtools("127.0.0.1", port);
        for (int i = 0; i < 100 && !page_; ++i) {
            if (auto res = devtools.Get("/json/list")) {
                for (const auto& target : nlohmann::json::parse(res->body)) {
                    if (target["type"] == "page" && target["url"] == url) {
                        const std::string ws = target["webSocketDebuggerUrl"];
                        const auto path = ws.substr(ws.find('/', std::string("ws://").size()));
                        page_ = peer_.Connect("127.0.0.1", port, path);
                    }
                }
            }
            if (!page_) std::this_thread::sleep_for(100ms);
        }
    }
    // Gathers the page's console lines from now on (Console()).
    void KeepConsole() { Call("Runtime.enable"); }
    bool Ready() const { return page_; }
    std::string Output() { return process_->Output(); }
    // What the page wrote to its console so far, one line each.
    const std::vector<std::string>& Console() const { return console_; }
    // Why the page stopped answering (a command without an answer in time, the connection
    // closed), or empty. Once it has, every later command fails at once, so that a test whose
    // page hangs fails in seconds with this reason instead of waiting out each command.
    const std::string& Error() const { return error_; }
    // The reason and the page's last console lines, for a failure's message.
    std::string Diagnosis(std::size_t lines = 25) const {
        std::string out = error_.empty() ? "" : "DevTools: " + error_ + "\n";
        out += "last console lines:\n";
        const std::size_t from = console_.size() > lines ? console_.size() - lines : 0;
        for (std::size_t i = from; i < console_.size(); ++i)
            out += "  " + console_[i].substr(0, 300) + "\n";
        return out;
    }

    // One DevTools command; its result (null when it failed or no answer came).
    nlohmann::json Call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        if (!error_.empty()) return nullptr;
        const int id = ++lastId_;
        peer_.Send(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump());
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            auto text = peer_.Next(std::chrono::milliseconds(200));
            if (!text) {
                if (peer_.Closed()) {
                    error_ = method + ": the browser closed the DevTools connection";
                    return nullptr;
                }
                continue;
            }
            auto answer = nlohmann::json::parse(*text, nullptr, false);
            if (answer.value("method", "") == "Runtime.consoleAPICalled") {
                std::string line;
                for (const auto& arg : answer["params"]["args"]) {
                    if (!line.empty()) line += ' ';
                    line += arg.contains("value") && arg["value"].is_string()
                                ? arg["value"].get<std::string>()
                                : arg.value("description", "");
                }
                console_.push_back(line);
            }
            if (answer.value("id", 0) == id) return answer.value("result", nlohmann::json());
        }
        error_ = method + ": no answer in " + std::to_string(timeout.count()) +
                 " ms (the page's main thread is busy or hung)";
        return nullptr;
    }

    // The value of a JavaScript expression in the page, as JSON.
    nlohmann::json Eval(const std::string& expression) {
        auto result =
            Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
        return result.is_object() ? result["result"].value("value", nlohmann::json()) : nullptr;
    }
    // Evaluates until the expression gives `expected` (10 s at most, less when the page stops
    // answering); the last value.
    nlohmann::json WaitFor(const std::string& expression, const nlohmann::json& expected,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        nlohmann::json value;
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            value = Eval(expression);
            if (value == expected || !error_.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return value;
    }

    // A phone: its viewport in CSS pixels, its pixel ratio and a touch screen.
    void EmulatePhone(int width, int height, double pixelRatio) {
        Call("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                    {"height", height},
                                                    {"deviceScaleFactor", pixelRatio},
                                                    {"mobile", true}});
        Call("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}});
    }
    void Navigate(const std::string& url) { Call("Page.navigate", {{"url", url}}); }
    void Reload() { Call("Page.reload", {{"ignoreCache", false}}); }
    // A finger down and up at a point in CSS pixels from the top left.
    void Touch(double x, double y) {
        Call("Input.dispatchTouchEvent",
             {{"type", "touchStart"}, {"touchPoints", {{{"x", x}, {"y", y}}}}});
        Call("Input.dispatchTouchEvent",
             {{"type", "touchEnd"}, {"touchPoints", nlohmann::json::array()}});
    }
    // A finger drawn from one point to another in `steps` moves (CSS pixels), then lifted.
    void Swipe(double x0, double y0, double x1, double y1, int steps = 8) {
        Call("Input.dispatchTouchEvent",
             {{"type", "touchStart"}, {"touchPoints", {{{"x", x0}, {"y", y0}}}}});
        for (int i = 1; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            Call("Input.dispatchTouchEvent",
                 {{"type", "touchMove"},
                  {"touchPoints", {{{"x", x0 + (x1 - x0) * t}, {"y", y0 + (y1 - y0) * t}}}}});
        }
        Call("Input.dispatchTouchEvent",
             {{"type", "touchEnd"}, {"touchPoints", nlohmann::json::array()}});
    }
    // The page as a PNG file's bytes.
    std::string Screenshot() {
        auto result = Call("Page.captureScreenshot", {{"format", "png"}});
        return result.is_object() ? Base64Decode(result.value("data", "")) : "";
    }

    static std::string Base64Decode(const std::string& text) {
        auto value = [](char c) -> int {
            if (c >= 'A' && c <= 'Z') return c - 'A';
            if (c >= 'a' && c <= 'z') return c - 'a' + 26;
            if (c >= '0' && c <= '9') return c - '0' + 52;
            if (c == '+') return 62;
            if (c == '/') return 63;
            return -1;
        };
        std::string out;
        int bits = 0, buffer = 0;
        for (const char c : text) {
            const int v = value(c);
            if (v < 0) continue;
            buffer = (buffer << 6) | v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += static_cast<char>((buffer >> bits) & 0xFF);
            }
        }
        return out;
    }

private:
    TempDir profile_;
    std::unique_ptr<ChildProcess> process_;
    WsPeer peer_;
    bool page_ = false;
    int lastId_ = 0;
    std::vector<std::string> console_;
    std::string error_;
};

}  // namespace testing_support
