#include "platform/core/files.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace platform {

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    // One read of the size the file has (a 20 MB script through a stream iterator costs ten
    // times as much); a file that grows or is not a regular one is read on to its end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string data;
    // A byte to spare, so that the read that finds the end needs no larger buffer.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data.resize(static_cast<std::size_t>(st.st_size) + 1);
    }
    std::size_t done = 0;
    for (;;) {
        if (done == data.size()) data.resize(data.size() < 4096 ? 4096 : data.size() * 2);
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(done);
    return data;
}

namespace {
// Taken while the program loads, before anything of it writes a file.
const auto kProcessStart = std::filesystem::file_time_type::clock::now();

// The name mkostemps gives WriteFileAtomic's temporaries: a target name, a dot, six letters
// or digits, ".tmp".
bool IsOwnTemporary(const std::string& name) {
    constexpr std::size_t kRandom = 6, kTail = 4;  // "XXXXXX", ".tmp"
    if (name.size() < 1 + 1 + kRandom + kTail || !name.ends_with(".tmp")) return false;
    const std::size_t dot = name.size() - kTail - kRandom - 1;
    if (name[dot] != '.') return false;
    for (std::size_t i = dot + 1; i < dot + 1 + kRandom; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}
}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::string* error) {
    std::error_code ec;
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::create_directories(dir, ec);
    // A name of its own for each write, so that two writers of one file never rename each
    // other's temporary away; it ends in ".tmp" for the folders that sweep leftovers.
    std::string tmp = path.string() + ".XXXXXX.tmp";
    const int fd = ::mkostemps(tmp.data(), 4, O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot create " + tmp);
    ::fchmod(fd, 0644);  // as a plain create would make it, not the temporary's 0600
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const bool r = Fail(error, "cannot write " + tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return r;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const bool r = Fail(error, "cannot flush " + tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return r;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const bool r = Fail(error, "cannot rename " + tmp);
        ::unlink(tmp.c_str());
        return r;
    }
    // The rename itself is durable only once the folder is flushed.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
#ifdef __EMSCRIPTEN__
    // The web's data directory is in memory until written to IndexedDB (data_dir_web.js).
    EM_ASM({
        if (Module['morvanePersist']) Module['morvanePersist']();
    });
#endif
    return true;
}

std::size_t RemoveStaleTemporaries(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::size_t removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= 1) it.disable_recursion_pending();
        const auto& entry = *it;
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc) || !IsOwnTemporary(entry.path().filename().string()))
            continue;
        const auto written = fs::last_write_time(entry.path(), fileEc);
        if (fileEc || written >= kProcessStart) continue;
        if (fs::remove(entry.path(), fileEc)) ++removed;
    }
    return removed;
}

}  // namespace platform
