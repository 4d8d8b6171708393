/*
 * Packs the pictures lying directly in a folder into a zip archive whose entries are named after
 * the files, in lower case and without extension. The folder is read and checked for name clashes
 * first, then the archive is built in memory, read back and handed to the file writer in one
 * piece. Sorted names, a fixed time and storing without compression keep the result independent of
 * the order in which the folder lists its files.
 */
#include "package_builder.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include <zip.h>

#include "platform/core/files.hpp"

namespace morvane::tools {
namespace fs = std::filesystem;

namespace {

constexpr std::time_t kFixedTime = 1704067200;  // 2024-01-01: packages do not change by date

// The unsigned char matters: std::tolower is undefined for negative values, which bytes above 127
// can be as plain char.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool IsPictureFile(const fs::path& file) {
    const auto ext = Lower(file.extension().string());
    // The formats the reader decodes; a GIF or TGA would be packed and then never shown.
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".webp" ||
           ext == ".qoi";
}

// Dropping the extension means that "Forest.PNG" and "forest.jpg" both become "assets/forest",
// which BuildPackage refuses.
std::string AssetName(const fs::path& file) {
    return "assets/" + Lower(file.stem().string());
}

// The result is filled along the way, so after a failure it may hold part of the lists.
bool BuildPackage(const fs::path& folder, const fs::path& out, PackResult* result,
                  std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *error = folder.string() + ": not a folder";
        return false;
    }
    std::map<std::string, fs::path> byName;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        // Subfolders are listed as skipped too, and their contents are not visited.
        if (!entry.is_regular_file() || !IsPictureFile(entry.path())) {
            result->skipped.push_back(entry.path().filename().string());
            continue;
        }
        const auto name = AssetName(entry.path());
        auto [it, added] = byName.emplace(name, entry.path());
        if (!added) {
            // Sorting the pair gives the same message whichever file the folder listed first.
            auto a = it->second.filename().string(), b = entry.path().filename().string();
            if (b < a) std::swap(a, b);
            *error = a + " and " + b + " would both be " + name;
            return false;
        }
    }
    if (ec) {
        *error = folder.string() + ": " + ec.message();
        return false;
    }
    std::sort(result->skipped.begin(), result->skipped.end());

    // Build in memory, then replace the output atomically: a failed run leaves the old package.
    zip_error_t zipError;
    zip_error_init(&zipError);
    // An empty buffer that grows as the archive is written into it.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError) : nullptr;
    if (!zip) {
        *error = std::string("cannot start the archive: ") + zip_error_strerror(&zipError);
        // The archive takes over the source only when opening succeeds, so until then it has to be
        // freed here.
        if (buffer) zip_source_free(buffer);
        zip_error_fini(&zipError);
        return false;
    }
    // Closing or discarding the archive drops its own hold on the buffer; this second one lasts
    // until zip_source_free.
    zip_source_keep(buffer);  // read back after the archive is closed
    std::vector<std::string> contents;
    // Libzip keeps pointers to these bytes and reads them at zip_close. The reserve stops the
    // vector from moving its strings while entries are added, and the vector must outlive the
    // close.
    contents.reserve(byName.size());
    bool ok = true;
    for (const auto& [name, path] : byName) {
        auto bytes = platform::ReadFile(path);
        if (!bytes) {
            *error = path.string() + ": cannot be read";
            ok = false;
            break;
        }
        contents.push_back(std::move(*bytes));
        zip_source_t* data =
            zip_source_buffer(zip, contents.back().data(), contents.back().size(), 0);
        const zip_int64_t index =
            data ? zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // After a successful add the archive owns the source; freeing it then would be a
            // double free.
            if (data) zip_source_free(data);
            *error = name + ": " + zip_strerror(zip);
            ok = false;
            break;
        }
        // Pictures are compressed already; storing them keeps opening fast.
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), kFixedTime, 0);
        result->assets.push_back(name);
    }
    if (!ok) {
        zip_discard(zip);
        zip_source_free(buffer);
        return false;
    }
    if (zip_close(zip) != 0) {
        *error = std::string("cannot write the archive: ") + zip_strerror(zip);
        // A failed close leaves the archive open, so it still has to be discarded.
        zip_discard(zip);
        zip_source_free(buffer);
        return false;
    }
    std::string archive;
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        archive.resize(static_cast<std::size_t>(stat.size));
        const zip_int64_t n = zip_source_read(buffer, archive.data(), archive.size());
        zip_source_close(buffer);
        // A short read is treated like a failed one: the empty string leads to the error below,
        // and no partial package is written.
        if (n != static_cast<zip_int64_t>(archive.size())) archive.clear();
    }
    zip_source_free(buffer);
    if (archive.empty()) {
        *error = "cannot read the archive back";
        return false;
    }
    return platform::WriteFileAtomic(out, archive, error);
}

}  // namespace morvane::tools
