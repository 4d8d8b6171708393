#include "platform/net/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <curl/curl.h>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/network_hook.hpp"

namespace platform {
namespace {

constexpr long kBufferSize = 128 * 1024;
constexpr std::size_t kMaxReserve = 64 * 1024 * 1024;
// A download cut again and again is given up after this many resumes in a row.
constexpr int kMaxResumes = 8;

// An easy handle must be taken off the multi handle before this runs, which is why Abort, Poll and
// Cancel call curl_multi_remove_handle before they let go of an active transfer.
struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Turns 2.5 into 2500. Zero and negative values give 0, which curl reads as its built-in default
// for the connect timeout and as no limit for the whole transfer.
long Milliseconds(double seconds) {
    return seconds > 0 ? static_cast<long>(seconds * 1000) : 0;
}

// The validator an `If-Range` may carry: a strong ETag, else the date.
std::string RangeValidator(const HttpResponse& r) {
    const auto etag = r.Header("ETag");
    if (!etag.empty() && !etag.starts_with("W/")) return std::string(etag);
    return std::string(r.Header("Last-Modified"));
}

}  // namespace

struct HttpClient::Impl {
    struct Transfer {
        HttpRequestId id = 0;
        HttpRequest request;
        HttpCallback callback;
        Easy easy;
        List headers;
        HttpResponse response;
        std::string server;         // scheme, host and port: the connection limit's key
        bool conditional = false;   // sent with the cached entry's validators
        bool connected = false;     // a connection was made and the request went out
        bool revalidation = false;  // a kept entry checked in the background, no caller
        bool overCap = false;       // the answer was larger than request.maxBodyBytes
        std::optional<std::size_t> contentLength;
        std::size_t counted = 0;  // bytes of the body had before this answer (a resume's head)
        // A cut download asks for the rest: the bytes had so far and the validator they
        // belong to (If-Range makes the server send the whole body when it changed).
        std::string head;
        std::string headValidator;
        int resumes = 0;
        char error[CURL_ERROR_SIZE] = {};
    };
    struct Done {
        std::unique_ptr<Transfer> transfer;
        HttpResult result;
    };

    Options options;
    CURLM* multi = nullptr;
    std::map<HttpRequestId, std::unique_ptr<Transfer>> active;
    // Beyond the per-server limit requests wait here, outside curl, so that their timeouts
    // start only when they go out (curl's own queue counts the wait against them).
    std::deque<std::unique_ptr<Transfer>> waiting;
    std::map<std::string, int> perServer;
    std::vector<Done> ready;  // ended outside curl (aborted, refused at start)
    std::unique_ptr<HttpCache> cache;
    // Addresses whose stored copy stands in for a missing answer, logged once per outage.
    std::set<std::string> staleLogged;
    HttpRequestId nextId = 1;
    NetworkHook hook;

    explicit Impl(Options o, HttpClient& owner)
        : options(std::move(o)), hook([&owner] { owner.Poll(); }) {
        GlobalInit();
        multi = curl_multi_init();
        // The same limit inside curl also covers hosts reached by redirect, which perServer does
        // not see because its key comes from the requested address.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(options.maxConnectionsPerServer));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 32L);
    }
    ~Impl() {
        Cancel();
        curl_multi_cleanup(multi);
    }

    HttpCache& Cache() {
        // Created on first use, so the data directory can still be chosen after the client is
        // built.
        if (!cache) {
            auto dir = options.cacheDir.empty() ? Settings::Get().DataDir() / "http_cache"
                                                : options.cacheDir;
            cache = std::make_unique<HttpCache>(std::move(dir));
        }
        return *cache;
    }

