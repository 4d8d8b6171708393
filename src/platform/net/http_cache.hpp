#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct HttpResponse;
struct HttpResult;

// The on-disk response cache: one file per address, holding the body with its validators and a
// checksum. A file that does not read back whole and intact is deleted, never served.
class HttpCache {
public:
    struct Validators {
        std::string etag;
        std::string lastModified;
    };
    struct Entry {
        Validators validators;
        std::string body;
    };
    struct Report {
        int removedByAge = 0;
        int removedBySize = 0;
        std::uintmax_t bytes = 0;  // left in the cache
    };

    explicit HttpCache(std::filesystem::path dir);

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path FileFor(std::string_view url) const;

    // The validators of a stored entry whose header reads back; nullopt otherwise.
    std::optional<Validators> FindValidators(std::string_view url);
    // The whole entry, checksum verified.
    std::optional<Entry> Load(std::string_view url);
    // Keeps a 200 answer that carries an ETag or a Last-Modified; false when not kept.
    bool Store(std::string_view url, const HttpResponse& response);
    // Marks an entry as just revalidated (its age starts again).
    void Touch(std::string_view url);
    void Remove(std::string_view url);
    // Applies the cache to a finished GET of `url`: a 304 to a request sent with validators
    // gets the stored body (fromCache), a 200 is kept. False when the stored copy went bad
    // after a 304: the caller sends the request again without validators.
    bool Answer(std::string_view url, bool conditional, HttpResult& result);

    // Removes entries older than `maxAge`, then the oldest until at most `maxBytes` remain.
    Report Maintain(std::chrono::seconds maxAge, std::uintmax_t maxBytes);
    std::uintmax_t Bytes() const;
    void Clear();

private:
    std::filesystem::path dir_;
};

}  // namespace platform
