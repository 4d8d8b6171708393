#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

class HttpClient;

// One named value of an event: a text or a 64-bit integer.
struct AnalyticsParameter {
    std::string name;
    std::variant<std::string, std::int64_t> value;

    AnalyticsParameter(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    AnalyticsParameter(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}
    AnalyticsParameter(std::string n, std::int64_t v) : name(std::move(n)), value(v) {}
};

// Events and user properties, each one JSON line appended to "events.jsonl" in the data
// directory. With a collector address, the lines not yet acknowledged go to it in batches, in
// order, one batch at a time, through the HTTP client; a failed batch is sent again later (one
// the collector finds too large goes again at once in halves). The position of the first
// unacknowledged line is kept in "events.sent", so a restart neither loses nor repeats a line.
// Nothing here waits on the network: the main loop's Network phase drives it.
class AnalyticsService {
public:
    struct Options {
        // Initialised members, so designated initializers may leave any of them out.
        std::filesystem::path dataDir{};  // empty: the "dataDir" setting
        std::string collectorUrl{};       // empty: the "analyticsUrl" setting (may be empty)
        HttpClient* http = nullptr;       // null: HttpClient::Main()
        std::size_t maxBatchLines = 500;
        std::size_t maxBatchBytes = 64 * 1024;  // before URL encoding
        double maxRetryDelay = 60;              // seconds between attempts at most, doubling from 1
    };
    using ReadyCallback = std::function<void(bool ready, const std::string& status)>;

    static constexpr const char* kEventsFile = "events.jsonl";
    static constexpr const char* kSentFile = "events.sent";

    // The process-wide service, opened from the settings on first use.
    static AnalyticsService& Main();

    AnalyticsService();
    explicit AnalyticsService(Options options);
    ~AnalyticsService();
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    // Closes and opens again with these options (tests, a data directory chosen late). A batch
    // on the wire is dropped unacknowledged and goes again from the new position.
    void Reopen(Options options);

    // Opens the events file; the answer (ready, or not with the reason) comes in a later frame,
    // on the main loop.
    void CheckDependencies(ReadyCallback answer);

    // False with the reason when the line could not be written.
    bool LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters,
                  std::string* error = nullptr);
    bool SetUserProperty(std::string_view name, std::string_view value,
                         std::string* error = nullptr);

    // Bytes of events.jsonl not yet acknowledged by the collector (0 without one).
    std::uint64_t UnsentBytes() const;
    bool Sending() const;  // a batch is on the wire

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