    // Returning 0 makes curl end the transfer with a write error.
    static std::size_t Refuse(Transfer& t) {
        t.overCap = true;
        return 0;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const auto& cap = t->request.maxBodyBytes;
        if (cap && t->counted + t->response.body.size() + size * count > *cap) return Refuse(*t);
        t->response.body.append(data, size * count);
        return size * count;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after a redirect or an interim answer).
            t->response.headers.clear();
            t->response.body.clear();
            t->contentLength.reset();
        } else if (Trim(line).empty()) {
            // The headers are complete: refuse a declared length over the cap before any body
            // (a redirect's own length does not count, its body is never taken; the rest of a
            // resumed body counts with the part had before).
            long status = 0;
            curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
            const bool redirect = status >= 300 && status < 400;
            t->counted = status == 206 ? t->head.size() : 0;
            const auto& cap = t->request.maxBodyBytes;
            if (cap && !redirect && t->contentLength && t->counted + *t->contentLength > *cap)
                return Refuse(*t);
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            const auto name = Trim(line.substr(0, colon));
            const auto value = Trim(line.substr(colon + 1));
            t->response.headers.emplace_back(name, value);
            std::size_t length = 0;
            if (EqualsNoCase(name, "Content-Length") &&
                std::from_chars(value.data(), value.data() + value.size(), length).ec ==
                    std::errc()) {
                t->contentLength = length;
                t->response.body.reserve(
                    std::min({length, kMaxReserve, t->request.maxBodyBytes.value_or(length)}));
            }
        }
        return size * count;
    }

    // curl calls this once a connection stands and before the request goes out; ResultOf uses the
    // flag to choose between the two timeout states. It is not reset on a redirect, so a timeout
    // while connecting to the next host counts as TimedOut.
    static int OnConnected(void* user, char*, char*, int, int) {
        static_cast<Transfer*>(user)->connected = true;
        return CURL_PREREQFUNC_OK;
    }

    // Builds a key such as http|host|80|. The default port is filled in, so an address with :80
    // and one without share a key. Addresses that do not parse share the empty key.
    static std::string ServerOf(const std::string& url) {
        std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
        if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
        std::string key;
        for (const auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
            char* p = nullptr;
            if (curl_url_get(u.get(), part, &p, CURLU_DEFAULT_PORT) == CURLUE_OK && p)
                key += std::string(p) + "|";
            curl_free(p);
        }
        return key;
    }

    // Sends now, or queues when the server already has its share of connections.
    void Start(std::unique_ptr<Transfer> t) {
        t->server = ServerOf(t->request.url);
        if (perServer[t->server] >= options.maxConnectionsPerServer) {
            waiting.push_back(std::move(t));
            return;
        }
        Launch(std::move(t));
    }

    // Call it once for each transfer taken out of active, and before StartWaiting, or the freed
    // place is not seen. A count that reaches zero is erased so that the map does not grow with
    // each server visited.
    void Ended(const Transfer& t) {
        if (auto it = perServer.find(t.server); it != perServer.end() && --it->second <= 0)
            perServer.erase(it);
    }

    // Walks the whole queue, since the first entry's server may be full while a later one's has
    // room; requests to one server keep their order. Launch does not touch the queue, so the
    // iterator from erase stays valid.
    void StartWaiting() {
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (perServer[(*it)->server] < options.maxConnectionsPerServer) {
                auto t = std::move(*it);
                it = waiting.erase(it);
                Launch(std::move(t));
            } else {
                ++it;
            }
        }
    }

    void Launch(std::unique_ptr<Transfer> t) {
        t->easy.reset(curl_easy_init());
        CURL* e = t->easy.get();
        const auto& settings = Settings::Get();
        const auto& r = t->request;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // Addresses come from server documents: never let one read a local file or the like.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "morvane");
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         Milliseconds(r.connectTimeout.value_or(settings.connectTimeout)));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                         Milliseconds(r.processingTimeout.value_or(settings.processingTimeout)));
        // A line that goes quiet (a stalled proxy, a lost radio link) ends as a time-out
        // long before the processing limit, and a cut body then resumes.
        if (settings.stallTimeout > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                             std::max(1L, static_cast<long>(settings.stallTimeout)));
        }

        curl_slist* headers = nullptr;
        if (r.method == HttpMethod::Post) {
            std::string body;
            for (const auto& [name, value] : r.form) {
                if (!body.empty()) body += '&';
                body += Escape(e, name) + '=' + Escape(e, value);
            }
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
        } else if (!t->head.empty()) {
            headers = curl_slist_append(
                headers, ("Range: bytes=" + std::to_string(t->head.size()) + "-").c_str());
            headers = curl_slist_append(headers, ("If-Range: " + t->headValidator).c_str());
        } else if (options.caching && r.useCache) {
            if (auto v = Cache().FindValidators(r.url)) {
                if (!v->etag.empty())
                    headers = curl_slist_append(headers, ("If-None-Match: " + v->etag).c_str());
                if (!v->lastModified.empty())
                    headers = curl_slist_append(headers,
                                                ("If-Modified-Since: " + v->lastModified).c_str());
                t->conditional = true;
            }
        }
        t->headers.reset(headers);
        if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

        const auto id = t->id;
        if (const auto code = curl_multi_add_handle(multi, e); code != CURLM_OK) {
            HttpResult result;
            result.url = t->request.url;
            result.error = curl_multi_strerror(code);
            ready.push_back({std::move(t), std::move(result)});
            return;
        }
        ++perServer[t->server];
        active.emplace(id, std::move(t));
    }

    static std::string Escape(CURL* e, const std::string& s) {
        char* p = curl_easy_escape(e, s.data(), static_cast<int>(s.size()));
        std::string out = p ? p : "";
        curl_free(p);
        return out;
    }

    HttpResult ResultOf(Transfer& t, CURLcode code) {
        HttpResult result;
        result.url = t.request.url;
        long status = 0;
        curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status > 0) {
            t.response.status = status;
            result.response = std::move(t.response);
        }
        if (code == CURLE_OK) {
            result.state = HttpState::Finished;
            return result;
        }
        if (t.overCap) {
            // Cut: what arrived is of no use, and holding it is what the cap prevents.
            if (result.response) result.response->body = {};
            result.state = HttpState::Error;
            result.error = "the answer is larger than its limit of " +
                           std::to_string(*t.request.maxBodyBytes) + " bytes";
            Log::Warning("HTTP: " + t.request.url + ": " + result.error + "; cut");
            return result;
        }
        result.error = t.error[0] ? t.error : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            result.state = t.connected ? HttpState::TimedOut : HttpState::ConnectionTimedOut;
        } else {
            result.state = HttpState::Error;
        }
        return result;
    }

    // The same request again, for the same caller (a cut body resumed, a bad copy refetched).
    std::unique_ptr<Transfer> Again(Transfer& t) {
        auto again = std::make_unique<Transfer>();
        again->id = t.id;
        again->request = std::move(t.request);
        again->callback = std::move(t.callback);
        again->revalidation = t.revalidation;
        again->resumes = t.resumes;
        return again;
    }

    // A resumed download's answer: a 206 that fits is joined to the bytes had so far; a 200 is
    // the whole (changed) body. Anything else starts over; false when it was sent again.
    bool JoinResumed(Transfer& t, HttpResult& result) {
        if (t.head.empty() || result.state != HttpState::Finished || !result.response) return true;
        auto& response = *result.response;
        if (response.status == 200) return true;
        const std::string expected = "bytes " + std::to_string(t.head.size()) + "-";
        if (response.status == 206 && response.Header("Content-Range").starts_with(expected)) {
            response.body.insert(0, t.head);
            response.status = 200;
            return true;
        }
        if (++t.resumes > kMaxResumes) return true;
        Start(Again(t));
        return false;
    }

    // A body cut short after a 200 (or a 206 of an earlier resume) with a validator is asked
    // for again from where it stopped; true when it was sent.
    bool Resume(Transfer& t, const HttpResult& result) {
        if (result.state == HttpState::Finished || result.state == HttpState::Aborted ||
            !result.response || result.response->body.empty() || t.resumes >= kMaxResumes)
            return false;
        const auto& response = *result.response;
        std::string head;
        if (response.status == 200) {
            head = response.body;
        } else if (response.status == 206 && !t.head.empty()) {
            head = t.head + response.body;
        } else {
            return false;
        }
        auto validator = response.status == 200 ? RangeValidator(response) : t.headValidator;
        if (validator.empty()) return false;
        auto again = Again(t);
        again->resumes = t.resumes + 1;
        again->head = std::move(head);
        again->headValidator = std::move(validator);
        Log::Info("HTTP: " + again->request.url + " cut after " +
                  std::to_string(again->head.size()) + " bytes; asking for the rest");
        Start(std::move(again));
        return true;
    }

    // No answer came (refused, no such host, timed out, cut): a stored copy stands in.
    bool ServeStale(HttpResult& result) {
        if (result.state == HttpState::Finished || result.state == HttpState::Aborted) return false;
        auto entry = Cache().Load(result.url);
        if (!entry) return false;
        if (staleLogged.insert(result.url).second) {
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
        return true;
    }

    void Cancel() {
        for (auto& [id, t] : active) curl_multi_remove_handle(multi, t->easy.get());
        active.clear();
        waiting.clear();
        perServer.clear();
        ready.clear();
    }
};

