/*
 * Serves a small web page that shows the story map with its findings and refreshes itself when
 * they change. The page asks for the state with the version it already has, and the answer waits
 * until a newer one exists or a time limit passes. Publish and SetFocus change the shared state
 * under the mutex, raise the version and wake the waiting requests. Listen starts the server
 * thread, and Stop wakes the waiters and joins it.
 */
#include "author_page.hpp"

#include <chrono>

#include <httplib.h>

#include "platform/core/json_text.hpp"

namespace morvane::tools {
namespace {

// After this time a request is answered even without news; the page sees the same version, draws
// nothing and asks again.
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
      const answer = await fetch('/state?since=' + version, {cache: 'no-store'});
      if (!answer.ok) { await pause(1000); continue; }
      const state = await answer.json();
      if (state.version !== version) { version = state.version; show(state); }
    } catch (e) {
      await pause(1000);
    }
  }
}
follow();
</script>
</body></html>
)html";

}  // namespace

AuthorPage::AuthorPage() : server_(std::make_unique<httplib::Server>()) {
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(kPage, "text/html; charset=utf-8");
    });
    // The handler uses this object from the server's threads, so the object must not go away
    // before Stop has joined them.
    server_->Get("/state", [this](const httplib::Request& req, httplib::Response& res) {
        long long since = 0;
        try {
            // Text that is no number, or one too large, makes stoll throw and is answered with
            // 400. A missing parameter counts as 0.
            if (req.has_param("since")) since = std::stoll(req.get_param_value("since"));
        } catch (const std::exception&) {
            res.status = 400;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(StateJson(since), "application/json");
    });
}

AuthorPage::~AuthorPage() {
    // Needed even if nobody called Stop, because destroying a thread that is still joinable ends
    // the program.
    Stop();
}

bool AuthorPage::Listen(const std::string& host, int port, std::string* error) {
    // Binding happens here and not in the thread, so a port in use is reported to the caller. Port
    // 0 lets the system choose, and port_ then holds the number it gave.
    port_ = port == 0 ? server_->bind_to_any_port(host)
                      : (server_->bind_to_port(host, port) ? port : -1);
    if (port_ <= 0) {
        if (error) *error = "cannot listen on " + host + ":" + std::to_string(port);
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void AuthorPage::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a request cannot test the flag, miss the wake-up and then
        // sleep on.
        stopping_ = true;
    }
    // Waiting requests must be woken before the join, which could otherwise last until their poll
    // time runs out.
    changed_.notify_all();
    server_->stop();
    // The joinable test lets Stop run twice, or without a successful Listen.
    if (thread_.joinable()) thread_.join();
}

// Replaces the whole state, focus included, so a focus set earlier is lost unless the caller fills
// it in again.
void AuthorPage::Publish(PageState state) {
    // The page's HTML takes the <svg> element; the XML prologue before it is of no use there.
    if (const auto at = state.svg.find("<svg"); at != std::string::npos) state.svg.erase(0, at);
    {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
        ++version_;
    }
    changed_.notify_all();
}

void AuthorPage::SetFocus(const std::string& focus) {
    {
        std::lock_guard lock(mutex_);
        state_.focus = focus;
        // A change of focus counts as a new version too, otherwise the pages would not be told of
        // it.
        ++version_;
    }
    changed_.notify_all();
}

std::string AuthorPage::StateJson(long long since) {
    std::unique_lock lock(mutex_);
    // With since 3, version 3 waits and version 4 is answered at once. If since is ahead, say 9
    // against 2, the answer comes after the time limit, and the page accepts it because it tests
    // for a different version, not a higher one.
    changed_.wait_for(lock, kLongPoll, [&] { return stopping_ || version_ > since; });
    // The lock is held again here, so all fields belong to one version. The keys are the names the
    // page's script reads.
    nlohmann::ordered_json out{{"version", version_},
                               {"svg", state_.svg},
                               {"findings", state_.findings},
                               {"focus", state_.focus},
                               {"pushed", state_.pushed}};
    return platform::JsonText(out);
}

}  // namespace morvane::tools
