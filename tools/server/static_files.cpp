/*
 * Turns a relative path into a file inside a root folder and answers a request for it with the
 * whole file, one byte range, a gzip copy or a 304. ServeFile opens the file once and uses that
 * descriptor for its size, tag and bytes, so they all concern the same file even if the name is
 * replaced meanwhile. The entity tag is worked out first because the conditional checks, the range
 * check and the cache of gzip copies depend on it. Tags and gzip copies are kept in process-wide
 * maps, each with its own mutex, which is not held during the reading and compressing.
 */
#include "static_files.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <tuple>
#include <vector>

namespace morvane::tools::server {
namespace fs = std::filesystem;

namespace {

// Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". gmtime_r fills a local struct, so threads do not
// share a buffer.
std::string HttpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// Reads the one form HttpDate writes. Anything else gives nullopt, and ServeFile then sends the
// file as if no date had come.
std::optional<std::time_t> ParseHttpDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
    if (in.fail()) return std::nullopt;
    // timegm takes the fields as UTC, where mktime would shift them by the local time zone.
    return timegm(&tm);
}

// The extension is compared as written: "a.PNG" goes out as application/octet-stream.
const char* ContentType(const fs::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".xml") return "application/xml; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".json") return "application/json";
    if (ext == ".pkg" || ext == ".zip") return "application/zip";
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".wasm") return "application/wasm";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

// Does an If-None-Match list name this entity tag (weak comparison, as for GET)?
bool MatchesTag(const std::string& header, const std::string& tag) {
    if (header.find('*') != std::string::npos) return true;
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(start, end - start);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        item = first == std::string::npos ? "" : item.substr(first, last - first + 1);
        // The weak mark is dropped before comparing. With the list "x", W/"y" and the tag "y", the
        // second item is trimmed, loses its W/ and matches, quotes included.
        if (item.rfind("W/", 0) == 0) item = item.substr(2);
        if (item == tag) return true;
        start = end + 1;
    }
    return false;
}

// The entity tag of a file: its size and two checksums of its bytes, so every instance serving
// a copy of the same content gives the same tag whatever the copy's time. Kept per file
// identity and time, so a file is read for it once after each change.
std::string ContentTag(int fd, const struct stat& info) {
    using Key = std::tuple<dev_t, ino_t, off_t, long long, long long>;
    static std::mutex mutex;
    static std::map<Key, std::string> tags;
    // Size and modification time are part of the key, so a changed file misses the old entry and
    // is read again.
    const Key key{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                  info.st_mtim.tv_nsec};
    {
        std::lock_guard lock(mutex);
        if (auto it = tags.find(key); it != tags.end()) return it->second;
    }
    uLong crc = crc32(0, nullptr, 0), adler = adler32(0, nullptr, 0);
    std::vector<unsigned char> chunk(256 * 1024);
    off_t offset = 0;
    for (;;) {
        // pread leaves the descriptor's position alone; the same descriptor later serves as the
        // response's body.
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), offset);
        // An empty tag means the read failed. It is not stored, so the next request tries again.
        if (n < 0) return "";
        if (n == 0) break;
        crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
        adler = adler32(adler, chunk.data(), static_cast<uInt>(n));
        offset += n;
    }
    char tag[64];
    // The quotes belong to the tag, as HTTP requires. An empty file gives "0-0000000000000001":
    // length 0, CRC 0 and Adler's starting value 1.
    std::snprintf(tag, sizeof tag, "\"%llx-%08lx%08lx\"", static_cast<unsigned long long>(offset),
                  crc, adler);
    // Two threads may have read the same file at once; both arrive at the same tag, so the later
    // store changes nothing.
    std::lock_guard lock(mutex);
    // Entries for earlier states of a file are not removed one by one. Dropping them all costs no
    // more than reading files again.
    if (tags.size() > 100000) tags.clear();  // content folders hold far fewer files
    return tags[key] = tag;
}

