#include "catalogue/manager_request.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/routine.hpp"
#include "platform/net/http_client.hpp"
#include "platform/text/utf8.hpp"
#include "platform/ui/single_instance.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::HttpResult;
using platform::HttpState;
using platform::Log;

// Bodies longer than this are cut in the log: a 4 MB package read as text only floods it.
constexpr std::size_t kMaxLoggedBody = 64 * 1024;

// Resends waiting out their pause; they outlive any request object.
platform::Routines& Resends() {
    static platform::Routines routines;
    return routines;
}

// The required downloads whose last try failed, since when, and the asks to try them now.
struct Failures {
    int count = 0;
    double since = 0;
    int hurry = 0;       // ResendNow calls: the pauses end
    int generation = 0;  // CancelResends calls: older downloads stop trying
};
Failures failures;

double Now() {
    return platform::Loop::Main().unscaledTime();
}

platform::Routine After(double seconds, std::function<void()> fn) {
    const double due = Now() + seconds;
    const int hurry = failures.hurry;
    co_await platform::WaitUntil{[due, hurry] { return Now() >= due || failures.hurry != hurry; }};
    fn();
}

// Counts the failure just met in `failures`. With no delay due, the send happens right here,
// inside the callback of the failed request; otherwise it is left to the routines above.
void SendAgain(int failures, std::function<void()> send) {
    const double delay = Manager_Request::ResendDelay(failures);
    if (delay <= 0) {
        send();
        return;
    }
    Resends().Start(After(delay, std::move(send)));
}

// UTF-8 without NUL. A package or a picture is not, and is named in the log, not printed.
bool IsText(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t from = at;
        const char32_t cp = platform::text::NextCodePoint(s, at);
        if (cp == 0 || (cp == 0xFFFD && at - from == 1)) return false;
    }
    return true;
}

std::string Logged(const platform::HttpResponse& response) {
    const std::string& body = response.body;
    if (!IsText(body)) {
        const auto type = response.Header("Content-Type");
        // Appended, not `"<" + std::to_string(...)`: GCC 12 flags that with a false -Wrestrict.
        std::string named("<");
        named += std::to_string(body.size());
        named += " bytes, ";
        named += type.empty() ? std::string_view("no type") : type;
        named += '>';
        return named;
    }
    if (body.size() <= kMaxLoggedBody) return body;
    return body.substr(0, kMaxLoggedBody) + "... (" + std::to_string(body.size()) +
           " bytes in all)";
}

void LogA(const HttpResult& r) {
    Log::Info("Request Finished Successfully!\n" + (r.response ? Logged(*r.response) : ""));
}

void LogB(const HttpResult& r) {
    Log::Error("Request Finished with Error! " +
               (r.error.empty() ? std::string("No Exception") : r.error + "\n"));
}

// The catalogue, script and packages: the screens cannot do without them, so failures are
// sent again (a catalogue in the error state excepted).
void HandleRequired(HttpResult& r, bool againOnError,
                    const std::function<void(std::string)>& handOver,
                    const std::function<void()>& again) {
    switch (r.state) {
        case HttpState::Finished:
            LogA(r);
            if (r.Succeeded()) {
                handOver(std::move(r.response->body));  // an 8 MB package is not copied
            } else {
                Log::Info("GetSerie Error");
                again();
            }
            return;
        case HttpState::Error:
            LogB(r);
            if (againOnError) again();
            return;
        case HttpState::Aborted:
            Log::Warning("Request Aborted!");
            return;
        case HttpState::ConnectionTimedOut:
            Log::Error("Connection Timed Out!");
            again();
            return;
        case HttpState::TimedOut:
            Log::Error("Processing the request Timed Out!");
            again();
            return;
    }
}

// One download the screens cannot do without, sent until it arrives. `url` is asked at every
// send (the catalogue's address follows beta mode).
struct Required {
    std::function<std::string()> url;
    std::size_t maxBytes;
    bool againOnError;
    std::function<void(std::string body)> handOver;
    // Told when the error state ends the download without sending it again.
    std::function<void()> onError = {};
    int generation = failures.generation;
    bool failing = false;  // counted in `failures`
};

platform::HttpRequest Capped(std::string url, std::size_t maxBytes) {
    auto request = platform::HttpRequest::Get(std::move(url));
    request.maxBodyBytes = maxBytes;
    return request;
}

// Counts a download among the failing ones, or takes it out.
void SetFailing(Required& required, bool failing) {
    if (required.failing == failing) return;
    required.failing = failing;
    if (failing && failures.count++ == 0) failures.since = Now();
    if (!failing) --failures.count;
}

void SendRequired(std::shared_ptr<Required> required, int tries) {
    platform::HttpClient::Main().Send(
        Capped(required->url(), required->maxBytes), [required, tries](HttpResult& r) {
            if (required->generation != failures.generation) return;  // given up meanwhile
            bool again = false;
            if (r.Succeeded()) Manager_Request::offline = r.response->stale;
            HandleRequired(r, required->againOnError, required->handOver,
                           [&again] { again = true; });
            SetFailing(*required, again);
            if (again) {
                SendAgain(tries + 1, [required, tries] {
                    if (required->generation == failures.generation)
                        SendRequired(required, tries + 1);
                });
            }
            if (r.state == HttpState::Error && !required->againOnError && required->onError)
                required->onError();
        });
}

void SendRequired(Required required) {
    SendRequired(std::make_shared<Required>(std::move(required)), 0);
}

}  // namespace

Manager_Request* Manager_Request::instance() {
    return platform::SingleInstance<Manager_Request>::instance();
}

