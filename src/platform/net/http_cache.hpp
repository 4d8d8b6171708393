#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

struct HttpResponse;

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
        std::uintmax_t bytes = 0;  // left in the cache, kept entries aside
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

    // Kept entries (episodes downloaded for the road) are never trimmed by Maintain; the mark
    // is a file of its own beside the entry, so storing a new body keeps it.
    void Keep(std::string_view url);
    void Release(std::string_view url);
    bool IsKept(std::string_view url) const;
    // Counts the changes that can make a kept entry no longer kept or whole (a mark set or
    // removed, an entry removed or dropped, a cache made), in every cache of the process, so
    // that callers may remember what they asked until it moves.
    static std::uint64_t Changes();

    // What both HTTP clients do with the cache around a GET.
    // A kept entry's body as a finished 200, for an answer given without asking the server.
    std::optional<HttpResponse> KeptAnswer(std::string_view url);
    // A server's answer to a GET sent with (`conditional`) or without the entry's validators: a
    // 304 takes the stored body (or only renews it for a `revalidation` nobody waits on), a 200
    // is stored. False when the stored copy went bad and the request must go again without
    // validators.
    bool TakeAnswer(std::string_view url, HttpResponse& response, bool conditional,
                    bool revalidation);

    // Removes entries older than `maxAge`, then the oldest until at most `maxBytes` remain;
    // kept entries neither go nor count.
    Report Maintain(std::chrono::seconds maxAge, std::uintmax_t maxBytes);
    std::uintmax_t Bytes() const;
    void Clear();

    // Which file on disk an entry is, as far as telling it changed goes.
    struct FileIdentity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0;  // nanoseconds
        bool operator==(const FileIdentity&) const = default;
    };

private:
    void Checked(const std::filesystem::path& file);

    std::filesystem::path dir_;
    // Entries whose body this process has summed or written, by file: a kept package read at
    // every opening is not summed again while it is the same file.
    std::unordered_map<std::string, FileIdentity> checked_;
};

}  // namespace platform
