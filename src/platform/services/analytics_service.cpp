#include "platform/services/analytics_service.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/core/device.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/network_hook.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSentWidth = 20;  // digits of the acknowledged offset in events.sent

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// UTC with milliseconds, e.g. 2026-12-24T06:48:49.123Z.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A status the collector will answer the same way however often the batch is sent again.
bool RefusedForGood(long status) {
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

}  // namespace

struct AnalyticsService::State {
    Options options;
    fs::path eventsPath, sentPath;
    std::string collector;
    int eventsFd = -1, sentFd = -1;
    bool opened = false;
    std::string openError;
    std::string settingsKey;
    std::uint64_t end = 0;   // bytes of whole lines in events.jsonl
    std::uint64_t sent = 0;  // bytes the collector has acknowledged
    std::int64_t nextSeq = 1;

    // The batch on the wire, if any.
    bool inFlight = false;
    std::size_t inFlightLines = 0;
    std::size_t lineLimit = 0;     // lowered when the collector finds a batch too large
    std::uint64_t generation = 0;  // a Reopen makes answers to older batches stale
    int failures = 0;
    double retryAt = 0;

    std::vector<std::pair<ReadyCallback, std::string>> answers;  // status empty when ready
    std::unique_ptr<NetworkHook> hook;      // answers, and batches due again after a failure
    std::unique_ptr<NetworkHook> frameEnd;  // the lines logged during a frame leave at its end
    std::string buffer;

    ~State() { Close(); }

    void Close() {
        if (eventsFd >= 0) ::close(eventsFd);
        if (sentFd >= 0) ::close(sentFd);
        eventsFd = sentFd = -1;
        opened = false;
        inFlight = false;
        ++generation;
    }

    // Closed, with the sending state of a fresh start.
    void Restart() {
        Close();
        failures = 0;
        retryAt = 0;
        lineLimit = 0;
    }
    bool Open();
    bool RepairTail();
    void CountLines();
    bool OpenSent();
    void WriteSent();
    std::optional<nlohmann::ordered_json> NewLine(std::string* error);
    bool Append(const nlohmann::ordered_json& line, std::string* error);
    void Answer();
    // Sends the next batch when one is due and none is on the wire.
    void Pump(const std::shared_ptr<State>& self);
    void SendBatch(const std::shared_ptr<State>& self);
    void Finished(const HttpResult& result, std::uint64_t bytes);
};

namespace {
// The settings the data directory and the collector were taken from, when not given.
std::string SettingsKey(const AnalyticsService::Options& options) {
    const auto& settings = Settings::Get();
    return (options.dataDir.empty() ? settings.dataDir : std::string()) + '\n' +
           (options.collectorUrl.empty() ? settings.analyticsUrl : std::string());
}
}  // namespace

bool AnalyticsService::State::Open() {
    // A run that moves its data directory or collector (a test, a late setting) starts afresh.
    if (opened && SettingsKey(options) != settingsKey) Restart();
    if (opened) return true;
    settingsKey = SettingsKey(options);
    const fs::path dir = options.dataDir.empty() ? Settings::Get().DataDir() : options.dataDir;
    collector = options.collectorUrl.empty() ? Settings::Get().analyticsUrl : options.collectorUrl;
    eventsPath = dir / kEventsFile;
    sentPath = dir / kSentFile;
    std::error_code ec;
    fs::create_directories(dir, ec);
    eventsFd = ::open(eventsPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (eventsFd < 0) {
        openError = Errno("cannot open " + eventsPath.string());
        return false;
    }
    if (!RepairTail() || (!collector.empty() && !OpenSent())) {
        ::close(eventsFd);
        eventsFd = -1;
        return false;
    }
    CountLines();
    openError.clear();
    opened = true;
    return true;
}

// A stop in the middle of a write leaves an unfinished last line; it is cut off so the next
// line starts on its own.
bool AnalyticsService::State::RepairTail() {
    struct stat st {};
    if (::fstat(eventsFd, &st) != 0) {
        openError = Errno("cannot read " + eventsPath.string());
        return false;
    }
    end = static_cast<std::uint64_t>(st.st_size);
    if (end == 0) return true;
    std::string chunk;
    std::uint64_t at = end;
    while (at > 0) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(at, 65536));
        if (!ReadAt(eventsFd, at - size, size, chunk)) {
            openError = Errno("cannot read " + eventsPath.string());
            return false;
        }
        const auto newline = chunk.rfind('\n');
        if (newline != std::string::npos) {
            at = at - size + newline + 1;
            break;
        }
        at -= size;
    }
    if (at == end) return true;
    if (::ftruncate(eventsFd, static_cast<off_t>(at)) != 0) {
        openError = Errno("cannot repair " + eventsPath.string());
        return false;
    }
    Log::Warning("Analytics: dropped an unfinished line (" + std::to_string(end - at) +
                 " bytes) at the end of " + eventsPath.string());
    end = at;
    return true;
}

