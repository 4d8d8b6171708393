/*
 * Keeps a browser page in step with the latest state by long polling. Publish and SetFocus change
 * the state and call Changed, which numbers the new version, turns it into JSON once and answers
 * the polls waiting for it. Handle answers a state request at once or parks its reply, and the
 * timer thread in AnswerExpired answers those parked too long. The state, its JSON, the version
 * and the parked polls share one mutex, which is released before a reply is sent. Stop ends the
 * timer before the server, so the last polls are answered while the server still runs.
 */
#include "author_page.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>

#include "platform/core/json_text.hpp"
#include "url.hpp"

namespace morvane::tools {
namespace {

// Also the longest the timer sleeps between scans: AnswerExpired starts from now plus this and
// only shortens it.
constexpr auto kLongPoll = std::chrono::seconds(20);

// The page follows the state by long polling; the map is the SVG the tool drew, each passage a
// group whose <title> is its id.
constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Story map</title>
<style>
body { font-family: sans-serif; margin: 0; display: flex; height: 100vh; }
#map { flex: 3; overflow: auto; border-right: 1px solid #ccc; }
#side { flex: 1; overflow: auto; padding: 0 12px; }
#findings li { color: #b00000; margin-bottom: 6px; }
#status.held { color: #b00000; font-weight: bold; }
g.passage.focus polygon, g.passage.focus path, g.passage.focus ellipse {
  stroke: #0060ff; stroke-width: 4px; }
</style></head>
<body>
<div id="map"><p>Waiting for the script...</p></div>
<div id="side">
<h2>Findings</h2>
<p id="status"></p>
<ul id="findings"></ul>
<p>Focus: <span id="focus"></span></p>
</div>
<script>
let version = 0;
function show(state) {
  document.getElementById('map').innerHTML = state.svg || '<p>No map for this script.</p>';
  const list = document.getElementById('findings');
  list.textContent = '';
  for (const f of state.findings) {
    const item = document.createElement('li');
    item.textContent = 'line ' + f.line + ': ' + f.kind +
        (f.passage ? ' (passage "' + f.passage + '")' : '') + ': ' + f.message;
    list.appendChild(item);
  }
  const status = document.getElementById('status');
  status.textContent = state.pushed ? 'Sent to the readers.'
      : 'Not sent to the readers: the script has faults.';
  status.className = state.pushed ? 'sent' : 'held';
  document.getElementById('focus').textContent = state.focus;
  for (const g of document.querySelectorAll('g.passage')) {
    const title = g.querySelector('title');
    g.classList.toggle('focus', !!title && title.textContent === state.focus);
  }
  document.body.dataset.version = state.version;
}
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
async function follow() {
  for (;;) {
    try {
      const asked = Date.now();
      const answer = await fetch('/state?since=' + version, {cache: 'no-store'});
      if (!answer.ok) { await pause(1000); continue; }
      const state = await answer.json();
      if (state.version !== version) { version = state.version; show(state); }
      // Answered at once with nothing new: the tool has too many polls waiting.
      else if (Date.now() - asked < 1000) await pause(1000);
    } catch (e) {
      await pause(1000);
    }
  }
}
follow();
</script>
</body></html>
)html";

// A JSON or HTML answer, never cached.
server::StringResponse Answer(unsigned httpVersion, bool keepAlive, server::http::status status,
                              const char* type, std::string body) {
    server::StringResponse response(status, httpVersion);
    response.set(server::http::field::content_type, type);
    response.set(server::http::field::cache_control, "no-store");
    response.keep_alive(keepAlive);
    response.body() = std::move(body);
    return response;
}

}  // namespace

AuthorPage::AuthorPage() {
    auto quiet = [](const server::Request&, unsigned, std::uint64_t) {};
    server_ = std::make_unique<server::HttpServer>(
        server::HttpLimits{},
        [this](server::Request& request, server::HttpServer::Reply reply) {
            Handle(request, std::move(reply));
        },
        quiet);
    // A poll can be answered before the first Publish, for instance since=-1 against version 0,
    // and the answer dereferences json_, so it must not be null.
    json_ = StateJson();
}

// Both threads use this object's members, and destroying a std::thread that is still joinable ends
// the program, so they are joined first.
AuthorPage::~AuthorPage() {
    Stop();
}

bool AuthorPage::Listen(const std::string& host, int port, std::string* error) {
    if (!server_->Listen(host, port, error)) return false;
    // Asked from the server because `port` may be 0, when the real one is known only after
    // binding.
    port_ = server_->Port();
    thread_ = std::thread([this] { server_->Run(1); });
    timer_ = std::thread([this] { AnswerExpired(); });
    return true;
}

void AuthorPage::Stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit Stop, returns here. The flag
        // is never cleared, and once it is set Handle parks no more polls.
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (timer_.joinable()) timer_.join();  // answers every poll still waiting
    server_->Stop();
    if (thread_.joinable()) thread_.join();
}

