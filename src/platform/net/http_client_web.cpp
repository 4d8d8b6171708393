// The web build's HTTP client: the browser's fetch behind the desktop client's interface. Answers
// arrive as the browser's async calls and wait in a queue until the Network phase delivers them,
// so every callback still runs inside a frame. The response cache is the same (its files live in
// the data directory, which the web build keeps in IndexedDB).
#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/network_hook.hpp"

namespace platform {
namespace {

// Starts a fetch. `headers` and the answer's headers are "Name: value" lines. The answer comes
// back through morvane_http_done; an abort, a failure or the timeout through the same call with
// status 0 and an error text. `kind` is 0 for an answer or a failure, 1 aborted, 2 timed out,
// 3 timed out before any answer.
EM_JS(void, morvane_http_start,
      (double id, const char* method, const char* url, const char* headers, const char* body,
       int bodyLength, double timeoutMs),
      {
          const jsMethod = UTF8ToString(method);
          const init = {method : jsMethod, headers : {}, cache : 'no-store', redirect : 'follow'};
          for (const line of UTF8ToString(headers).split('\n')) {
              // The first colon parts the name from the value, so a value may hold colons itself.
              // The empty piece after the last newline has no colon and is skipped.
              const colon = line.indexOf(':');
              if (colon > 0) init.headers[line.slice(0, colon)] = line.slice(colon + 1).trim();
          }
          if (jsMethod == 'POST') init.body = HEAPU8.slice(body, body + bodyLength);
          const controller = new AbortController();
          init.signal = controller.signal;
          const state = {controller : controller, kind : 1, answered : false};
          Module.morvaneFetches = Module.morvaneFetches || new Map();
          Module.morvaneFetches.set(id, state);
          const timer = timeoutMs > 0 ? setTimeout(
                                            function() {
                                                // fetch resolves once the headers are in, so a timer
                                                // that fires while the body is still loading gives 2
                                                // and one that fires earlier gives 3. The kind is
                                                // set before the abort because the catch handler
                                                // below reads it.
                                                state.kind = state.answered ? 2 : 3;
                                                controller.abort();
                                            },
                                            timeoutMs)
                                      : 0;
          const done = function(status, headerText, bytes, kind, error) {
              clearTimeout(timer);
              // Removing the entry settles a fetch once: whichever ending comes first takes it,
              // and a later one returns here without calling into C++.
              if (!Module.morvaneFetches.delete(id)) return;
              const length = bytes ? bytes.length : 0;
              // At least one byte is asked for, so that an empty body has a buffer too. The three
              // buffers last only for the call below, so the C++ side must copy what it keeps.
              const data = _malloc(Math.max(length, 1));
              if (length) HEAPU8.set(bytes, data);
              const h = allocateUTF8(headerText);
              const e = allocateUTF8(error);
              _morvane_http_done(id, status, h, data, length, kind, e);
              _free(h);
              _free(e);
              _free(data);
          };
          fetch(UTF8ToString(url), init)
              .then(function(response) {
                  state.answered = true;
                  let headerText = "";
                  response.headers.forEach(
                      function(value, name) { headerText += name + ': ' + value + '\n'; });
                  return response.arrayBuffer().then(function(buffer) {
                      done(response.status, headerText, new Uint8Array(buffer), 0, "");
                  });
              })
              .catch(function(error) {
                  // An abort and a plain failure both reject the promise. Only an AbortError takes
                  // its kind from the state, which starts at 1 and is changed by the timer alone;
                  // other errors are kind 0 and carry their text.
                  const aborted = error && error.name == 'AbortError';
                  done(0, "", null, aborted ? state.kind : 0,
                       aborted ? "" : 'fetch failed: ' + String(error && error.message || error));
              });
      });

// The entry is deleted before the abort, so the rejection that follows is not reported and the C++
// caller must record the ending itself. An id that has already finished is ignored.
EM_JS(void, morvane_http_abort, (double id), {
    const state = Module.morvaneFetches && Module.morvaneFetches.get(id);
    if (!state) return;
    Module.morvaneFetches.delete(id);
    state.controller.abort();
});

// Percent-encodes byte by byte, leaving only letters, digits and "-._~" as they are. A space
// (0x20) takes hex[2] and hex[0] and becomes "%20"; "&" and "=" are escaped as well, so they
// cannot be mistaken for the separators that Start puts between fields.
std::string FormEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// An address relative to the page, which fetch itself would resolve, fails this test too.
bool FetchableAddress(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// Fetches under way, by id (unique across clients), to the client that sent them.
using Answer = std::function<void(int status, const char* headers, std::string body, int kind,
                                  const char* error)>;
// One map serves all clients because the browser's call brings back nothing but the id. The
// functions in it capture a client's Impl, so its entries must be erased before that Impl is
// destroyed.
std::map<HttpRequestId, Answer>& Waiting() {
    static std::map<HttpRequestId, Answer> waiting;
    return waiting;
}

// Ids cross to JavaScript as doubles, which hold whole numbers exactly up to 2^53, so the
// conversion there and back loses nothing for a counter that starts at 1.
HttpRequestId NextId() {
    static HttpRequestId next = 1;
    return next++;
}

}  // namespace

// A transfer has one owner at a time: `active` while the browser works on it, then `ready` until
// Poll takes it. Its place in `active` is also what makes it abortable.
struct HttpClient::Impl {
    struct Transfer {
        HttpRequestId id = 0;
        HttpRequest request;
        HttpCallback callback;
        // Set when validators went out with the request; Poll hands it to TakeAnswer along with
        // the answer.
        bool conditional = false;
        bool revalidation = false;  // a kept entry checked in the background, no caller
    };
    struct Done {
        std::unique_ptr<Transfer> transfer;
        HttpResult result;
    };

