/*
 * Downloads the files of chosen episodes into the HTTP cache and marks them there as kept, and can
 * query or undo that mark. Start builds one address list per key; Fetch and Arrived then hand over
 * to each other, one file at a time, until the list ends. Running downloads share one map and are
 * looked up again by key after each wait, since a reference might not outlast its entry.
 */
#include "catalogue/episode_downloads.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "catalogue/serie_info.hpp"

#include "catalogue/manager_request.hpp"
#include "platform/core/log.hpp"
#include "platform/core/routine.hpp"
#include "platform/net/http_client.hpp"

namespace morvane {
namespace {

using platform::Log;

struct Download {
    std::vector<std::string> addresses;
    // Both the count of files finished and the index of the next one to fetch, as they go strictly
    // in list order.
    std::size_t kept = 0;
    EpisodeDownloads::Progress progress;
    EpisodeDownloads::Done done;
    // Owned here, so the retry waits belong to the download they serve.
    platform::Routines pauses;

    double Fraction() const {
        // An empty list counts as complete, which avoids dividing 0 by 0; 2 files of 8 give 0.25.
        return addresses.empty() ? 1.0 : static_cast<double>(kept) / addresses.size();
    }
};

std::map<std::string, std::unique_ptr<Download>>& Downloads() {
    static std::map<std::string, std::unique_ptr<Download>> running;
    return running;
}

// Both parameters are taken by value, so the coroutine keeps its own copies while it waits; a
// reference to the caller's lambda would dangle by then.
platform::Routine After(double seconds, std::function<void()> fn) {
    co_await platform::SecondsRealtime{static_cast<float>(seconds)};
    fn();
}

void Fetch(const std::string& key, std::size_t index, int failures);

// One file in: kept, and the next one asked for; the last one ends the download.
void Arrived(const std::string& key, Download& d) {
    ++d.kept;
    if (d.progress) d.progress(d.Fraction());
    if (d.kept < d.addresses.size()) return Fetch(key, d.kept, 0);
    Log::Info("Kept for the road: " + key);
    // The callback is moved out and the entry erased before the call, so done may start the same
    // key again and Running already answers -1.
    auto done = std::move(d.done);
    Downloads().erase(key);
    if (done) done(true);
}

// Files go one after another: a season's packages would otherwise take every connection the
// reader has while it also reads.
void Fetch(const std::string& key, std::size_t index, int failures) {
    auto it = Downloads().find(key);
    if (it == Downloads().end()) return;
    const std::string url = it->second->addresses[index];
    platform::HttpClient::Main().Send(
        platform::HttpRequest::Get(url), [key, index, failures, url](const platform::HttpResult& r) {
            auto at = Downloads().find(key);
            if (at == Downloads().end()) return;
            Download& d = *at->second;
            auto& cache = platform::HttpClient::Main().Cache();
            // A good answer is not enough: the body must also be loadable from the cache, or there
            // would be nothing to keep. Otherwise the file is asked for again.
            if (r.Succeeded() && cache.Load(url)) {
                cache.Keep(url);
                return Arrived(key, d);
            }
            // The count starts at 0 for each file, so its first failure waits ResendDelay(1) and
            // its second ResendDelay(2). No limit is set here; the list does not move on until the
            // file arrives.
            const double pause = Manager_Request::ResendDelay(failures + 1);
            Log::Warning("Kept for the road: " + url + " did not arrive (" +
                         (r.error.empty() ? platform::ToString(r.state) : r.error) +
                         "); again in " + std::to_string(static_cast<int>(pause)) + " s");
            d.pauses.Start(After(pause, [key, index, failures] { Fetch(key, index, failures + 1); }));
        });
}

}  // namespace

// Asset packages come first and the script last; an episode without a script address adds no empty
// entry.
std::vector<std::string> EpisodeDownloads::Addresses(const EpisodeInfo& episode) {
    std::vector<std::string> addresses = episode.L_assetPackages;
    if (!episode.xml.empty()) addresses.push_back(episode.xml);
    return addresses;
}

bool EpisodeDownloads::IsKept(const EpisodeInfo& episode) {
    auto& cache = platform::HttpClient::Main().Cache();
    // Each address's answer holds until the cache next changes what is kept (a download or a
    // removal ending, an entry dropped): a tab switch asks it for every card of the season.
    static struct {
        std::uint64_t changes = ~0ull;
        std::unordered_map<std::string, bool> kept;
    } known;
    if (known.changes != platform::HttpCache::Changes()) {
        known.changes = platform::HttpCache::Changes();
        known.kept.clear();
    }
    const auto addresses = Addresses(episode);
    // all_of is true for an empty list, so an episode with no addresses needs its own check to
    // count as not kept.
    return !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), [&](auto& url) {
        auto [at, added] = known.kept.try_emplace(url, false);
        // The cache is asked only when the address is new to the table; the false put in by
        // try_emplace is a placeholder until then.
        if (added) at->second = cache.IsKept(url) && cache.FindValidators(url);
        return at->second;
    });
}

// Episodes can share files, so those that another kept episode of this serie uses stay. If the
// removed one has p1 and p2 and a kept one has p2 and p3, only p1 is released.
void EpisodeDownloads::Remove(const EpisodeInfo& episode, const SerieInfo& serie) {
    std::set<std::string> needed;
    for (const auto& [seasonId, season] : serie.D_SeasonInfo) {
        for (const auto& [id, other] : season.D_EpisodeInfo) {
            if (other.id == episode.id || !IsKept(other)) continue;
            for (auto& url : Addresses(other)) needed.insert(std::move(url));
        }
    }
    auto& cache = platform::HttpClient::Main().Cache();
    for (const auto& url : Addresses(episode)) {
        if (!needed.count(url)) cache.Release(url);
    }
    Log::Info("No longer kept: episode " + episode.id);
}

void EpisodeDownloads::Start(const std::string& key,
                             const std::vector<const EpisodeInfo*>& episodes, Progress progress,
                             Done done) {
    auto& running = Downloads();
    // A second Start for a running key only swaps the callbacks: the old ones are dropped
    // uncalled, the new episode list is ignored and the fetching goes on.
    if (auto it = running.find(key); it != running.end()) {
        it->second->progress = std::move(progress);
        it->second->done = std::move(done);
        return;
    }
    auto d = std::make_unique<Download>();
    for (const EpisodeInfo* e : episodes) {
        for (auto& url : Addresses(*e)) {
            // A shared file is listed once, so it is fetched once and progress counts it once: p1,
            // x1 and p1, x2 become three files, each a third.
            if (std::find(d->addresses.begin(), d->addresses.end(), url) == d->addresses.end())
                d->addresses.push_back(std::move(url));
        }
    }
    d->progress = std::move(progress);
    d->done = std::move(done);
    Log::Info("Keeping for the road: " + key + ", " + std::to_string(d->addresses.size()) +
              " files");
    // Read before the move below, which leaves d null.
    const bool empty = d->addresses.empty();
    running.emplace(key, std::move(d));
    // With nothing to fetch, Arrived would never run to end the entry, so it ends here with
    // done(false) and no progress call.
    if (empty) {
        auto& slot = *running.at(key);
        auto end = std::move(slot.done);
        running.erase(key);
        if (end) end(false);
        return;
    }
    Fetch(key, 0, 0);
}

// -1 means no such download, whether finished or never started; a running one begins at 0.
double EpisodeDownloads::Running(const std::string& key) {
    auto it = Downloads().find(key);
    return it == Downloads().end() ? -1.0 : it->second->Fraction();
}

}  // namespace morvane
