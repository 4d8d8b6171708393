/*
 * Sends form posts one at a time, in order, and keeps the unanswered ones in a file so that they
 * survive a restart. A post is saved before it is sent and leaves the queue only when a response
 * arrives, whatever its status. When none arrives, the same post is tried again after a growing
 * pause. Opening another file replaces the queue and makes answers still on their way for the old
 * one count for nothing.
 */
#include "platform/net/post_queue.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include <nlohmann/json.hpp>

#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "platform/core/routine.hpp"

namespace platform {
namespace {

// The parameters are taken by value because the coroutine outlives the call; references to the
// caller's temporaries would dangle after the first wait.
Routine After(double seconds, std::function<void()> fn) {
    co_await SecondsRealtime{static_cast<float>(seconds)};
    fn();
}

}  // namespace

struct PostQueue::Impl {
    struct Post {
        HttpRequest request;
        HttpCallback answered;
    };

    HttpClient& client;
    std::filesystem::path file;
    std::deque<Post> posts;
    bool sending = false;
    bool pausing = false;
    int failures = 0;
    int generation = 0;  // a post in flight for an earlier file answers nothing here
    Routines pause;
    // In-flight callbacks hold this weakly, so an answer that comes after the queue is destroyed
    // finds it expired and does nothing.
    std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);

    explicit Impl(HttpClient& c) : client(c) {}

    // Callbacks cannot be written, so posts loaded later have none. With no file open, the queue
    // lives in memory only.
    void Save() {
        if (file.empty()) return;
        nlohmann::json doc = nlohmann::json::array();
        for (const auto& p : posts) doc.push_back({{"url", p.request.url}, {"form", p.request.form}});
        std::string error;
        if (!WriteFileAtomic(file, JsonText(doc) + "\n", &error))
            Log::Warning("Posts: cannot keep the waiting posts: " + error);
    }

    void Load() {
        posts.clear();
        const auto text = ReadFile(file);
        if (!text) return;
        // With exceptions turned off, bad text gives a discarded value, which fails the array test
        // below.
        const auto doc = nlohmann::json::parse(*text, nullptr, false);
        if (!doc.is_array()) {
            Log::Warning("Posts: " + file.filename().string() + " does not read; its posts are lost");
            return;
        }
        for (const auto& p : doc) {
            try {
                auto request = HttpRequest::Post(p.at("url").get<std::string>());
                request.form = p.at("form").get<decltype(request.form)>();
                posts.push_back({std::move(request), {}});
            } catch (const nlohmann::json::exception&) {
                Log::Warning("Posts: a waiting post does not read and is dropped");
            }
        }
    }

    void SendFront() {
        if (sending || pausing || posts.empty()) return;
        sending = true;
        // Send receives a copy, so the front post stays in place for a retry.
        client.Send(posts.front().request,
                    [weak = std::weak_ptr<Impl*>(self), g = generation](HttpResult& r) {
                        auto alive = weak.lock();
                        if (!alive) return;
                        Impl& m = **alive;
                        if (g != m.generation) return;
                        m.Answer(r);
                    });
    }

    void Answer(HttpResult& r) {
        sending = false;
        if (r.state != HttpState::Finished) {
            if (failures++ == 0) {
                Log::Warning("Posts: the server was not reached (" + r.error + "); " +
                             std::to_string(posts.size()) + " waiting on the device");
            }
            // The pause doubles from one second: failures 1, 2 and 3 wait 1, 2 and 4 s, and the
            // sixth would wait 32 but is held to 30.
            const double delay = std::min(std::pow(2.0, failures - 1), 30.0);
            pausing = true;
            pause.Start(After(delay, [this] {
                pausing = false;
                SendFront();
            }));
            return;
        }
        if (failures > 0) Log::Info("Posts: the server answers again");
        failures = 0;
        auto answered = std::move(posts.front().answered);
        // The front is still the post that was sent, since Add only appends. It is removed and
        // saved before the callback, which may itself add posts.
        posts.pop_front();
        Save();
        if (answered) answered(r);
        SendFront();
    }
};

PostQueue::PostQueue(HttpClient& client) : impl_(std::make_unique<Impl>(client)) {}
PostQueue::~PostQueue() = default;

void PostQueue::Open(const std::filesystem::path& file) {
    auto& m = *impl_;
    if (file == m.file) return;
    m.file = file;
    // Raised before anything is sent for the new file, so an old answer cannot remove one of its
    // posts.
    ++m.generation;
    m.sending = m.pausing = false;
    m.failures = 0;
    m.pause.StopAll();
    m.Load();
    m.SendFront();
}

void PostQueue::Add(HttpRequest post, HttpCallback answered) {
    auto& m = *impl_;
    m.posts.push_back({std::move(post), std::move(answered)});
    m.Save();
    m.SendFront();
}

std::size_t PostQueue::Waiting() const {
    return impl_->posts.size();
}

}  // namespace platform
