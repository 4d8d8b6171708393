#include "api_server.hpp"

#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <utility>

#include <httplib.h>

#include "platform/core/log.hpp"
#include "static_files.hpp"

namespace server {
namespace {

constexpr std::size_t kWorkers = 32;
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr const char* kJson = "application/json; charset=utf-8";

void JsonError(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    // The message may quote a request's bytes, which need not be UTF-8.
    response.set_content(nlohmann::json{{"error", message}}.dump(
                             -1, ' ', false, nlohmann::json::error_handler_t::replace),
                         kJson);
}

std::string Describe(const httplib::Request& request) {
    std::string line = request.method + " " + request.path;
    auto query = request.target.find('?');
    if (query != std::string::npos) line += request.target.substr(query);
    return line;
}

}  // namespace

ApiServer::ApiServer() : http_(std::make_unique<httplib::Server>()) {}
ApiServer::~ApiServer() = default;

bool ApiServer::Bind(const ServerOptions& options, std::string* error) {
    auto content = ContentIndex::Load(options.content, error);
    if (!content) return false;
    content_ = std::make_unique<ContentIndex>(std::move(*content));
    events_ = EventStore::Open(options.db, error);
    if (!events_) return false;

    Routes();  // before binding: socket options apply to the listening socket
    int listenFd = -1;
    // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second server share
    // the port silently.
    http_->set_socket_options([&listenFd](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenFd = sock;
    });
    if (options.port == 0) {
        port_ = http_->bind_to_any_port(options.host);
    } else {
        port_ = http_->bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (port_ <= 0) {
        *error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
        return false;
    }
    // The library listens with a backlog of 5, which drops connections when many readers
    // connect at once; listening again on the bound socket raises it.
    if (listenFd >= 0) ::listen(listenFd, SOMAXCONN);
    baseUrl_ = options.baseUrl.empty()
                   ? "http://" + options.host + ":" + std::to_string(port_) + "/"
                   : options.baseUrl;
    if (baseUrl_.back() != '/') baseUrl_ += '/';
    return true;
}

bool ApiServer::Run() {
    {
        std::lock_guard lock(runMutex_);
        if (stopRequested_) return true;
        runStarted_ = true;
    }
    const bool ok = http_->listen_after_bind();
    runEnded_ = true;
    return ok;
}

void ApiServer::Stop() {
    {
        std::lock_guard lock(runMutex_);
        stopRequested_ = true;
        if (!runStarted_) return;
    }
    // The library ignores a stop that comes before its loop is up, so wait for the loop.
    while (!runEnded_ && !http_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    http_->stop();
}

void ApiServer::Routes() {
    // Keep-alive connections hold a worker each; leave room for many readers at once.
    http_->new_task_queue = [] {
        return std::make_unique<httplib::ThreadPool>(kWorkers).release();  // the server owns it
    };
    http_->set_payload_max_length(kMaxBody);
    // Answers are small: without this, Nagle and delayed ACKs add 40 ms to a request.
    http_->set_tcp_nodelay(true);
    http_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        platform::Log::Info(Describe(request) + " -> " + std::to_string(response.status) + " " +
                            std::to_string(response.body.size()) + " bytes");
    });
    http_->set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr ep) {
            std::string what = "unknown exception";
            try {
                std::rethrow_exception(std::move(ep));
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            platform::Log::Error(Describe(request) + " failed: " + what);
            JsonError(response, 500, "internal error");
        });

    http_->Get(R"(/api/v1/series/([^/]+)/?)", [this](const httplib::Request& request,
                                                     httplib::Response& response) {
        const bool withTesting = request.get_param_value("availability") == "1";
        auto doc = content_->Catalogue(request.matches[1], request.get_param_value("lang"),
                                       withTesting, baseUrl_);
        if (!doc) return JsonError(response, 404, "no series " + std::string(request.matches[1]));
        response.set_content(doc->dump(), kJson);
    });

