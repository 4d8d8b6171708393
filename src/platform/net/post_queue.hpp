#pragma once
#include <filesystem>
#include <memory>

#include "platform/net/http_client.hpp"

namespace platform {

// Posts that must reach their server once, across outages and restarts: each waits in a file
// until the server answers it (any status: an answered post is never sent again); posts that
// get no answer are sent again, in order, after 1 s, then 2, 4 … 30 s (unscaled time).
class PostQueue {
public:
    // Kept in `file` (written whole, atomically, on each change); Open reads it again.
    explicit PostQueue(HttpClient& client = HttpClient::Main());
    ~PostQueue();
    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;

    // Takes up the posts left in `file` and sends them; a new file is opened when it changes.
    void Open(const std::filesystem::path& file);
    // Queues a POST; `answered` runs once the server has answered it (not after a restart).
    void Add(HttpRequest post, HttpCallback answered = {});
    std::size_t Waiting() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