void Manager_Request::SetUp() {
    // Set before the claim, so an object that loses it does not try again on a later call.
    if (setUp_) return;
    setUp_ = true;
    // The cache and the HTTP client are shared, so an object that fails to register must leave
    // before touching them.
    if (!platform::SingleInstance<Manager_Request>::Claim(*this)) return;
    cache = LRUCache<std::string, platform::PicturePtr>(kPictureCapacity);
    auto& http = platform::HttpClient::Main();
    http.SetCaching(true);
    http.SetMaxConnectionsPerServer(kConnectionsPerServer);
}

void Manager_Request::Register() {
    platform::BehaviourRegistry::Register<Manager_Request>("Manager_Request");
}

int Manager_Request::Failing() {
    return failures.count;
}

double Manager_Request::FailingSince() {
    return failures.since;
}

void Manager_Request::ResendNow() {
    ++failures.hurry;
}

void Manager_Request::CancelResends() {
    ++failures.generation;
    failures.count = 0;
    Resends().StopAll();
}

double Manager_Request::ResendDelay(int failures) {
    return std::min(std::pow(2.0, std::max(failures, 1) - 1), 30.0);
}

void Manager_Request::StartCacheMaintenance() {
    const auto report = platform::HttpClient::Main().Cache().Maintain(kCacheMaxAge, kCacheMaxBytes);
    if (report.removedByAge + report.removedBySize > 0) {
        Log::Info("HTTP cache maintenance: " + std::to_string(report.removedByAge) + " old and " +
                  std::to_string(report.removedBySize) + " over the size limit removed");
    }
}

void Manager_Request::GetSerie() {
    SendRequired({[] {
                      std::string url = Variables::CatalogueUrl(User::CurrentLanguage());
                      Log::Info(url);
                      return url;
                  },
                  kMaxDocumentBytes, false,
                  [receivers = receivers_](const std::string& body) {
                      auto to = receivers.lock();
                      if (to && to->getSerie) to->getSerie(body);
                  },
                  [receivers = receivers_] {
                      auto to = receivers.lock();
                      if (to && to->getSerieFailed) to->getSerieFailed();
                  }});
}

void Manager_Request::GetXml(const std::string& url) {
    SendRequired({[url] { return url; }, kMaxScriptBytes, true,
                  [receivers = receivers_](const std::string& body) {
                      auto to = receivers.lock();
                      if (to && to->loadXml) to->loadXml(body);
                  }});
}

void Manager_Request::GetAssetPackage(const std::string& url, int AssetPackageNumber) {
    SendRequired({[url] { return url; }, kMaxPackageBytes, true,
                  [receivers = receivers_, AssetPackageNumber](std::string body) {
                      auto to = receivers.lock();
                      if (to && to->loadedAssetPackage)
                          to->loadedAssetPackage(std::move(body), AssetPackageNumber);
                  }});
}

void Manager_Request::GetImage(const std::string& url,
                               const platform::Handle<platform::Image>& image,
                               const platform::Handle<platform::Element>& rect_Image) {
    if (auto hit = cache.Get(url)) {
        if (auto* target = image.Get()) AssaignImage(*hit, *target, rect_Image.Get());
        return;
    }
    platform::HttpClient::Main().Send(
        Capped(url, kMaxPictureBytes), [url, image, rect_Image](const HttpResult& r) {
            if (!r.Succeeded()) return;
            auto* target = image.Get();
            if (!target || target->element().destroyed()) return;
            auto decoded = platform::DecodePicture(r.response->body, url);
            if (!decoded) {
                Log::Warning(decoded.error);  // names the address; the image keeps its colour
                return;
            }
            // Two requests for one picture: the second add fails and is of no consequence.
            (void)cache.Add(url, decoded.picture);
            AssaignImage(decoded.picture, *target, rect_Image.Get());
        });
}

void Manager_Request::GetUserChoices(const std::string& url, const std::string& episodeId) {
    platform::HttpClient::Main().Send(
        Capped(url + episodeId, kMaxDocumentBytes), [](const HttpResult& r) {
            if (!r.Succeeded()) return;
            try {
                auto doc = nlohmann::json::parse(r.response->body);
                // The choice slots index it by passage id; anything else would throw there.
                if (!doc.is_object()) {
                    Log::Error("Choice statistics are not a JSON object");
                    return;
                }
                Variables::choicesPercent = std::move(doc);
            } catch (const nlohmann::json::exception& e) {
                Log::Error(e.what());
            }
        });
}

void Manager_Request::GetCrossPromo(const std::string& url) {
    platform::HttpClient::Main().Send(Capped(url, kMaxDocumentBytes),
                                      [receivers = receivers_](const HttpResult& r) {
                                          // Whatever the status or the state, an answer is handed
                                          // over; without one, nothing.
                                          if (!r.response) return;
                                          auto to = receivers.lock();
                                          if (to && to->downloadCrossPromo)
                                              to->downloadCrossPromo(r.response->body);
                                      });
}

// A null picture changes nothing. Otherwise the element is hidden while picture and size change,
// and ends up shown even if it was hidden before. Without `rect_Image` no size is set.
void Manager_Request::AssaignImage(const platform::PicturePtr& tex, platform::Image& image,
                                   platform::Element* rect_Image) {
    if (!tex) return;
    image.element().SetShown(false);
    image.picture = tex;
    if (rect_Image) {
        rect_Image->SetSize({static_cast<float>(tex->width), static_cast<float>(tex->height)});
    }
    image.element().SetShown(true);
}

}  // namespace morvane
