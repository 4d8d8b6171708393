/*
 * Routes HTTP requests to the content, the stored events, the dashboard and the static files. Bind
 * prepares everything in a fixed order, Run then blocks inside the HTTP server, and Handle is its
 * callback for a request. Handle tries the routes from top to bottom and the first match answers,
 * with "not found" at the end. Each route ends in one call of `reply`, made at once except for a
 * posted event, whose answer comes from the store's callback. Apart from the event store, Handle
 * only reads what Bind has set up.
 */
#include "api_server.hpp"

#include <utility>

#include "dashboard.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "static_files.hpp"
#include "url.hpp"

namespace morvane::tools::server {
namespace {

// Our answers may quote bytes from requests and events, which need not be UTF-8.
StringResponse JsonAnswer(const Request& request, http::status status, const auto& doc) {
    return HttpServer::Json(request, status, platform::JsonText(doc));
}

StringResponse JsonError(const Request& request, http::status status, const std::string& message) {
    return JsonAnswer(request, status, nlohmann::json{{"error", message}});
}

// "/api/v1/series/SLUG" or ".../SLUG/": the slug, or "" when the path is something else.
std::string SeriesSlug(std::string_view path) {
    constexpr std::string_view kPrefix = "/api/v1/series/";
    if (path.substr(0, kPrefix.size()) != kPrefix) return "";
    auto slug = path.substr(kPrefix.size());
    // One closing slash is dropped, so "abc/" gives "abc". In "abc//" or "abc/x" a slash remains
    // and the result is "", as it is for the bare prefix.
    if (!slug.empty() && slug.back() == '/') slug.remove_suffix(1);
    return slug.find('/') == std::string_view::npos ? std::string(slug) : "";
}

// Allows for one closing slash: "/dashboard" and "/dashboard/" match, "/dashboard//" and
// "/dashboards" do not.
bool IsPath(std::string_view path, std::string_view route) {
    return path == route || (path.size() == route.size() + 1 &&
                             path.substr(0, route.size()) == route && path.back() == '/');
}

}  // namespace

ApiServer::ApiServer() = default;
ApiServer::~ApiServer() = default;

// The order matters: the content is checked before a port is taken, and the answers are built last
// because their links contain baseUrl_, which may need the port that Listen obtained. A failure
// returns at once and leaves the members set so far as they are.
bool ApiServer::Bind(const ServerOptions& options, std::string* error) {
    auto content = ContentIndex::Load(options.content, error);
    if (!content) return false;
    content_ = std::make_unique<ContentIndex>(std::move(*content));
    threads_ = options.threads;
    adminToken_ = options.adminToken;
    web_.clear();
    if (!options.web.empty()) {
        std::error_code ec;
        // canonical fails for a folder that does not exist, so a missing folder and a folder
        // without the reader's page end in the same message.
        web_ = std::filesystem::canonical(options.web, ec);
        if (ec || !std::filesystem::is_regular_file(web_ / "morvane.html", ec)) {
            if (error) *error = "--web " + options.web.string() + ": no built reader (make web)";
            return false;
        }
    }
    http_ = std::make_unique<HttpServer>(
        options.limits,
        [this](Request& request, HttpServer::Reply reply) { Handle(request, std::move(reply)); },
        [](const Request& request, unsigned status, std::uint64_t bytes) {
            const auto target = ParseTarget(View(request.target()));
            std::string line = std::string(request.method_string()) + " " + target.path;
            if (!target.query.empty()) line += "?" + QueryForLog(target.query);
            // The line is escaped as a whole because both the path and the query come from the
            // client.
            platform::Log::Info(EscapeForLog(line) + " -> " + std::to_string(status) + " " +
                                std::to_string(bytes) + " bytes");
        });
    events_ = EventStore::Open(options.db, error);
    if (!events_) return false;
    if (!http_->Listen(options.host, options.port, error)) return false;
    // The port is asked from the server, not taken from the options: with port 0 the links would
    // otherwise contain 0.
    baseUrl_ = options.baseUrl.empty()
                   ? "http://" + options.host + ":" + std::to_string(http_->Port()) + "/"
                   : options.baseUrl;
    // ContentUrl appends "content/" directly to the base, so a configured address without the
    // closing slash would run into it.
    if (baseUrl_.back() != '/') baseUrl_ += '/';
    answers_ = ContentAnswers(*content_, baseUrl_);
    return true;
}

void ApiServer::Run() {
    http_->Run(threads_);
}

// http_ is null until Bind has got past the content and web checks; stopping before that does
// nothing.
void ApiServer::Stop() {
    if (http_) http_->Stop();
}

void ApiServer::Handle(Request& request, HttpServer::Reply reply) {
    const auto target = ParseTarget(View(request.target()));
    const auto& path = target.path;
    const bool post = request.method() == http::verb::post;
    // `answer` and `error` capture by reference and are valid only while Handle runs. A callback
    // that may outlive it needs its own copies, as in the events route.
    auto answer = [&](http::status status, const auto& doc) {
        reply(JsonAnswer(request, status, doc));
    };
    auto error = [&](http::status status, const std::string& message) {
        reply(JsonError(request, status, message));
    };
    // Checked before any route, so no comparison or file look-up works on a path that failed to
    // decode.
    if (!target.pathValid)
        return error(http::status::bad_request, "malformed %-escape in the path");

    // This route has to come before the general refusal of POST further down.
    if (IsPath(path, "/api/v1/events")) {
        if (!post) return error(http::status::method_not_allowed, "events are posted");
        const auto type = View(request[http::field::content_type]);
        // Only the first 33 characters, the length of the type itself, are compared, so a
        // parameter such as "; charset=utf-8" may follow.
        if (type.substr(0, 33) != "application/x-www-form-urlencoded") {
            return error(http::status::bad_request,
                         "expected an application/x-www-form-urlencoded form");
        }
        std::string reason;
        auto event = ParseEventForm(request.body(), &reason);
        if (!event) {
            platform::Log::Warning("rejected event: " + EscapeForLog(reason));
            return error(http::status::bad_request, reason);
        }
        // Answered once the event is durable; the connection waits, no thread does.
        auto head = std::make_shared<Request>();
        // The callback may run after Handle has returned, when `request` can no longer be relied
        // on. Only the header is copied: the answer is built from it, and the body has already
        // been parsed.
        head->base() = request.base();
        events_->Insert(std::move(*event), [head, reply = std::move(reply)](
                                               bool stored, const std::string& why) {
            if (!stored) {
                platform::Log::Error("storing an event failed: " + why);
                return reply(
                    JsonError(*head, http::status::internal_server_error, "event not stored"));
            }
            reply(HttpServer::Json(*head, http::status::created, R"({"status":"stored"})"));
        });
        // `reply` has been moved into the callback, so nothing after this point may use it, nor
        // `answer` or `error`, which refer to it.
        return;
    }
    if (post) return error(http::status::method_not_allowed, "only events are posted");

    // An empty slug means another path, which goes on to the routes below; the bare prefix thus
    // ends as "not found".
    if (const auto slug = SeriesSlug(path); !slug.empty()) {
        const bool withTesting = target.Param("availability") == "1";
        // An unknown language still gets a text, in the series' fallback language; null means only
        // that the slug is unknown.
        const auto* text = answers_.Catalogue(slug, target.Param("lang"), withTesting);
        if (!text) return error(http::status::not_found, "no series " + slug);
        return reply(HttpServer::Json(request, http::status::ok, *text));
    }
    if (IsPath(path, "/api/v1/events/choices")) {
        const auto episodeId = target.Param("episode");
        if (episodeId.empty()) return error(http::status::bad_request, "episode is missing");
        ChoiceVoteMap votes;
        std::string reason;
        if (!events_->ChoiceVotes(episodeId, &votes, &reason)) {
            platform::Log::Error("choice statistics of episode " + EscapeForLog(episodeId) + ": " +
                                 reason);
            return error(http::status::internal_server_error, "statistics unavailable");
        }
        // FindEpisode gives null for an id that is not in the content. The null is passed on, so
        // an unknown episode is not refused at this point.
        return answer(http::status::ok, ChoiceShares(votes, content_->FindEpisode(episodeId)));
    }
    // The route is 23 characters long and only slashes may follow it: "/api/v1/formats/unified//"
    // matches, "/api/v1/formats/unifiedx" does not.
    if (path.rfind("/api/v1/formats/unified", 0) == 0 &&
        path.find_first_not_of('/', 23) == std::string::npos) {
        const auto* text = answers_.Promotion(target.Param("lang"));
        if (!text) return error(http::status::not_found, "no campaign");
        return reply(HttpServer::Json(request, http::status::ok, *text));
    }
    if (IsPath(path, "/dashboard")) {
        // No token set: no dashboard at all.
        if (adminToken_.empty()) return error(http::status::not_found, "not found");
        if (!HasAdminToken(request, adminToken_)) {
            auto refusal = JsonError(request, http::status::unauthorized, "admin token required");
            // This header is what makes a browser ask for credentials instead of just showing the
            // refusal.
            refusal.set(http::field::www_authenticate, "Basic realm=\"Morvane dashboard\"");
            return reply(std::move(refusal));
        }
        std::string reason;
        auto page = DashboardPage(*content_, *events_, &reason);
        // An empty page is the sign of failure, with the cause in `reason`; the client gets only a
        // general message.
        if (page.empty()) {
            platform::Log::Error("dashboard: " + reason);
            return error(http::status::internal_server_error, "dashboard unavailable");
        }
        StringResponse response(http::status::ok, request.version());
        response.set(http::field::content_type, "text/html; charset=utf-8");
        // Keeps a page that is shown only with the token out of browser and proxy caches.
        response.set(http::field::cache_control, "no-store");
        // Everything is inline and drawn here: nothing may load from anywhere.
        response.set("Content-Security-Policy",
                     "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
        response.keep_alive(request.keep_alive());
        response.body() = std::move(page);
        return reply(std::move(response));
    }
    if (!web_.empty() && (path == "/read" || path.rfind("/read/", 0) == 0)) {
        // Relative links in the page resolve against its address: "a.js" seen from "/read" would
        // mean "/a.js", but from "/read/" it means "/read/a.js".
        if (path == "/read") {
            StringResponse response(http::status::moved_permanently, request.version());
            response.set(http::field::location, "/read/");
            response.keep_alive(request.keep_alive());
            return reply(std::move(response));
        }
        // Dropping the six characters of "/read/" leaves a name relative to web_: "/read/js/a.js"
        // becomes "js/a.js".
        const std::string name = path == "/read/" ? "morvane.html" : path.substr(6);
        auto file = ResolveInside(web_, name);
        if (!file) return error(http::status::not_found, "not found");
        return reply(ServeFile(*file, request, Encoding::GzipIfAccepted));
    }
    if (path.rfind("/content/", 0) == 0) {
        // The reverse of ContentUrl: without the nine characters of "/content/", the rest is a
        // path relative to the content root, such as "series/abc/packages/intro.pkg".
        auto file = ResolveInside(content_->Root(), path.substr(9));
        if (!file) {
            platform::Log::Warning("refused path " + EscapeForLog(path));
            return error(http::status::not_found, "not found");
        }
        return reply(ServeFile(*file, request));
    }
    error(http::status::not_found, "not found");
}

}  // namespace morvane::tools::server
