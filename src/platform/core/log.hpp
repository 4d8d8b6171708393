#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel : int { Info = 0, Warning = 1, Error = 2 };

struct LogLine {
    LogLevel level;
    std::string text;
};

// The text with every control character (C0 but tab, DEL, C1) and every byte that is not
// UTF-8 written as an escape (\n, \r, \x1b, \u009b, \xff): a message, whatever it quotes,
// stays on its one line and sends the terminal no control sequence.
std::string EscapeControls(std::string_view text);

// Process-wide log. Lines go to the console (stderr), to a file in the data directory once one
// is opened, and to every live LogCapture. Console and file get the text through
// EscapeControls, so no message can forge a line of its own; captures keep it as written.
// Buffered (the reader), the console and the file get their lines at each frame's end (the main
// loop flushes), on an error line and at exit.
class Log {
public:
    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    static void SetConsole(bool on);
    static void SetBuffered(bool on);
    static void Flush();
    // Appends to this file from now on; an empty path closes it. Returns false if it cannot open.
    static bool OpenFile(const std::filesystem::path& path);
};

// Collects every line written while it lives (tests read it).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return lines_; }
    bool Contains(std::string_view fragment) const;
    bool Has(LogLevel level, std::string_view exact) const;
    std::size_t Count(LogLevel level) const;
    std::size_t Count(std::string_view fragment) const;
    void Clear() { lines_.clear(); }

private:
    friend class Log;
    std::vector<LogLine> lines_;
};

}  // namespace platform