HttpClient& HttpClient::Main() {
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() : HttpClient(Options{}) {}
HttpClient::HttpClient(Options options)
    : impl_(std::make_unique<Impl>(std::move(options), *this)) {}
HttpClient::~HttpClient() = default;

HttpRequestId HttpClient::Send(HttpRequest request, HttpCallback callback) {
    auto& m = *impl_;
    auto t = std::make_unique<Impl::Transfer>();
    t->id = m.nextId++;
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
            auto check = std::make_unique<Impl::Transfer>();
            check->id = m.nextId++;
            check->request = r;
            check->revalidation = true;
            m.ready.push_back({std::move(t), std::move(result)});
            m.Start(std::move(check));
            m.hook.Ensure();
            return id;
        }
    }
    m.Start(std::move(t));
    m.hook.Ensure();
    return id;
}

// An active transfer gives its place to a waiting one at once; a waiting one was never counted, so
// it frees no place. A request already in ready has ended, and the answer for it is false.
bool HttpClient::Abort(HttpRequestId id) {
    auto& m = *impl_;
    std::unique_ptr<Impl::Transfer> t;
    if (auto it = m.active.find(id); it != m.active.end()) {
        curl_multi_remove_handle(m.multi, it->second->easy.get());
        t = std::move(it->second);
        m.active.erase(it);
        m.Ended(*t);
        m.StartWaiting();
    } else if (auto w = std::find_if(m.waiting.begin(), m.waiting.end(),
                                     [id](const auto& x) { return x->id == id; });
               w != m.waiting.end()) {
        t = std::move(*w);
        m.waiting.erase(w);
    } else {
        return false;
    }
    HttpResult result;
    result.state = HttpState::Aborted;
    result.url = t->request.url;
    m.ready.push_back({std::move(t), std::move(result)});
    return true;
}

