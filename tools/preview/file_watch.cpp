/*
 * Turns inotify events on a folder into a callback for one file name. Start opens the descriptor
 * and hands it to the Asio stream; Read then starts itself again after each batch, until a read
 * fails.
 */
#include "file_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane::tools {

FileWatch::FileWatch(boost::asio::io_context& io, std::filesystem::path file)
    : file_(std::move(file)), stream_(io) {}

FileWatch::~FileWatch() {
    boost::system::error_code ignored;
    stream_.close(ignored);
}

bool FileWatch::Start(std::function<void()> onChange, std::string* error) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A bare "script.xml" has no parent path, and an empty folder name could not be watched.
    const auto folder = file_.has_parent_path() ? file_.parent_path() : ".";
    if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        if (error) *error = "cannot watch " + folder.string() + ": " + std::strerror(errno);
        // Until assign() the descriptor belongs to this function. The message is built first,
        // since close() may change errno.
        if (fd >= 0) ::close(fd);
        return false;
    }
    stream_.assign(fd);
    onChange_ = std::move(onChange);
    Read();
    return true;
}

void FileWatch::Read() {
    stream_.async_read_some(boost::asio::buffer(buffer_),
                            [this](boost::system::error_code ec, std::size_t n) {
                                // Closing the stream ends the pending read with an error, so no
                                // member is touched before this test.
                                if (ec) return;
                                bool ours = false;
                                const std::string name = file_.filename().string();
                                for (std::size_t at = 0; at + sizeof(inotify_event) <= n;) {
                                    inotify_event event;
                                    // Copied out because the char buffer need not be aligned for
                                    // the struct.
                                    std::memcpy(&event, buffer_.data() + at, sizeof event);
                                    const char* eventName = buffer_.data() + at + sizeof event;
                                    if (event.len > 0 && name == eventName) ours = true;
                                    // The length counts the name's zero padding: a 16-byte header
                                    // with len 16 puts the next event 32 bytes on.
                                    at += sizeof event + event.len;
                                }
                                if (ours && onChange_) onChange_();
                                Read();
                            });
}

}  // namespace morvane::tools