// Lines are numbered through the file's whole life, so a collector can tell a line sent again
// (an answer lost on the way) from a new one.
void AnalyticsService::State::CountLines() {
    std::int64_t lines = 0;
    std::string chunk;
    for (std::uint64_t at = 0; at < end;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - at, 1 << 20));
        if (!ReadAt(eventsFd, at, size, chunk)) break;
        lines += std::count(chunk.begin(), chunk.end(), '\n');
        at += size;
    }
    nextSeq = lines + 1;
}

bool AnalyticsService::State::OpenSent() {
    const bool existed = fs::exists(sentPath);
    sentFd = ::open(sentPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (sentFd < 0) {
        openError = Errno("cannot open " + sentPath.string());
        return false;
    }
    if (!existed) {
        // A collector configured now receives what happens from now on; earlier lines stay
        // on the device.
        sent = end;
        WriteSent();
        return true;
    }
    char text[64];
    const ssize_t n = ::pread(sentFd, text, sizeof text, 0);
    const std::string_view view(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::uint64_t value = 0;
    bool valid = view.size() == kSentWidth + 1 && view.back() == '\n';
    for (std::size_t i = 0; valid && i < kSentWidth; ++i) {
        if (view[i] < '0' || view[i] > '9') valid = false;
        value = value * 10 + static_cast<std::uint64_t>(view[i] - '0');
    }
    // The position must be the start of a line of the events as they are now.
    std::string before;
    const bool atLine = valid && value <= end &&
                        (value == 0 || (ReadAt(eventsFd, value - 1, 1, before) && before == "\n"));
    if (!atLine) {
        // Sending again beats losing: the lines carry their numbers.
        Log::Warning("Analytics: " + sentPath.string() +
                     (valid ? " does not point at a line of the events" : " is damaged") +
                     "; every event goes to the collector again");
        value = 0;
    }
    sent = value;
    if (!atLine) WriteSent();
    return true;
}

// Fixed width, so each update is one small write over the old one; no flush to the disk: after
// a power cut the worst case is a batch sent again, never one lost.
void AnalyticsService::State::WriteSent() {
    if (sentFd < 0) return;
    char text[kSentWidth + 2];
    std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(sent));
    if (::pwrite(sentFd, text, kSentWidth + 1, 0) != static_cast<ssize_t>(kSentWidth + 1)) {
        Log::Error(Errno("Analytics: cannot record the sent position in " + sentPath.string()));
    }
}

// The line's number and time; nullopt when the file cannot be opened.
std::optional<nlohmann::ordered_json> AnalyticsService::State::NewLine(std::string* error) {
    if (!Open()) {
        if (error) *error = openError;
        return std::nullopt;
    }
    nlohmann::ordered_json line;
    line["seq"] = nextSeq;
    line["time"] = UtcNow();
    return line;
}

bool AnalyticsService::State::Append(const nlohmann::ordered_json& line, std::string* error) {
    std::string text = JsonText(line);
    text += '\n';
    if (!WriteAll(eventsFd, text)) {
        const std::string why = Errno("cannot write " + eventsPath.string());
        // Keep the file made of whole lines.
        if (::ftruncate(eventsFd, static_cast<off_t>(end)) != 0) {
            Log::Error(Errno("Analytics: cannot repair " + eventsPath.string()));
        }
        if (error) *error = why;
        return false;
    }
    end += text.size();
    ++nextSeq;
    return true;
}

void AnalyticsService::State::Answer() {
    auto ready = std::move(answers);
    answers.clear();
    for (auto& [answer, status] : ready) {
        if (answer) answer(status.empty(), status);
    }
}

void AnalyticsService::State::Pump(const std::shared_ptr<State>& self) {
    if (!opened || collector.empty() || inFlight || sent >= end) return;
    if (Loop::Main().unscaledTime() < retryAt) return;
    SendBatch(self);
}

void AnalyticsService::State::SendBatch(const std::shared_ptr<State>& self) {
    // Whole lines from the acknowledged position: at most maxBatchLines and maxBatchBytes, but
    // always at least one line however long.
    const std::uint64_t left = end - sent;
    std::size_t window = static_cast<std::size_t>(
        std::min<std::uint64_t>(left, std::max<std::size_t>(options.maxBatchBytes, 1)));
    const std::size_t maxLines = std::max<std::size_t>(
        1, lineLimit ? std::min(lineLimit, options.maxBatchLines) : options.maxBatchLines);
    std::size_t cut = 0, lines = 0;
    for (;;) {
        if (!ReadAt(eventsFd, sent, window, buffer)) {
            Log::Error(Errno("Analytics: cannot read " + eventsPath.string()));
            retryAt = Loop::Main().unscaledTime() + options.maxRetryDelay;
            return;
        }
        lines = 0;
        for (std::size_t at = 0; at < window && lines < maxLines;) {
            const auto newline = buffer.find('\n', at);
            if (newline == std::string::npos) break;
            cut = newline + 1;
            at = cut;
            ++lines;
        }
        if (cut > 0 || window == left) break;
        window = static_cast<std::size_t>(std::min<std::uint64_t>(left, window * 2ull));
    }
    if (cut == 0) return;  // cannot happen: the file ends with a whole line
    buffer.resize(cut);

    auto request = HttpRequest::Post(collector);
    request.AddField("device", Device::Identifier()).AddField("events", buffer);
    inFlight = true;
    inFlightLines = lines;
    HttpClient& http = options.http ? *options.http : HttpClient::Main();
    std::weak_ptr<State> weak = self;
    const std::uint64_t sentGeneration = generation;
    http.Send(std::move(request), [weak, sentGeneration, cut](const HttpResult& result) {
        auto state = weak.lock();
        if (!state || state->generation != sentGeneration) return;
        state->Finished(result, cut);
        state->Pump(state);
    });
}

void AnalyticsService::State::Finished(const HttpResult& result, std::uint64_t bytes) {
    inFlight = false;
    const long status = result.response ? result.response->status : 0;
    if (result.state == HttpState::Finished && status == 413 && inFlightLines > 1) {
        // Too large for this collector: half as many lines, at once.
        lineLimit = inFlightLines / 2;
        return;
    }
    if (result.Succeeded() || (result.state == HttpState::Finished && RefusedForGood(status))) {
        if (!result.Succeeded()) {
            Log::Error("Analytics: the collector refused a batch (status " +
                       std::to_string(status) + "); those events stay in " + eventsPath.string() +
                       " only");
        } else if (failures > 0) {
            Log::Info("Analytics: the collector answers again");
        }
        sent += bytes;
        WriteSent();
        failures = 0;
        retryAt = 0;
        return;
    }
    ++failures;
    const double delay =
        std::min(options.maxRetryDelay, std::ldexp(1.0, std::min(failures, 30) - 1));
    retryAt = Loop::Main().unscaledTime() + delay;
    if (failures == 1) {
        const std::string why = result.state == HttpState::Finished
                                    ? "status " + std::to_string(status)
                                    : std::string(ToString(result.state)) + ": " + result.error;
        Log::Warning("Analytics: the collector was not reached (" + why +
                     "); the events wait on the device");
    }
}

AnalyticsService& AnalyticsService::Main() {
    static AnalyticsService service;
    return service;
}

AnalyticsService::AnalyticsService() : AnalyticsService(Options{}) {}

AnalyticsService::AnalyticsService(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    std::weak_ptr<State> weak = state_;
    state_->hook = std::make_unique<NetworkHook>([weak] {
        if (auto state = weak.lock()) {
            state->Answer();
            state->Pump(state);
        }
    });
    state_->frameEnd = std::make_unique<NetworkHook>(
        [weak] {
            if (auto state = weak.lock()) state->Pump(state);
        },
        Phase::EndOfFrame);
}

AnalyticsService::~AnalyticsService() = default;

void AnalyticsService::Reopen(Options options) {
    state_->Restart();
    state_->options = std::move(options);
    state_->answers.clear();
}

void AnalyticsService::CheckDependencies(ReadyCallback answer) {
    const bool ready = state_->Open();
    state_->answers.emplace_back(std::move(answer), ready ? "" : state_->openError);
    state_->hook->Ensure();
}

bool AnalyticsService::LogEvent(std::string_view name,
                                std::span<const AnalyticsParameter> parameters,
                                std::string* error) {
    auto line = state_->NewLine(error);
    if (!line) return false;
    (*line)["event"] = name;
    auto& params = (*line)["params"] = nlohmann::ordered_json::object();
    for (const auto& p : parameters) {
        std::visit([&](const auto& v) { params[p.name] = v; }, p.value);
    }
    if (!state_->Append(*line, error)) return false;
    state_->hook->Ensure();
    state_->frameEnd->Ensure();
    return true;
}

bool AnalyticsService::SetUserProperty(std::string_view name, std::string_view value,
                                       std::string* error) {
    auto line = state_->NewLine(error);
    if (!line) return false;
    (*line)["user_property"] = name;
    (*line)["value"] = value;
    if (!state_->Append(*line, error)) return false;
    state_->hook->Ensure();
    state_->frameEnd->Ensure();
    return true;
}

std::uint64_t AnalyticsService::UnsentBytes() const {
    const auto& s = *state_;
    return s.opened && !s.collector.empty() ? s.end - s.sent : 0;
}

bool AnalyticsService::Sending() const {
    return state_->inFlight;
}

}  // namespace platform
