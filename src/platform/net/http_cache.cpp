/*
 * Keeps GET answers on disk, one file per address, laid out as a magic line, one line of JSON and
 * then the raw body. Store writes such a file in one go; Load reads it back and compares the sizes
 * and, unless this process already vouches for that very file, the checksum. A file that fails is
 * deleted on the spot, so the next request finds no validators and fetches a full body. checked_
 * remembers the files already summed, while a process-wide counter tells callers when remembered
 * answers about kept entries have expired.
 */
#include "platform/net/http_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <vector>

#include <zlib.h>
#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "platform/net/http_response.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kMagic = "morvane-http-cache 1\n";
// The magic and the JSON line must end within this many bytes: both readers parse only this first
// block, and a longer header counts as damaged.
constexpr std::size_t kMaxHeader = 64 * 1024;
// Appended to the entry's whole file name. The leading dot matters, since Maintain recognises
// marks by comparing it with path::extension().
constexpr std::string_view kKeptMark = ".kept";

fs::path MarkOf(const fs::path& entry) {
    return fs::path(entry.string() + std::string(kKeptMark));
}

// What the JSON line says about the body. An intact file is exactly length + size bytes long.
struct Header {
    HttpCache::Validators validators;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::size_t length = 0;  // bytes before the body
};

// zlib's CRC-32 (the same checksum as before, several times faster than a byte-wise table):
// a cached 8 MB package is checked on every store and load.
std::uint32_t Crc32(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        // zlib takes the length as a uInt, so larger bodies go in pieces of at most 1 GiB: 2.5 GiB
        // is summed as 1, 1 and 0.5, with the running value carried along.
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
        bytes.remove_prefix(n);
    }
    return static_cast<std::uint32_t>(crc);
}