    http_->Get(R"(/api/v1/events/choices/?)", [this](const httplib::Request& request,
                                                     httplib::Response& response) {
        const auto episodeId = request.get_param_value("episode");
        if (episodeId.empty()) return JsonError(response, 400, "episode is missing");
        std::map<std::string, std::map<long long, long long>> votes;
        std::string error;
        if (!events_->ChoiceVotes(episodeId, &votes, &error)) {
            platform::Log::Error("choice statistics of episode " + episodeId + ": " + error);
            return JsonError(response, 500, "statistics unavailable");
        }
        const EpisodeEntry* episode = content_->FindEpisode(episodeId);
        nlohmann::ordered_json doc = nlohmann::ordered_json::object();
        for (const auto& [choiceId, picks] : votes) {
            // The script says how many options a choice has; picks of options it no longer
            // has (an older script) are left out of the shares.
            long long options = picks.rbegin()->first + 1;
            if (episode) {
                auto it = episode->optionCounts.find(choiceId);
                if (it == episode->optionCounts.end()) continue;
                options = it->second;
            }
            long long readers = 0;
            for (const auto& [index, count] : picks) {
                if (index < options) readers += count;
            }
            if (readers == 0) continue;
            auto& shares = doc[choiceId] = nlohmann::ordered_json::array();
            for (long long i = 0; i < options; ++i) {
                auto it = picks.find(i);
                shares.push_back(it == picks.end() ? 0.0
                                                   : static_cast<double>(it->second) / readers);
            }
        }
        // Choice ids come from readers' events: any bytes, shown as U+FFFD where not UTF-8.
        response.set_content(
            doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), kJson);
    });

    // Read through a content reader: the library's own form handling refuses a form over
    // 8 KiB, well below what a 4 KiB value takes once percent-encoded.
    http_->Post(R"(/api/v1/events/?)", [this](const httplib::Request& request,
                                              httplib::Response& response,
                                              const httplib::ContentReader& reader) {
        const auto type = request.get_header_value("Content-Type");
        if (type.rfind("application/x-www-form-urlencoded", 0) != 0) {
            return JsonError(response, 400, "expected an application/x-www-form-urlencoded form");
        }
        std::string body;
        // The library refuses a body over its payload limit before handing over any of it.
        const bool read = reader([&](const char* data, std::size_t length) {
            body.append(data, length);
            return true;
        });
        if (!read || body.size() > kMaxBody) {
            return JsonError(response, 413,
                             "request body is larger than " + std::to_string(kMaxBody) + " bytes");
        }
        std::string error;
        auto event = ParseEventForm(body, &error);
        if (!event) {
            platform::Log::Warning("rejected event: " + error);
            return JsonError(response, 400, error);
        }
        if (!events_->Insert(*event, &error)) {
            platform::Log::Error("storing an event failed: " + error);
            return JsonError(response, 500, "event not stored");
        }
        response.status = 201;
        response.set_content(R"({"status":"stored"})", kJson);
    });

    http_->Get(R"(/api/v1/formats/unified/*)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   auto doc = content_->Promotion(request.get_param_value("lang"), baseUrl_);
                   if (!doc) return JsonError(response, 404, "no campaign");
                   response.set_content(doc->dump(), kJson);
               });

    http_->Get(R"(/content/(.*))",
               [this](const httplib::Request& request, httplib::Response& response) {
                   auto file = ResolveInside(content_->Root(), request.matches[1]);
                   if (!file) {
                       platform::Log::Warning("refused path " + request.path);
                       return JsonError(response, 404, "not found");
                   }
                   ServeFile(*file, request, response);
               });

    http_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            JsonError(response, response.status,
                      response.status == 404 ? "not found"
                      : response.status == 413
                          ? "request body is larger than " + std::to_string(kMaxBody) + " bytes"
                          : "request refused");
        }
    });
}

}  // namespace server