// The gzip stream of a file's bytes, kept per entity tag so each content is compressed once.
std::shared_ptr<const std::string> Gzipped(int fd, std::uint64_t size, const std::string& tag) {
    static std::mutex mutex;
    // Shared pointers let a request go on using its copy after the map has been cleared.
    static std::map<std::string, std::shared_ptr<const std::string>> copies;
    {
        std::lock_guard lock(mutex);
        if (auto it = copies.find(tag); it != copies.end()) return it->second;
    }
    std::string bytes(size, '\0');
    for (std::uint64_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        // Also covers a file that became shorter than `size` since it was measured: pread then
        // returns 0, and without this the loop would not end.
        if (n <= 0) return nullptr;
        done += static_cast<std::uint64_t>(n);
    }
    z_stream z{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own
    // format.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    // deflateBound gives the largest possible result, so a single deflate call with Z_FINISH can
    // complete the stream; any result but Z_STREAM_END is a failure.
    auto out = std::make_shared<std::string>(deflateBound(&z, static_cast<uLong>(size)) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(out->size());
    const int rc = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return nullptr;
    std::lock_guard lock(mutex);
    if (copies.size() > 64) copies.clear();  // a few builds of the reader at most
    return copies[tag] = out;
}

// Does an Accept-Encoding list take gzip ("gzip;q=0" refuses it)?
bool AcceptsGzip(std::string_view header) {
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(',', start);
        if (end == std::string_view::npos) end = header.size();
        const auto item = header.substr(start, end - start);
        // Moved on here, before the tests, because `continue` below would otherwise read the same
        // item again.
        start = end + 1;
        const auto semi = item.find(';');
        auto name = item.substr(0, semi);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // Other codings are passed over, "*" among them; the first gzip item decides.
        if (name != "gzip" && name != "x-gzip") continue;
        if (semi == std::string_view::npos) return true;
        const auto q = item.find("q=", semi);
        if (q == std::string_view::npos) return true;
        // "gzip;q=0.5" accepts and "gzip;q=0" refuses. A weight that is not a number reads as 0
        // and refuses too. The copy gives strtod the terminator a view lacks.
        return std::strtod(std::string(item.substr(q + 2)).c_str(), nullptr) > 0;
    }
    return false;
}

struct ByteRange {
    std::uint64_t first, last;  // inclusive
};

// Takes digits only, with no sign or blanks. Eighteen digits always fit in 64 bits, so the sum
// below cannot overflow.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// One range of "bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX", clamped to the file; a
// first byte past the end is returned as is (416). Several ranges, or anything malformed,
// give nullopt: the whole file is sent, which every client handles.
std::optional<ByteRange> ParseRange(std::string_view header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (header.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    const auto bounds = header.substr(kUnit.size());
    const auto dash = bounds.find('-');
    if (bounds.find(',') != bounds.npos || dash == bounds.npos) return std::nullopt;
    const auto first = ParseNumber(bounds.substr(0, dash));
    const auto last = ParseNumber(bounds.substr(dash + 1));
    // For a file of 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" is cut to the
    // whole file, 0 to 999.
    if (dash == 0) {
        if (!last || *last == 0) return std::nullopt;
        if (size == 0) return ByteRange{0, 0};  // nothing to give: 416
        return ByteRange{size - std::min(*last, size), size - 1};
    }
    // An empty end is allowed and means up to the last byte; an end that is present but not a
    // number is malformed.
    if (!first || (dash + 1 != bounds.size() && !last)) return std::nullopt;
    if (last && *last < *first) return std::nullopt;
    if (*first >= size) return ByteRange{*first, *first};
    // The file has at least one byte here, so `size - 1` cannot wrap. With 1000 bytes,
    // "bytes=900-5000" gives 900 to 999.
    return ByteRange{*first, last ? std::min(*last, size - 1) : size - 1};
}

}  // namespace

// Checks the text first, then what the file system makes of it; a refusal and a missing file both
// give nullopt. `root` has to be canonical and without a trailing slash, because the final
// comparison is made on text.
std::optional<fs::path> ResolveInside(const fs::path& root, const std::string& relative) {
    // Joining an absolute path to `root` would discard `root` altogether.
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    // A NUL would end the name early once it is passed to the system as a C string.
    if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // The test is `<=` so that a trailing slash yields one last, empty segment: "a/" is refused.
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const auto segment = std::string_view(relative).substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    std::error_code ec;
    const fs::path file = fs::canonical(root / relative, ec);
    if (ec) return std::nullopt;
    // Symbolic links are followed, but the file they reach must still lie inside the folder.
    const auto rootText = root.native() + "/";
    // The slash at the end of `rootText` keeps a neighbour out: with the root /srv/data, the file
    // /srv/data-old/x does not match.
    if (file.native().compare(0, rootText.size(), rootText) != 0) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

Response ServeFile(const fs::path& file, const Request& request, Encoding encoding) {
    auto fail = [&request](http::status status, const char* message) {
        // The message goes into the JSON unescaped, so it must hold no quotes or backslashes.
        return HttpServer::Json(request, status, std::string("{\"error\":\"") + message + "\"}");
    };
    FileSpanBody::value_type body;
    boost::beast::error_code ec;
    body.file.open(file.c_str(), boost::beast::file_mode::scan, ec);
    struct stat info {};
    if (ec || ::fstat(body.file.native_handle(), &info) != 0) {
        return fail(http::status::not_found, "not found");
    }
    std::string tag = ContentTag(body.file.native_handle(), info);
    if (tag.empty()) return fail(http::status::internal_server_error, "cannot read the file");
    const bool gzip = encoding == Encoding::GzipIfAccepted &&
                      AcceptsGzip(View(request[http::field::accept_encoding]));
    // The compressed copy is another entity: it gets a tag of its own.
    if (gzip) tag.insert(tag.size() - 1, "-gzip");
    // Shared by the 200, 206, 304 and 416 answers. Vary is set even when the plain file is sent,
    // so that a cache keeps the two forms apart. "no-cache" allows storing but asks for a check
    // each time, which the tag can answer with a 304.
    auto headers = [&](auto& response) {
        if (encoding == Encoding::GzipIfAccepted) response.set(http::field::vary, "Accept-Encoding");
        response.set(http::field::etag, tag);
        response.set(http::field::last_modified, HttpDate(info.st_mtim.tv_sec));
        response.set(http::field::cache_control, "no-cache");
        response.set(http::field::accept_ranges, "bytes");
        response.keep_alive(request.keep_alive());
    };

    // If-None-Match wins over If-Modified-Since when both are sent.
    bool notModified = false;
    if (request.count(http::field::if_none_match)) {
        // The tag already carries its "-gzip" ending if that form was chosen, so a client holding
        // the plain file does not get a 304 for the compressed one.
        notModified = MatchesTag(std::string(request[http::field::if_none_match]), tag);
    } else if (request.count(http::field::if_modified_since)) {
        const auto since = ParseHttpDate(std::string(request[http::field::if_modified_since]));
        // Compared in whole seconds, the finest the header can express.
        notModified = since && info.st_mtim.tv_sec <= *since;
    }
    if (notModified) {
        StringResponse response(http::status::not_modified, request.version());
        headers(response);
        return response;
    }

    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (gzip) {
        // Comes after the 304 check, so a client with a current copy causes no compression.
        auto copy = Gzipped(body.file.native_handle(), size, tag);
        if (!copy) return fail(http::status::internal_server_error, "cannot compress the file");
        StringResponse response(http::status::ok, request.version());
        headers(response);
        // Replaces the "bytes" set by `headers`: ranges are not looked at for the compressed form.
        response.set(http::field::accept_ranges, "none");
        response.set(http::field::content_type, ContentType(file));
        response.set(http::field::content_encoding, "gzip");
        // Copied, since the cached string is shared with other requests.
        response.body() = *copy;
        response.prepare_payload();
        return response;
    }
    std::optional<ByteRange> range;
    // A range applies only to the file the client already has part of (If-Range).
    if (request.count(http::field::range) &&
        (!request.count(http::field::if_range) || request[http::field::if_range] == tag)) {
        // nullopt leads to the whole file with status 200. So does an If-Range holding a date, as
        // it is compared with the tag alone.
        range = ParseRange(View(request[http::field::range]), size);
        if (range && range->first >= size) {
            auto response = fail(http::status::range_not_satisfiable, "range not satisfiable");
            headers(response);
            // Tells the client the real size, so that it can ask again within it.
            response.set(http::field::content_range, "bytes */" + std::to_string(size));
            return response;
        }
    }
    body.offset = range ? range->first : 0;
    // Both ends are included: 800 to 999 is 200 bytes from offset 800.
    body.size = range ? range->last - range->first + 1 : size;
    FileResponse response(range ? http::status::partial_content : http::status::ok,
                          request.version());
    headers(response);
    response.set(http::field::content_type, ContentType(file));
    if (range) {
        response.set(http::field::content_range, "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(range->last) + "/" +
                                                     std::to_string(size));
    }
    // The open file moves into the response, so `body` must not be used after this.
    response.body() = std::move(body);
    return response;
}

}  // namespace morvane::tools::server
