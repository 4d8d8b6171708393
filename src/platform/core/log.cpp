/*
 * Turns each message into one prefixed, escaped line for the console and the file, and hands the
 * raw text to the live captures. The three level shortcuts all end in Write, which appends the
 * line to a buffer for each sink that is on and empties the buffers at once unless buffering is
 * set. Sinks, buffers and the capture list sit in one state made on first use and guarded by one
 * mutex. The calls that change a setting flush first, so lines already accepted go out under the
 * old one.
 */
#include "platform/core/log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;  // a buffered log still writes in bounded pieces

// One write may take only part of the bytes, so the loop goes on from `done`. An interrupted call
// is tried again; after another failure the rest of the bytes is dropped.
void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a log that cannot be written is not worth stopping for
        done += static_cast<std::size_t>(n);
    }
}

struct LogState {
    std::mutex mutex;  // the analytics readiness answer may log from another thread
    bool console = true;
    bool buffered = false;
    int file = -1;
    std::string consoleBuffer, fileBuffer;  // lines not yet written, when buffered
    std::vector<LogCapture*> captures;

    // Takes no lock itself: the callers in Log already hold `mutex`, which is not recursive, so
    // locking here again would hang.
    void FlushLocked() {
        if (!consoleBuffer.empty()) {
            // What stdio still holds for stderr goes out first, because the write below bypasses
            // stdio and would overtake it.
            std::fflush(stderr);
            WriteAll(STDERR_FILENO, consoleBuffer);
            consoleBuffer.clear();
        }
        if (!fileBuffer.empty()) {
            if (file >= 0) WriteAll(file, fileBuffer);
            fileBuffer.clear();
        }
    }
    void CloseFile() {
        // The flush must come before the close, while the buffered lines still have their
        // descriptor.
        FlushLocked();
        if (file >= 0) ::close(file);
        file = -1;
    }
    ~LogState() { CloseFile(); }  // the lines of the last frame, at exit
};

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

namespace {
// The length of the UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t SequenceLength(std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    const std::size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
                          : c >= 0xf0 && c <= 0xf4                         ? 4
                                                                           : 0;
    // A sequence cut short by the end of the text counts as none. So a nonzero result also tells
    // EscapeControls that the bytes after the lead exist.
    if (n == 0 || at + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[at + k]) & 0xc0) != 0x80) return 0;
    return n;
}
}  // namespace

std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto hex = [&](std::string& out, const char* lead, unsigned char c) {
        out += lead;
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            hex(out, "\\x", c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = SequenceLength(text, i); n == 0) {
            hex(out, "\\x", c);  // not UTF-8: a lone 0x9b is a CSI to some terminals
        } else if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            hex(out, "\\u00", static_cast<unsigned char>(text[++i]));  // C1 controls
        } else {
            out.append(text.substr(i, n));
            // The loop's own ++i steps over the last byte of the sequence.
            i += n - 1;
        }
    }
    return out;
}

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
    if (s.console || s.file >= 0) {
        // A message's own trailing line break ends the line it is on anyway.
        std::string_view body = text;
        while (body.ends_with('\n')) body.remove_suffix(1);
        std::string line = Prefix(level);
        line += EscapeControls(body);
        line.push_back('\n');
        if (s.console) s.consoleBuffer += line;
        if (s.file >= 0) s.fileBuffer += line;
        // An error takes the lines buffered before it along, which keeps their order. The limit
        // counts both buffers together, so with console and file on, each holds about 32 KiB when
        // it is reached.
        if (!s.buffered || level == LogLevel::Error ||
            s.consoleBuffer.size() + s.fileBuffer.size() >= kFlushAt) {
            s.FlushLocked();
        }
    }
    for (auto* capture : s.captures) capture->lines_.push_back({level, std::string(text)});
}

void Log::SetConsole(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.FlushLocked();
    s.console = on;
}

void Log::SetBuffered(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.FlushLocked();
    s.buffered = on;
}

void Log::Flush() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.FlushLocked();
}

bool Log::OpenFile(const std::filesystem::path& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // The old file is closed before the new one is tried, so after a failed open no file is in use
    // and `file` is -1.
    s.CloseFile();
    if (path.empty()) return true;
    s.file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return s.file >= 0;
}

LogCapture::LogCapture() {
    // The state keeps this object's address until the destructor takes it out, so a capture must
    // stay where it was built.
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
    // Captured text has no level prefix and no escapes, so `exact` must be the message as it was
    // passed to the log.
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& l) { return l.level == level && l.text == exact; });
}

std::size_t LogCapture::Count(LogLevel level) const {
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.level == level; }));
}

std::size_t LogCapture::Count(std::string_view fragment) const {
    // Counts lines, not occurrences: a line holding the fragment twice counts once, and an empty
    // fragment matches every line.
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(),
        [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; }));
}

}  // namespace platform
