#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace morvane::tools {

// Calls `onChange` on the io_context whenever a file is saved (inotify). The folder is watched
// rather than the file, since editors often save by writing a new file and renaming it over the
// old one. Several events read at once give one call.
class FileWatch {
public:
    FileWatch(boost::asio::io_context& io, std::filesystem::path file);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False with `error` when inotify cannot watch the file's folder.
    bool Start(std::function<void()> onChange, std::string* error);

private:
    void Read();

    std::filesystem::path file_;
    boost::asio::posix::stream_descriptor stream_;
    std::function<void()> onChange_;
    std::array<char, 16 * 1024> buffer_{};
};

}  // namespace morvane::tools