    Options options;
    std::map<HttpRequestId, std::unique_ptr<Transfer>> active;
    std::vector<Done> ready;
    std::unique_ptr<HttpCache> cache;
    // Addresses already warned about, so that a long outage logs one line for each address rather
    // than one for each request.
    std::set<std::string> staleLogged;
    NetworkHook hook;

    // The hook keeps a reference to the owner, which holds because HttpClient can be neither
    // copied nor moved.
    explicit Impl(Options o, HttpClient& owner)
        : options(std::move(o)), hook([&owner] { owner.Poll(); }) {}

    // The cache is made on first use, so a directory set before then costs nothing. With no
    // directory given, the settings are read at that moment and not at construction.
    HttpCache& Cache() {
        if (!cache) {
            auto dir = options.cacheDir.empty() ? Settings::Get().DataDir() / "http_cache"
                                                : options.cacheDir;
            cache = std::make_unique<HttpCache>(std::move(dir));
        }
        return *cache;
    }

    // The browser keeps its own connection limits and queue, so every request goes out at once.
    void Start(std::unique_ptr<Transfer> t) {
        // This refers into the heap object that `t` owns, so it stays valid when the pointer is
        // moved into `ready` or `active` below.
        const auto& r = t->request;
        if (!FetchableAddress(r.url)) {
            HttpResult result;
            result.url = r.url;
            result.error = "only http and https addresses are fetched: " + r.url;
            // Even an immediate refusal goes through the queue, so the callback never runs inside
            // Send. The result keeps its default state, Error.
            ready.push_back({std::move(t), std::move(result)});
            return;
        }
        std::string headers, body;
        if (r.method == HttpMethod::Post) {
            for (const auto& [name, value] : r.form) {
                if (!body.empty()) body += '&';
                body += FormEncode(name) + '=' + FormEncode(value);
            }
            headers += "Content-Type: application/x-www-form-urlencoded\n";
        } else if (options.caching && r.useCache) {
            // Validators let the server answer 304 without a body. They are added only when the
            // cache has some for this address; otherwise the request goes out plain and
            // `conditional` stays false.
            if (auto v = Cache().FindValidators(r.url)) {
                if (!v->etag.empty()) headers += "If-None-Match: " + v->etag + "\n";
                if (!v->lastModified.empty())
                    headers += "If-Modified-Since: " + v->lastModified + "\n";
                t->conditional = true;
            }
        }
        // fetch tells no connection apart from the rest, so the processing timeout covers both.
        const double timeout = r.processingTimeout.value_or(Settings::Get().processingTimeout);
        const auto id = t->id;
        active.emplace(id, std::move(t));
        // Both maps are filled before the fetch starts, so an answer finds its transfer. The
        // lambda holds the id rather than a pointer to the transfer, which may be gone by then.
        Waiting()[id] = [this, id](int status, const char* headers, std::string body, int kind,
                                   const char* error) {
            Answered(id, status, headers, std::move(body), kind, error);
        };
        const auto& sent = active[id]->request;
        // The strings passed here need to last only for this call, as the script copies the body
        // and converts the texts before it returns. A timeout of zero or less sets no timer.
        morvane_http_start(static_cast<double>(id),
                           sent.method == HttpMethod::Post ? "POST" : "GET", sent.url.c_str(),
                           headers.c_str(), body.data(), static_cast<int>(body.size()),
                           timeout > 0 ? timeout * 1000 : 0);
    }

