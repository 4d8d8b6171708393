/*
 * Reads a script with one step a line and plays it on the reader's screens, running the main
 * loop's frames itself. The text is parsed completely before the first screen opens, then a driver
 * carries out the steps in order, feeding input, waiting, or writing dumps, logs and pictures.
 * Frames advance the clock by a fixed 1/60 s whatever time they really take, while steps that wait
 * for the network or for files are limited by real time. A failing step is logged and counted and
 * the next ones still run. The result is 0 when nothing failed, 1 when the opening load or a step
 * failed, and 2 when the script could not be read or parsed.
 */
#include "app/headless_driver.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "app/screen_host.hpp"
#include "catalogue/local_saves.hpp"
#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/net/http_client.hpp"
#include "platform/render/scene_renderer.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/dump.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/input_field.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"

namespace morvane {

namespace {
constexpr double kFrame = 1.0 / 60.0;
constexpr int kMaxLoadFrames = 600;  // an opening screen that takes longer is reported
constexpr auto kMaxAwait = std::chrono::seconds(60);
constexpr auto kUntilLogLimit = std::chrono::seconds(20);

// The whole word must be a number: "12" passes, while "12px" stops at the "p" and is refused.
// from_chars ignores the locale, so the decimal separator is a point everywhere.
bool ParseNumber(const std::string& s, double& out) {
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

const char* LevelName(platform::LogLevel l) {
    switch (l) {
        case platform::LogLevel::Info:
            return "INFO";
        case platform::LogLevel::Warning:
            return "WARNING";
        case platform::LogLevel::Error:
            return "ERROR";
    }
    // Reached only by a value outside the enumerators.
    return "INFO";
}

class Driver {
public:
    Driver(const HeadlessOptions& o) : host_(o.width, o.height, o), stage_(host_.stage()) {}

    int Run(const std::vector<HeadlessStep>& steps) {
        // A reference, because the frames below are what finish the load and the loop has to see
        // done change.
        const platform::ScreenLoad& load = host_.firstLoad();
        // The script starts on the opened screen, its behaviours started.
        for (int i = 0; i < kMaxLoadFrames && !load.done; ++i) Frame();
        Frame();
        // The steps run even after a failed load, so a script's log or dump step can still show
        // what happened.
        if (load.failed) failures_++;
        for (auto& s : steps) Do(s);
        return failures_ ? 1 : 0;
    }

private:
    void Frame() { platform::Loop::Main().Frame(kFrame); }
    // Does not stop the script: the count only turns the final result into 1.
    void Fail(const HeadlessStep& s, const std::string& why) {
        platform::Log::Error("Step " + std::to_string(s.line) + ": " + why);
        ++failures_;
    }

    // Steps that feed input run a frame afterwards, so the next step meets its effect. Dump, log
    // and shot run none and show the state the last frame left.
    void Do(const HeadlessStep& s) {
        using K = HeadlessStep::Kind;
        using platform::Input;
        // A file a step writes, or waits for, comes after the saves asked for before it: a
        // driver that stops the reader once it sees that file finds those saves on disk.
        if (s.kind == K::Dump || s.kind == K::Log || s.kind == K::Shot || s.kind == K::Await) {
            LocalSaves::WaitForWrites();
        }
        switch (s.kind) {
            case K::Frames:
                // The cast drops a fraction: "frames 2.7" runs two frames.
                for (int i = 0; i < static_cast<int>(s.number); ++i) Frame();
                break;
            case K::Wait:
                platform::Loop::Main().Advance(s.number, kFrame);
                break;
            case K::UntilLog: {
                // Network answers come in real time: frames go on, a little apart, until a line
                // after the one the previous until-log found holds the text (it may be there
                // already).
                const auto end = std::chrono::steady_clock::now() + kUntilLogLimit;
                // Looks from untilLogFrom_ on and moves it past the match: a hit at index 4 sets
                // it to 5, so a second until-log with the same text needs another line. Lines
                // passed over on the way are not looked at again either, so a script must name its
                // lines in the order they are logged.
                auto found = [&] {
                    const auto& lines = capture_.Lines();
                    for (std::size_t i = untilLogFrom_; i < lines.size(); ++i) {
                        if (lines[i].text.find(s.text) != std::string::npos) {
                            untilLogFrom_ = i + 1;
                            return true;
                        }
                    }
                    return false;
                };
                // The search comes before the clock and the frame, so a line that is already there
                // costs neither.
                while (!found()) {
                    if (std::chrono::steady_clock::now() > end) {
                        Fail(s, "until-log: no log line with " + s.text);
                        break;
                    }
                    // Leaves the network some real time; each pass still moves the frame clock by
                    // about 16.7 ms for these 2 ms.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    Frame();
                }
                break;
            }
            case K::Tap:
                // Press and release get a frame each, so the screens see the finger down before it
                // lifts.
                Input::PressTouch(0, {s.x, s.y});
                Frame();
                Input::ReleaseTouch(0, {s.x, s.y});
                Frame();
                touching_ = false;
                break;
            case K::Touch:
                // The first touch presses and later ones move the same finger, so "touch 100 800",
                // "touch 100 400", "release 100 400" is a drag upwards.
                if (touching_) {
                    Input::MoveTouch(0, {s.x, s.y});
                } else {
                    Input::PressTouch(0, {s.x, s.y});
                }
                touching_ = true;
                Frame();
                break;
            case K::Release:
                // A release with no touch before it presses first, in the same frame, so that no
                // release goes out without its press.
                if (!touching_) Input::PressTouch(0, {s.x, s.y});
                Input::ReleaseTouch(0, {s.x, s.y});
                touching_ = false;
                Frame();
                break;
            case K::Click: {
                // Goes to the button by name and not through a touch, so its position on the
                // screen plays no part. The button may be on the element itself or below it.
                platform::Element* e = stage_.Find(s.text);
                platform::Button* b = e ? e->GetInChildren<platform::Button>(true) : nullptr;
                if (!e) {
                    Fail(s, "click: no element named " + s.text);
                } else if (!b) {
                    Fail(s, "click: " + s.text + " has no button");
                } else if (!b->Click()) {
                    Fail(s, "click: the button of " + s.text + " does not take clicks now");
                }
                Frame();
                break;
            }
            case K::Type: {
                platform::Element* e = stage_.Find(s.text);
                auto* field = e ? e->GetInChildren<platform::InputField>(true) : nullptr;
                // Covers both a missing element and one without an input field.
                if (!field) {
                    Fail(s, "type: no input field named " + s.text);
                } else {
                    // EndEdit() follows so that the text counts as entered, not as still being
                    // typed.
                    field->SetText(s.typed);
                    field->EndEdit();
                }
                Frame();
                break;
            }
            case K::Key:
                // The parser stored the key's enumerator in number; this turns it back.
                Input::PressKey(static_cast<platform::Key>(static_cast<int>(s.number)));
                Frame();
                break;
            case K::Wheel:
                Input::TurnWheel(static_cast<float>(s.number));
                Frame();
                break;
            case K::Dump: {
                std::string error;
                const std::string text = platform::JsonText(platform::DumpStage(stage_), 2) + "\n";
                if (!platform::WriteFileAtomic(s.text, text, &error)) Fail(s, "dump: " + error);
                break;
            }
            case K::Log: {
                std::string text;
                // Takes the captured lines from the beginning; the position kept for until-log
                // does not matter here.
                for (auto& l : capture_.Lines()) {
                    // One line a message, as the log file has it.
                    text += std::string(LevelName(l.level)) + " " +
                            platform::EscapeControls(l.text) + "\n";
                }
                std::string error;
                if (!platform::WriteFileAtomic(s.text, text, &error)) Fail(s, "log: " + error);
                break;
            }
            case K::Settle: {
                // Downloads take real time, which the virtual clock would outrun by thousands
                // of frames: run frames until none is in flight.
                auto& http = platform::HttpClient::Main();
                const auto until = std::chrono::steady_clock::now() + kMaxAwait;
                // Lets the screens act on the step before, and so ask for their downloads, before
                // Pending() is first read; a count of zero would end the step at once.
                Frame();
                while (http.Pending() > 0) {
                    if (std::chrono::steady_clock::now() > until) {
                        Fail(s, "settle: downloads still in flight");
                        break;
                    }
                    http.Wait(5);
                    // Hands the answers on to the screens. They may ask for more downloads in
                    // turn, which the loop then waits for as well.
                    Frame();
                }
                break;
            }
            case K::Await: {
                // Real time, no frames: the world outside the reader changes meanwhile.
                const auto until = std::chrono::steady_clock::now() + kMaxAwait;
                while (!std::filesystem::exists(s.text)) {
                    if (std::chrono::steady_clock::now() > until) {
                        Fail(s, "await: " + s.text + " did not appear");
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                break;
            }
            case K::Shot: {
                std::string error;
                if (!platform::SaveScreenshot(stage_, s.text, &error)) Fail(s, "shot: " + error);
                break;
            }
        }
    }

    // Built before host_, so it already exists while the host opens its first screen.
    platform::LogCapture capture_;
    ScreenHost host_;
    // Belongs to host_, which therefore has to be declared before it.
    platform::Stage& stage_;
    // Whether a touch step has put finger 0 down and nothing has lifted it since.
    bool touching_ = false;
    std::size_t untilLogFrom_ = 0;  // log lines before it were matched by an until-log
    int failures_ = 0;
};
}  // namespace

// Stops at the first bad line and returns nullopt, with the reason in error unless that is null. A
// text without steps is valid and gives an empty list.
std::optional<std::vector<HeadlessStep>> ParseHeadlessSteps(std::string_view text,
                                                            std::string* error) {
    std::vector<HeadlessStep> steps;
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineNo = 0;
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why + ": " + raw;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        // Counted before blank lines and comments are skipped, so the numbers agree with the file.
        ++lineNo;
        // Files with CRLF line ends would otherwise carry the "\r" into the names and texts cut
        // out of raw.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty() || w[0][0] == '#') continue;
        HeadlessStep s;
        s.line = lineNo;
        const std::string& cmd = w[0];
        double a = 0, b = 0;
        // Cut from raw and not joined from the words, so inner spaces survive: "click  Main  Menu"
        // gives "Main  Menu". Spaces at the end of the line stay too.
        auto rest = [&] {  // everything after the command, for names and files
            const auto p = raw.find(cmd) + cmd.size();
            const auto q = raw.find_first_not_of(" \t", p);
            return q == std::string::npos ? std::string() : raw.substr(q);
        };
        if (cmd == "frames" || cmd == "wait") {
            if (w.size() != 2 || !ParseNumber(w[1], a) || a < 0) return bad("expects one number");
            s.kind = cmd == "frames" ? HeadlessStep::Kind::Frames : HeadlessStep::Kind::Wait;
            s.number = a;
        } else if (cmd == "tap" || cmd == "touch" || cmd == "release") {
            if (w.size() != 3 || !ParseNumber(w[1], a) || !ParseNumber(w[2], b)) {
                return bad("expects X Y in pixels");
            }
            s.kind = cmd == "tap"     ? HeadlessStep::Kind::Tap
                     : cmd == "touch" ? HeadlessStep::Kind::Touch
                                      : HeadlessStep::Kind::Release;
            s.x = static_cast<float>(a);
            s.y = static_cast<float>(b);
        } else if (cmd == "click" || cmd == "dump" || cmd == "log" || cmd == "shot" ||
                   cmd == "await" || cmd == "until-log") {
            if (w.size() < 2) return bad("expects a name");
            s.kind = cmd == "click"       ? HeadlessStep::Kind::Click
                     : cmd == "until-log" ? HeadlessStep::Kind::UntilLog
                     : cmd == "dump"      ? HeadlessStep::Kind::Dump
                     : cmd == "log"       ? HeadlessStep::Kind::Log
                     : cmd == "await"     ? HeadlessStep::Kind::Await
                                          : HeadlessStep::Kind::Shot;
            s.text = rest();
        } else if (cmd == "settle") {
            if (w.size() != 1) return bad("expects nothing after it");
            s.kind = HeadlessStep::Kind::Settle;
        } else if (cmd == "type") {
            // type NAME TEXT: the text is the rest of the line (it may be empty).
            if (w.size() < 2) return bad("expects an input field's name");
            s.kind = HeadlessStep::Kind::Type;
            s.text = w[1];
            // The search for the name starts after the command, so a field called "type" is not
            // found in the command itself. In "type Name  Ann" the name ends at 9 and the text
            // starts at 10: one space separates, and the second belongs to the text.
            const auto p = raw.find(w[1], raw.find(cmd) + cmd.size()) + w[1].size();
            s.typed = p < raw.size() ? raw.substr(p + 1) : std::string();
        } else if (cmd == "key") {
            static const std::pair<const char*, platform::Key> kKeys[] = {
                {"back", platform::Key::Back},     {"space", platform::Key::Space},
                {"up", platform::Key::Up},         {"down", platform::Key::Down},
                {"left", platform::Key::Left},     {"right", platform::Key::Right},
                {"pageup", platform::Key::PageUp}, {"pagedown", platform::Key::PageDown},
                {"escape", platform::Key::Escape}};
            // A wrong number of words and an unknown name both end at std::end, and so in the same
            // message.
            const auto* known = w.size() == 2
                                    ? std::find_if(std::begin(kKeys), std::end(kKeys),
                                                   [&](auto& k) { return w[1] == k.first; })
                                    : std::end(kKeys);
            if (known == std::end(kKeys)) {
                return bad(
                    "expects a key: back, space, up, down, left, right, pageup, pagedown, escape");
            }
            s.kind = HeadlessStep::Kind::Key;
            s.number = static_cast<int>(known->second);
        } else if (cmd == "wheel") {
            // Unlike frames and wait, a negative number is allowed here.
            if (w.size() != 2 || !ParseNumber(w[1], a)) return bad("expects a number of notches");
            s.kind = HeadlessStep::Kind::Wheel;
            s.number = a;
        } else {
            return bad("unknown step");
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

// Without an input path the script is empty: the first screen opens, its frames run, and the
// result tells whether it loaded.
int RunHeadless(const HeadlessOptions& options) {
    std::string text;
    if (!options.input.empty()) {
        auto file = platform::ReadFile(options.input);
        if (!file) {
            std::fprintf(stderr, "morvane: cannot read the input file %s\n",
                         options.input.string().c_str());
            return 2;
        }
        text = *file;
    }
    std::string error;
    // Parsed before a Driver exists, so a mistake on the last line is reported before any step has
    // run.
    auto steps = ParseHeadlessSteps(text, &error);
    if (!steps) {
        std::fprintf(stderr, "morvane: %s: %s\n", options.input.string().c_str(), error.c_str());
        return 2;
    }
    return Driver(options).Run(*steps);
}

}  // namespace morvane