// Parses the header at the start of `text`; nullopt when it is not ours or not for `url`.
std::optional<Header> ParseHeader(std::string_view text, std::string_view url) {
    if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    // The first newline after the magic ends the header, so the JSON must stay on one line; the
    // body may hold newlines freely.
    const auto end = text.find('\n', kMagic.size());
    if (end == std::string_view::npos) return std::nullopt;
    // With exceptions off, bad JSON yields a discarded value, which the is_object test below turns
    // away.
    auto doc =
        nlohmann::json::parse(text.substr(kMagic.size(), end - kMagic.size()), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    // A missing key or a value of the wrong type still throws here, and is treated like any other
    // damage.
    try {
        // The file name is only a hash of the address, so the address itself is compared as well.
        if (doc.at("url").get<std::string>() != url) return std::nullopt;
        Header h;
        h.validators.etag = doc.at("etag").get<std::string>();
        h.validators.lastModified = doc.at("lastModified").get<std::string>();
        h.size = doc.at("size").get<std::uint64_t>();
        h.crc = doc.at("crc32").get<std::uint32_t>();
        // The magic takes 21 bytes, so with 100 bytes of JSON the newline is at offset 121 and the
        // body starts at 122.
        h.length = end + 1;
        return h;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::atomic<std::uint64_t>& ChangeCount() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

void Changed() {
    ++ChangeCount();
}

// The time is widened to 64 bits before it is multiplied: 2 s and 5 ns become 2000000005.
HttpCache::FileIdentity IdentityOf(const struct stat& s) {
    return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
            static_cast<std::uint64_t>(s.st_size),
            static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

// Reads up to `size` bytes at `into`; the count read.
std::size_t ReadSome(int fd, char* into, std::size_t size) {
    std::size_t done = 0;
    // read() may return less than asked, so it is repeated until the block is full. End of file
    // and an error both end in a short count, which callers must compare with what they expected.
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void Drop(const fs::path& file, std::string_view why) {
    std::error_code ec;
    if (fs::remove(file, ec))
        Log::Warning("HTTP cache: dropped " + file.filename().string() + " (" + std::string(why) +
                     ")");
}

}  // namespace

HttpCache::HttpCache(std::filesystem::path dir) : dir_(std::move(dir)) {
    Changed();
}

std::uint64_t HttpCache::Changes() {
    return ChangeCount();
}

fs::path HttpCache::FileFor(std::string_view url) const {
    // A name derived from the address only, so no address can reach outside the folder.
    static const boost::uuids::name_generator_sha1 names(boost::uuids::ns::url());
    // The name is the same in every run, so entries are found again after a restart. It holds only
    // hex digits and hyphens, hence no extension that Maintain could mistake for a mark or a
    // temporary file.
    return dir_ / boost::uuids::to_string(names(url.data(), url.size()));
}

// Reads the header alone and compares the total size. Damage that leaves the length unchanged
// passes here and shows only in Load, which is why TakeAnswer can still fail after a 304.
std::optional<HttpCache::Validators> HttpCache::FindValidators(std::string_view url) {
    const auto file = FileFor(url);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string head(kMaxHeader, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the block must not leave its zero padding in the text to parse.
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto header = ParseHeader(head, url);
    const auto size = fs::file_size(file, ec);
    if (!header || ec || size != header->length + header->size) {
        Changed();
        Drop(file, "damaged header");
        return std::nullopt;
    }
    return header->validators;
}

std::optional<HttpCache::Entry> HttpCache::Load(std::string_view url) {
    const auto file = FileFor(url);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::string head(kMaxHeader, '\0');
    const bool opened = ::fstat(fd, &status) == 0;
    head.resize(opened ? ReadSome(fd, head.data(), head.size()) : 0);
    const auto header = ParseHeader(head, url);
    // The declared size has to match the real file before a string of that size is allocated
    // below.
    if (!opened || !header ||
        static_cast<std::uint64_t>(status.st_size) != header->length + header->size) {
        ::close(fd);
        checked_.erase(file.string());
        Changed();
        Drop(file, "damaged body");
        return std::nullopt;
    }
    // The body is read once, straight into its string: a kept 8 MB package is not copied
    // again behind the header.
    Entry entry{header->validators, std::string(header->size, '\0')};
    // The first block usually holds the start of the body too. With a 200-byte header and a
    // 100000-byte body, 65336 bytes come from the block and 34664 are still to be read; a small
    // body comes from the block entirely.
    const std::size_t inHead = std::min<std::size_t>(head.size() - header->length, header->size);
    std::copy_n(head.data() + header->length, inHead, entry.body.data());
    const std::size_t rest = ReadSome(fd, entry.body.data() + inHead, header->size - inHead);
    ::close(fd);
    // The identity is the open file's own, so a file put in its place meanwhile is summed.
    const auto identity = IdentityOf(status);
    const auto known = checked_.find(file.string());
    const bool summed = known != checked_.end() && known->second == identity;
    // A short read fails even for a file summed before; only the checksum is skipped for a known
    // identity.
    if (rest != header->size - inHead || (!summed && Crc32(entry.body) != header->crc)) {
        checked_.erase(file.string());
        Changed();
        Drop(file, "damaged body");
        return std::nullopt;
    }
    checked_[file.string()] = identity;
    return entry;
}

// Call this only when the file's body has just been summed or written, because Load then trusts
// the recorded identity instead of the checksum.
void HttpCache::Checked(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0) {
        checked_[file.string()] = IdentityOf(status);
    } else {
        checked_.erase(file.string());
    }
}

bool HttpCache::Store(std::string_view url, const HttpResponse& response) {
    Validators v{std::string(response.Header("ETag")),
                 std::string(response.Header("Last-Modified"))};
    const auto control = response.Header("Cache-Control");
    // Without a validator the copy could never be confirmed by a 304. An older copy goes too, as
    // this answer has replaced it.
    if (response.status != 200 || (v.etag.empty() && v.lastModified.empty()) ||
        control.find("no-store") != std::string_view::npos) {
        Remove(url);
        return false;
    }
    nlohmann::json meta = {{"url", url},
                           {"etag", v.etag},
                           {"lastModified", v.lastModified},
                           {"size", response.body.size()},
                           {"crc32", Crc32(response.body)}};
    std::string bytes(kMagic);
    bytes += JsonText(meta);
    bytes += '\n';
    bytes += response.body;
    std::string error;
    const auto file = FileFor(url);
    // Forgotten before the write, so that if it fails, whatever is on disk is summed at its next
    // Load.
    checked_.erase(file.string());
    if (!WriteFileAtomic(file, bytes, &error)) {
        Log::Warning("HTTP cache: " + error);
        return false;
    }
    Checked(file);  // summed above, as written
    return true;
}

// The file's modification time is the entry's age for Maintain. It is also part of the identity in
// checked_, so the record must follow the new time or the next Load would sum the body again.
void HttpCache::Touch(std::string_view url) {
    const auto file = FileFor(url);
    std::error_code ec;
    fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
    // A new time on the same file: still summed.
    const auto known = checked_.find(file.string());
    struct stat status {};
    if (known == checked_.end()) return;
    // If stat fails, the empty identity has size 0, which no entry has because each starts with
    // the magic; the record is then erased.
    const auto now = ::stat(file.c_str(), &status) == 0 ? IdentityOf(status) : FileIdentity{};
    if (now.device == known->second.device && now.inode == known->second.inode &&
        now.size == known->second.size) {
        known->second = now;
    } else {
        checked_.erase(known);
    }
}

// The kept mark stays, so a body stored later for this address is a kept one again.
void HttpCache::Remove(std::string_view url) {
    Changed();
    const auto file = FileFor(url);
    checked_.erase(file.string());
    std::error_code ec;
    fs::remove(file, ec);
}

// Only the mark's existence is tested, and it may be set before the entry is stored.
void HttpCache::Keep(std::string_view url) {
    Changed();
    std::string error;
    if (!WriteFileAtomic(MarkOf(FileFor(url)), std::string(url) + "\n", &error))
        Log::Warning("HTTP cache: " + error);
}

void HttpCache::Release(std::string_view url) {
    Changed();
    std::error_code ec;
    fs::remove(MarkOf(FileFor(url)), ec);
}

bool HttpCache::IsKept(std::string_view url) const {
    std::error_code ec;
    return fs::is_regular_file(MarkOf(FileFor(url)), ec);
}

// Needs both the mark and an intact body. The headers stay empty, since the file keeps only the
// validators.
std::optional<HttpResponse> HttpCache::KeptAnswer(std::string_view url) {
    if (!IsKept(url)) return std::nullopt;
    auto entry = Load(url);
    if (!entry) return std::nullopt;
    HttpResponse response;
    response.status = 200;
    response.body = std::move(entry->body);
    response.fromCache = true;
    response.kept = true;
    return response;
}

bool HttpCache::TakeAnswer(std::string_view url, HttpResponse& response, bool conditional,
                           bool revalidation) {
    if (response.status == 304 && conditional && revalidation) {
        Touch(url);  // nobody waits for the body
    } else if (response.status == 304 && conditional) {
        auto entry = Load(url);
        // Load has already deleted the bad file, so the repeated request goes out without
        // validators and gets a body.
        if (!entry) return false;
        Touch(url);
        response.body = std::move(entry->body);
        response.fromCache = true;
    } else if (response.status == 200) {
        // The result is ignored because the caller has its body either way. Other statuses, such
        // as 404 or 500, leave the stored copy untouched.
        Store(url, response);
    }
    return true;
}

HttpCache::Report HttpCache::Maintain(std::chrono::seconds maxAge, std::uintmax_t maxBytes) {
    struct Item {
        fs::file_time_type time;
        std::uintmax_t size;
        fs::path path;
    };
    Changed();
    Report report;
    std::vector<Item> items;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        std::error_code fe;
        if (!e.is_regular_file(fe)) continue;
        // Nothing writes while maintenance runs, so a temporary file is a leftover of a crash.
        if (e.path().extension() == ".tmp") {
            fs::remove(e.path(), fe);
            continue;
        }
        // Skips the marks themselves and then the entries that have one, so neither enters the
        // total.
        if (e.path().extension() == kKeptMark || fs::exists(MarkOf(e.path()), fe)) continue;
        const auto time = e.last_write_time(fe);
        const auto size = e.file_size(fe);
        if (fe) continue;
        if (now - time > maxAge) {
            if (fs::remove(e.path(), fe)) ++report.removedByAge;
            continue;
        }
        items.push_back({time, size, e.path()});
    }
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.time < b.time; });
    std::uintmax_t total = 0;
    for (const auto& i : items) total += i.size;
    for (const auto& i : items) {
        // With a limit of 8 MB and entries of 5, 4 and 3 MB, oldest first, the total of 12 drops
        // to 7 after one removal and the loop stops. A file that cannot be removed still counts,
        // and the next oldest is tried.
        if (total <= maxBytes) break;
        std::error_code fe;
        if (fs::remove(i.path, fe)) {
            total -= i.size;
            ++report.removedBySize;
        }
    }
    report.bytes = total;
    return report;
}

// Counts every regular file, kept entries and marks included, unlike the bytes Maintain reports.
std::uintmax_t HttpCache::Bytes() const {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        std::error_code fe;
        if (e.is_regular_file(fe)) total += e.file_size(fe);
    }
    return total;
}

// Marks are deleted along with the entries, so nothing stays kept; the folder itself remains.
void HttpCache::Clear() {
    Changed();
    checked_.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        std::error_code fe;
        fs::remove(e.path(), fe);
    }
}

}  // namespace platform