    // An answer from the browser: queued for the next poll.
    void Answered(HttpRequestId id, int status, const char* headers, std::string body, int kind,
                  const char* error) {
        auto it = active.find(id);
        if (it == active.end()) return;
        HttpResult result;
        result.url = it->second->request.url;
        if (status > 0) {
            HttpResponse response;
            response.status = status;
            response.body = std::move(body);
            std::string_view text(headers);
            // Walks the header lines. For "etag: abc\n" the colon is at 4, the leading space is
            // dropped and ("etag", "abc") is stored. Both min calls cover a last line without a
            // newline, where find gives npos.
            while (!text.empty()) {
                const auto end = std::min(text.find('\n'), text.size());
                const auto line = text.substr(0, end);
                if (const auto colon = line.find(':'); colon != std::string_view::npos) {
                    auto value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                    response.headers.emplace_back(line.substr(0, colon), value);
                }
                text.remove_prefix(std::min(end + 1, text.size()));
            }
            result.response = std::move(response);
            result.state = HttpState::Finished;
        } else {
            result.state = kind == 1   ? HttpState::Aborted
                           : kind == 2 ? HttpState::TimedOut
                           : kind == 3 ? HttpState::ConnectionTimedOut
                                       : HttpState::Error;
            // The script sends an empty text with a timeout, so the wording is supplied here; for
            // kind 0 its own message is kept.
            result.error = kind >= 2 ? "Operation timed out" : error;
        }
        ready.push_back({std::move(it->second), std::move(result)});
        active.erase(it);
    }

    // No answer came (refused, timed out): a stored copy stands in, as on the desktop.
    void ServeStale(HttpResult& result) {
        // An abort was asked for, so it is not hidden behind a stored copy. The other failures
        // are, and the caller then sees a Finished result with status 200 that only `stale` tells
        // apart from a fresh one.
        if (result.state == HttpState::Finished || result.state == HttpState::Aborted) return;
        auto entry = Cache().Load(result.url);
        if (!entry) return;
        if (staleLogged.insert(result.url).second) {
            // The warning quotes the error, so it has to come before the error is cleared below.
            Log::Warning("HTTP cache: no answer for " + result.url + " (" + result.error +
                         "); the stored copy is served");
        }
        HttpResponse response;
        response.status = 200;
        response.body = std::move(entry->body);
        response.fromCache = true;
        response.stale = true;
        result.state = HttpState::Finished;
        result.response = std::move(response);
        result.error.clear();
    }