void AuthorPage::Handle(server::Request& request, server::HttpServer::Reply reply) {
    const auto target = server::ParseTarget(server::View(request.target()));
    // Copied out now because a parked poll is answered after this call has returned, without the
    // request.
    const unsigned httpVersion = request.version();
    const bool keepAlive = request.keep_alive();
    if (target.path == "/") {
        return reply(Answer(httpVersion, keepAlive, server::http::status::ok,
                            "text/html; charset=utf-8", kPage));
    }
    if (target.path != "/state") {
        return reply(Answer(httpVersion, keepAlive, server::http::status::not_found,
                            "application/json", R"({"error":"not found"})"));
    }
    long long since = 0;
    const auto given = target.Param("since");
    const char* end = given.data() + given.size();
    // The whole value must read as a number: "12x" stops at the x, short of `end`, and gets a 400.
    // An empty value keeps `since` at 0, so it is answered as soon as anything has been published.
    if (!given.empty() && std::from_chars(given.data(), end, since).ptr != end) {
        return reply(Answer(httpVersion, keepAlive, server::http::status::bad_request,
                            "application/json", R"({"error":"since: not a number"})"));
    }
    std::unique_lock lock(mutex_);
    // This test and the parking below share one hold of the lock, so no change can slip between
    // them and leave a poll waiting for a version already there. At version 5, since=3 gets the
    // latest state at once and never sees version 4, while since=5 waits.
    if (version_ > since || stopping_ || waiting_.size() >= kMaxWaiting) {
        // Over the limit, the state as it is: the page asks again after a pause.
        auto json = json_;
        lock.unlock();
        return reply(
            Answer(httpVersion, keepAlive, server::http::status::ok, "application/json", *json));
    }
    // Ids only grow, so a hang-up reported after its poll was answered erases nothing and cannot
    // hit a newer poll.
    const long long id = ++lastPoll_;
    waiting_.emplace(id, Poll{since, std::chrono::steady_clock::now() + kLongPoll, httpVersion,
                              keepAlive, reply});
    // Released before OnHangUp is called: its callback locks mutex_ too, and a std::mutex cannot
    // be locked twice by one thread.
    lock.unlock();
    wake_.notify_all();
    // A client that hangs up frees its place at once; dropping the reply closes the connection.
    reply.OnHangUp([this, id] {
        std::lock_guard lock(mutex_);
        waiting_.erase(id);
    });
}

void AuthorPage::AnswerExpired() {
    std::unique_lock lock(mutex_);
    while (true) {
        std::vector<Poll> due;
        const auto now = std::chrono::steady_clock::now();
        // The earliest deadline still ahead. With now at 100 s and deadlines of 95 and 112, the
        // first poll is answered and `next` becomes min(120, 112) = 112.
        auto next = now + kLongPoll;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (stopping_ || it->second.deadline <= now) {
                due.push_back(std::move(it->second));
                it = waiting_.erase(it);
            } else {
                next = std::min(next, it->second.deadline);
                ++it;
            }
        }
        // Read under the same lock as the scan: when true, every poll has been moved to `due` and
        // Handle adds no more, so the thread can end after answering them.
        const bool stop = stopping_;
        auto json = json_;
        lock.unlock();
        for (auto& poll : due) {
            poll.reply(Answer(poll.httpVersion, poll.keepAlive, server::http::status::ok,
                              "application/json", *json));
        }
        if (stop) return;
        lock.lock();
        wake_.wait_until(lock, next);
    }
}

// Needs mutex_ held, except in the constructor, before any thread runs. The text is const and
// shared, so an answer under way keeps the old one while Changed puts a new one in json_.
std::shared_ptr<const std::string> AuthorPage::StateJson() const {
    return std::make_shared<const std::string>(
        platform::JsonText(nlohmann::ordered_json{{"version", version_},
                                                  {"svg", state_.svg},
                                                  {"findings", state_.findings},
                                                  {"focus", state_.focus},
                                                  {"pushed", state_.pushed}}));
}

void AuthorPage::Changed(std::unique_lock<std::mutex>& lock) {
    // Raised before the text is made, because the text carries the number: with the old one in it,
    // the page would take the answer for no news.
    ++version_;
    json_ = StateJson();
    std::vector<Poll> due;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // A page left open over a restart may ask with since=7 while version_ is 3. Version 4 does
        // not answer it; once its time is up it gets the current state, which the page accepts
        // because it tests for a different version, not a higher one.
        if (it->second.since < version_) {
            due.push_back(std::move(it->second));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    auto json = json_;
    // The caller's lock comes back released, so nothing guarded by it may be touched after Changed
    // returns.
    lock.unlock();
    for (auto& poll : due) {
        poll.reply(Answer(poll.httpVersion, poll.keepAlive, server::http::status::ok,
                          "application/json", *json));
    }
}

// Replaces the whole state, focus included. A map text without an <svg> element is left as it is,
// so an empty one stays empty and the page shows its own message.
void AuthorPage::Publish(PageState state) {
    // The page's HTML takes the <svg> element; the XML prologue before it is of no use there.
    if (const auto at = state.svg.find("<svg"); at != std::string::npos) state.svg.erase(0, at);
    std::unique_lock lock(mutex_);
    state_ = std::move(state);
    Changed(lock);
}

// Makes a new version even when the focus is the same as before.
void AuthorPage::SetFocus(const std::string& focus) {
    std::unique_lock lock(mutex_);
    state_.focus = focus;
    Changed(lock);
}

std::size_t AuthorPage::Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace morvane::tools