void HttpClient::AbortAll() {
    // Ids are collected first because Abort changes both containers and may launch a waiting
    // request while making room; looking up by id finds it in its new place.
    std::vector<HttpRequestId> ids;
    for (const auto& [id, t] : impl_->active) ids.push_back(id);
    for (const auto& t : impl_->waiting) ids.push_back(t->id);
    for (const auto id : ids) Abort(id);
}

void HttpClient::Cancel() {
    impl_->Cancel();
}

void HttpClient::Poll() {
    auto& m = *impl_;
    std::vector<Impl::Done> done;
    done.swap(m.ready);
    if (!m.active.empty()) {
        int running = 0;
        curl_multi_perform(m.multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Impl::Transfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            const CURLcode code = msg->data.result;
            curl_multi_remove_handle(m.multi, msg->easy_handle);
            auto it = m.active.find(raw->id);
            if (it == m.active.end()) continue;
            auto t = std::move(it->second);
            m.active.erase(it);
            m.Ended(*t);
            auto result = m.ResultOf(*t, code);
            done.push_back({std::move(t), std::move(result)});
        }
        m.StartWaiting();
    }
    for (auto& d : done) {
        auto& t = *d.transfer;
        auto& result = d.result;
        const bool get = t.request.method == HttpMethod::Get;
        const bool cached = m.options.caching && get && t.request.useCache;
        const bool answeredByCache = result.response && result.response->fromCache;
        if (get && !answeredByCache) {
            if (!m.JoinResumed(t, result) || m.Resume(t, result)) continue;
        }
        if (cached && !answeredByCache && result.state == HttpState::Finished && result.response) {
            m.staleLogged.erase(t.request.url);
            if (!m.Cache().TakeAnswer(t.request.url, *result.response, t.conditional,
                                      t.revalidation)) {
                m.Start(m.Again(t));  // the stored copy went bad: ask again without validators
                continue;
            }
        } else if (cached && !answeredByCache && !t.revalidation) {
            m.ServeStale(result);
        }
        if (!t.callback) continue;
        Guarded([&] { return "HTTP callback for " + result.url; }, [&] { t.callback(result); });
    }
    // Transfers advance only when polled: a window that sleeps through still frames keeps on.
    if (Pending() > 0) Loop::Main().StayAwake();
}

void HttpClient::Wait(int timeoutMs) {
    // Returns at once when a result already waits for delivery, or when nothing is active that
    // could end the wait early.
    if (!impl_->ready.empty() || impl_->active.empty()) return;
    curl_multi_poll(impl_->multi, nullptr, 0, timeoutMs, nullptr);
}

std::size_t HttpClient::Pending() const {
    return impl_->active.size() + impl_->waiting.size() + impl_->ready.size();
}

void HttpClient::SetCaching(bool on) {
    impl_->options.caching = on;
}

void HttpClient::SetMaxConnectionsPerServer(int count) {
    // Lowering the limit leaves running transfers alone: going from 8 to 2 with 5 active on a
    // server, its next one starts after four have ended. At 0 new requests would stay queued.
    impl_->options.maxConnectionsPerServer = count;
    impl_->StartWaiting();
    curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(count));
}

void HttpClient::SetCacheDir(std::filesystem::path dir) {
    impl_->options.cacheDir = std::move(dir);
    // The next Cache() call opens the new folder; references returned earlier are invalid from
    // here on, and files in the old folder stay.
    impl_->cache.reset();
}

HttpCache& HttpClient::Cache() {
    return impl_->Cache();
}

}  // namespace platform
