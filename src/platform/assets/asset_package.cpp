/*
 * Opens a zip archive held in memory and serves its entries as raw bytes or decoded pictures. Open
 * takes over the bytes, lets libzip read straight from them, collects the entry names and finally
 * adds the package to a process-wide registry. That registry lets UnloadAll and LoadedCount reach
 * packages owned elsewhere; it holds plain pointers, which the destructor removes. An unloaded
 * package remains a valid object, but its reads fail.
 */
#include "platform/assets/asset_package.hpp"

#include <algorithm>
#include <mutex>

#include <zip.h>

namespace platform {

struct AssetPackage::Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        // Closes the archive without writing anything back. The check covers an Archive whose zip
        // has not been assigned yet.
        if (zip) zip_discard(zip);
    }
};

namespace {

// Packages alive in the process, for UnloadAll (the episode screen unloads every one of them).
struct Registry {
    // Guards the list of packages, not the contents of each package.
    std::mutex mutex;
    std::vector<AssetPackage*> packages;
};

Registry& Packages() {
    static Registry registry;
    return registry;
}

std::string ZipMessage(zip_error_t* error) {
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

}  // namespace

std::unique_ptr<AssetPackage> AssetPackage::Open(std::string bytes, std::string* error) {
    if (bytes.empty()) {
        if (error) *error = "asset package is empty";
        return nullptr;
    }
    auto package = std::make_unique<AssetPackage>(Key{});
    package->bytes_ = std::move(bytes);
    zip_error_t zipError;
    zip_error_init(&zipError);
    // Uses the address of bytes_ after the move, so it points at the final storage. The 0 tells
    // libzip not to free the buffer: the package keeps ownership and must leave bytes_ unchanged
    // while the archive is open.
    zip_source_t* source =
        zip_source_buffer_create(package->bytes_.data(), package->bytes_.size(), 0, &zipError);
    if (!source) {
        if (error) *error = "asset package: " + ZipMessage(&zipError);
        return nullptr;
    }
    // ZIP_CHECKCONS adds consistency checks on the archive's structure, so a damaged one can be
    // refused here rather than at the first read.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!zip) {
        // libzip takes over the source only when opening succeeds, so on failure it must be freed
        // here.
        zip_source_free(source);
        if (error) *error = "asset package is damaged: " + ZipMessage(&zipError);
        return nullptr;
    }
    zip_error_fini(&zipError);
    package->archive_ = std::make_unique<Archive>();
    package->archive_->zip = zip;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name) {
            if (error)
                *error = "asset package is damaged: entry " + std::to_string(i) + " has no name";
            return nullptr;
        }
        std::string entry = name;
        if (!entry.empty() && entry.back() == '/') continue;  // folder entries hold no asset
        package->names_.push_back(std::move(entry));
    }
    // Registration comes last, so UnloadAll cannot meet a package that is still being opened or
    // that failed to open.
    std::lock_guard lock(Packages().mutex);
    Packages().packages.push_back(package.get());
    return package;
}

AssetPackage::AssetPackage(Key) {}

AssetPackage::~AssetPackage() {
    std::lock_guard lock(Packages().mutex);
    auto& all = Packages().packages;
    // Has no effect for a package that Open abandoned before registering it.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Answers from the collected names, so it is false for folder entries and, after Unload, for every
// name.
bool AssetPackage::Contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::optional<std::string> AssetPackage::ReadAsset(std::string_view name,
                                                   std::string* error) const {
    auto fail = [&](const std::string& message) -> std::optional<std::string> {
        if (error) *error = "asset " + std::string(name) + ": " + message;
        return std::nullopt;
    };
    if (!archive_) return fail("the package is unloaded");
    // A string_view need not end in a null character, which libzip expects, hence the copy.
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive_->zip, key.c_str(), 0);
    if (index < 0) return fail("not in the package");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_->zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE)) {
        return fail(zip_strerror(archive_->zip));
    }
    // The stored size comes from the archive, so it is checked against what the package holds.
    if (stat.size > 256u * 1024 * 1024) return fail("larger than 256 MiB");
    zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(index), 0);
    if (!file) return fail(zip_strerror(archive_->zip));
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(stat.size));
    zip_int64_t done = 0;
    // zip_fread may deliver less than requested, so reading continues until the stated size is
    // reached; an early end or an error leaves done short.
    while (done < static_cast<zip_int64_t>(bytes.size())) {
        const zip_int64_t n = zip_fread(file, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += n;
    }
    // Reading to the end makes libzip check the CRC of the entry.
    char extra;
    // Zero means that the entry ended exactly at its stated size. A short read gives -1, and an
    // extra byte gives 1; both count as damage. An empty asset skips the loop, gets 0 here and is
    // returned as an empty string, not as a failure.
    const zip_int64_t tail =
        done == static_cast<zip_int64_t>(bytes.size()) ? zip_fread(file, &extra, 1) : -1;
    // The message is copied now because its text belongs to the open file, which the next line
    // closes.
    std::string message = tail != 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (tail != 0) return fail("damaged (" + message + ")");
    return bytes;
}

PicturePtr AssetPackage::LoadPicture(std::string_view name, std::string* error) const {
    auto bytes = ReadAsset(name, error);
    // ReadAsset has already filled in error, so it is left as it is.
    if (!bytes) return nullptr;
    auto decoded = DecodePicture(*bytes, std::string(name));
    if (!decoded && error) *error = "asset " + std::string(name) + ": " + decoded.error;
    return decoded.picture;
}

void AssetPackage::Unload() {
    // The archive goes first because it reads from bytes_. Clearing alone would keep the capacity,
    // so shrink_to_fit then asks for the memory back.
    archive_.reset();
    names_.clear();
    bytes_.clear();
    bytes_.shrink_to_fit();
}

void AssetPackage::UnloadAll() {
    std::lock_guard lock(Packages().mutex);
    // Unload does not take the registry mutex, which is already held here and cannot be locked
    // twice by one thread. Packages stay registered until they are destroyed.
    for (auto* package : Packages().packages) package->Unload();
}

std::size_t AssetPackage::LoadedCount() {
    std::lock_guard lock(Packages().mutex);
    return static_cast<std::size_t>(
        std::count_if(Packages().packages.begin(), Packages().packages.end(),
                      [](const AssetPackage* p) { return p->IsLoaded(); }));
}

}  // namespace platform
