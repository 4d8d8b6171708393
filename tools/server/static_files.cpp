#include "static_files.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <httplib.h>

namespace server {
namespace fs = std::filesystem;

namespace {

std::string HttpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

std::optional<std::time_t> ParseHttpDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%a, %d %b %Y %H:%M:%S GMT");
    if (in.fail()) return std::nullopt;
    return timegm(&tm);
}

const char* ContentType(const fs::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".xml") return "application/xml; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".json") return "application/json";
    if (ext == ".pkg" || ext == ".zip") return "application/zip";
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
        if (item.rfind("W/", 0) == 0) item = item.substr(2);
        if (item == tag) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<fs::path> ResolveInside(const fs::path& root, const std::string& relative) {
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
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
    if (file.native().compare(0, rootText.size(), rootText) != 0) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

void ServeFile(const fs::path& file, const httplib::Request& request, httplib::Response& response) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        response.status = 404;
        return;
    }
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
                  static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL +
                      static_cast<unsigned long long>(info.st_mtim.tv_nsec));
    const std::string lastModified = HttpDate(info.st_mtim.tv_sec);
    response.set_header("ETag", tag);
    response.set_header("Last-Modified", lastModified);
    response.set_header("Cache-Control", "no-cache");

    // If-None-Match wins over If-Modified-Since when both are sent.
    bool notModified = false;
    if (request.has_header("If-None-Match")) {
        notModified = MatchesTag(request.get_header_value("If-None-Match"), tag);
    } else if (request.has_header("If-Modified-Since")) {
        const auto since = ParseHttpDate(request.get_header_value("If-Modified-Since"));
        notModified = since && info.st_mtim.tv_sec <= *since;
    }
    if (notModified) {
        response.status = 304;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        response.status = 500;
        return;
    }
    response.status = 200;
    response.set_content(bytes.str(), ContentType(file));
}

}  // namespace server