    // Erasing the entries in Waiting drops the functions that point at this Impl. Results already
    // queued are discarded too, so their callbacks never run.
    void Cancel() {
        for (const auto& [id, t] : active) {
            Waiting().erase(id);
            morvane_http_abort(static_cast<double>(id));
        }
        active.clear();
        ready.clear();
    }
};

}  // namespace platform

// Called by the page's fetch bridge with the answer to one fetch.
extern "C" EMSCRIPTEN_KEEPALIVE void morvane_http_done(double id, int status, const char* headers,
                                                       const char* data, int length, int kind,
                                                       const char* error) {
    auto& waiting = platform::Waiting();
    auto it = waiting.find(static_cast<platform::HttpRequestId>(id));
    if (it == waiting.end()) return;
    // The function is moved out and its entry erased before the call, so an id is answered at most
    // once. An id no longer in the map belongs to an aborted or cancelled request and is dropped.
    auto answer = std::move(it->second);
    waiting.erase(it);
    answer(status, headers, std::string(data, static_cast<std::size_t>(length)), kind, error);
}

namespace platform {

HttpClient& HttpClient::Main() {
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() : HttpClient(Options{}) {}
HttpClient::HttpClient(Options options)
    : impl_(std::make_unique<Impl>(std::move(options), *this)) {}
// Without this, a fetch still under way would later call into a destroyed Impl through the shared
// map.
HttpClient::~HttpClient() {
    impl_->Cancel();
}

HttpRequestId HttpClient::Send(HttpRequest request, HttpCallback callback) {
    auto& m = *impl_;
    auto t = std::make_unique<Impl::Transfer>();
    t->id = NextId();
    t->request = std::move(request);
    t->callback = std::move(callback);
    const auto id = t->id;
    const auto& r = t->request;
    if (m.options.caching && r.method == HttpMethod::Get && r.useCache) {
        if (auto kept = m.Cache().KeptAnswer(r.url)) {
            // Kept for the road: answered from the device at once, checked in the background
            // so that the next opening has any new version.
            HttpResult result;
            result.state = HttpState::Finished;
            result.url = r.url;
            result.response = std::move(kept);
            // The check has its own id, which the caller never learns, and no callback. If Send
            // returns 5, the check is 6, and aborting 5 returns false because its answer is
            // already queued.
            auto check = std::make_unique<Impl::Transfer>();
            check->id = NextId();
            check->request = r;
            check->revalidation = true;
            m.ready.push_back({std::move(t), std::move(result)});
            m.Start(std::move(check));
            // Ensure is called on every send because the loop may have dropped the hook since the
            // last one, and without it nothing would be delivered.
            m.hook.Ensure();
            return id;
        }
    }
    m.Start(std::move(t));
    m.hook.Ensure();
    return id;
}

// Finds only requests still with the browser; one whose result is already queued gives false and
// keeps that result. The Aborted result is built here because the script stays silent after an
// abort.
bool HttpClient::Abort(HttpRequestId id) {
    auto& m = *impl_;
    auto it = m.active.find(id);
    if (it == m.active.end()) return false;
    Waiting().erase(id);
    morvane_http_abort(static_cast<double>(id));
    HttpResult result;
    result.state = HttpState::Aborted;
    result.url = it->second->request.url;
    m.ready.push_back({std::move(it->second), std::move(result)});
    m.active.erase(it);
    return true;
}

void HttpClient::AbortAll() {
    std::vector<HttpRequestId> ids;
    // The ids are copied first because Abort erases from `active`, which would break a loop
    // running over it.
    for (const auto& [id, t] : impl_->active) ids.push_back(id);
    for (const auto id : ids) Abort(id);
}

void HttpClient::Cancel() {
    impl_->Cancel();
}

void HttpClient::Poll() {
    auto& m = *impl_;
    std::vector<Impl::Done> done;
    // Callbacks may call Send or Abort, which add to `ready`. Swapping it out keeps this loop's
    // vector unchanged, and the new results wait for the next Poll.
    done.swap(m.ready);
    // The response cache as on the desktop: a 304 gives the stored body, a 200 is stored, and
    // when no answer came a stored copy stands in.
    for (auto& d : done) {
        auto& t = *d.transfer;
        auto& result = d.result;
        const bool cached =
            m.options.caching && t.request.method == HttpMethod::Get && t.request.useCache;
        // An answer that came from the cache must not be stored again or replaced by a stale copy.
        const bool answeredByCache = result.response && result.response->fromCache;
        if (cached && !answeredByCache && result.state == HttpState::Finished && result.response) {
            if (!m.Cache().TakeAnswer(t.request.url, *result.response, t.conditional,
                                      t.revalidation)) {
                // The stored copy went bad: ask again without validators.
                auto again = std::make_unique<Impl::Transfer>();
                // The retry keeps the caller's id and callback, so the id from Send can still
                // abort it and the callback waits for the second answer.
                again->id = t.id;
                again->request = std::move(t.request);
                again->callback = std::move(t.callback);
                m.Start(std::move(again));
                continue;
            }
        } else if (cached && !answeredByCache && !t.revalidation) {
            m.ServeStale(result);
        }
        // Background checks end here: the cache has been updated and there is nobody to tell.
        if (!t.callback) continue;
        Guarded([&] { return "HTTP callback for " + result.url; }, [&] { t.callback(result); });
    }
}

// The browser answers between frames; there is nothing to block on.
void HttpClient::Wait(int) {}

// Counts background checks and undelivered results as well, so it reaches zero only after Poll has
// taken the last result.
std::size_t HttpClient::Pending() const {
    return impl_->active.size() + impl_->ready.size();
}

void HttpClient::SetCaching(bool on) {
    impl_->options.caching = on;
}

void HttpClient::SetMaxConnectionsPerServer(int count) {
    impl_->options.maxConnectionsPerServer = count;
}

// The next use opens a cache in the new directory. References obtained earlier from Cache() are
// invalid after this.
void HttpClient::SetCacheDir(std::filesystem::path dir) {
    impl_->options.cacheDir = std::move(dir);
    impl_->cache.reset();
}

HttpCache& HttpClient::Cache() {
    return impl_->Cache();
}

}  // namespace platform
