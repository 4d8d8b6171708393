/*
 * Sends each log line to the console, the open file and the live captures. The level shortcuts all
 * pass through Write, which holds one mutex across the three outputs, so lines from different
 * threads do not mix. Captures are registered as raw pointers: the constructor adds the object and
 * the destructor takes it out under that same mutex, so Write does not reach a destroyed one.
 */
#include "platform/core/log.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace platform {
namespace {

struct LogState {
    std::mutex mutex;  // the analytics readiness answer may log from another thread
    bool console = true;
    std::ofstream file;
    std::vector<LogCapture*> captures;
};

// Built on first use, so logging also works during static initialisation of other files.
LogState& State() {
    static LogState state;
    return state;
}

const char* Prefix(LogLevel level) {
    switch (level) {
        case LogLevel::Warning:
            return "[warning] ";
        case LogLevel::Error:
            return "[error] ";
        case LogLevel::Info:
            break;
    }
    return "[info] ";
}

}  // namespace

void Log::Info(std::string_view text) {
    Write(LogLevel::Info, text);
}
void Log::Warning(std::string_view text) {
    Write(LogLevel::Warning, text);
}
void Log::Error(std::string_view text) {
    Write(LogLevel::Error, text);
}

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.console) {
        // The explicit length is needed because a string_view need not end in a null character.
        std::fprintf(stderr, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
    }
    if (s.file.is_open()) {
        s.file << Prefix(level) << text << '\n';
        // Flushed per line, so that lines already written survive a crash of the process.
        s.file.flush();
    }
    for (auto* capture : s.captures) capture->lines_.push_back({level, std::string(text)});
}

void Log::SetConsole(bool on) {
    std::lock_guard lock(State().mutex);
    State().console = on;
}

bool Log::OpenFile(const std::filesystem::path& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // An ofstream that is still open refuses a second open, so the old file has to go first.
    if (s.file.is_open()) s.file.close();
    if (path.empty()) return true;
    s.file.open(path, std::ios::app);
    return s.file.is_open();
}

LogCapture::LogCapture() {
    std::lock_guard lock(State().mutex);
    State().captures.push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(State().mutex);
    auto& c = State().captures;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

bool LogCapture::Contains(std::string_view fragment) const {
    return Count(fragment) > 0;
}

bool LogCapture::Has(LogLevel level, std::string_view exact) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.level == level && l.text == exact; });
}

std::size_t LogCapture::Count(LogLevel level) const {
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.level == level; }));
}

// Counts matching lines, not occurrences: a line holding the fragment twice adds one.
std::size_t LogCapture::Count(std::string_view fragment) const {
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(),
        [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; }));
}

}  // namespace platform
