#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/episode_info.hpp"

namespace morvane {

struct SerieInfo;

// Episodes kept for the road: every package and the script of each, fetched through the
// response cache and marked kept there, so that no trim removes them and they open without the
// server. One download runs per key (an episode or a season); asking again joins it.
class EpisodeDownloads {
public:
    // Fraction done (0..1), then the end: true when every file is kept.
    using Progress = std::function<void(double done)>;
    using Done = std::function<void(bool kept)>;

    // The addresses that make an episode: its packages, then its script.
    static std::vector<std::string> Addresses(const EpisodeInfo& episode);
    // Every address kept and whole on the device.
    static bool IsKept(const EpisodeInfo& episode);
    // No longer kept: the files become ordinary cache entries again (the trims may take them),
    // except those that another kept episode of `serie` also needs (packages are shared).
    static void Remove(const EpisodeInfo& episode, const SerieInfo& serie);

    // Fetches and keeps these episodes' files; a file that fails is tried again after 1, 2,
    // 4 … 30 s. `progress` and `done` replace those of a running download of the same key.
    static void Start(const std::string& key, const std::vector<const EpisodeInfo*>& episodes,
                      Progress progress, Done done);
    // The fraction done of a running download, or a negative value when none runs.
    static double Running(const std::string& key);
};

}  // namespace morvane
