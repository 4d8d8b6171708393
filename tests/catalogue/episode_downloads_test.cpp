#include "catalogue/episode_downloads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/temp_dir.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/http_response.hpp"

namespace {

using morvane::EpisodeDownloads;

// The kept state is remembered between look-ups (a tab switch asks for every card): each change
// of the cache that can make it wrong must show at the next look-up, never a stale button.
TEST(EpisodeDownloads, TheKeptStateFollowsEveryChangeOfTheCacheAtTheNextLookUp) {
    testing_support::TempDir dir;
    auto& http = platform::HttpClient::Main();
    http.SetCacheDir(dir.path() / "http_cache");
    auto& cache = http.Cache();
    morvane::EpisodeInfo episode;
    episode.L_assetPackages = {"http://s/p1.pkg", "http://s/p2.pkg"};
    episode.xml = "http://s/1.xml";
    platform::HttpResponse ok;
    ok.status = 200;
    ok.body = "bytes of the file";
    ok.headers = {{"ETag", "\"1\""}};
    for (const auto& url : EpisodeDownloads::Addresses(episode)) ASSERT_TRUE(cache.Store(url, ok));
    EXPECT_FALSE(EpisodeDownloads::IsKept(episode)) << "stored, not kept";

    for (const auto& url : EpisodeDownloads::Addresses(episode)) cache.Keep(url);
    EXPECT_TRUE(EpisodeDownloads::IsKept(episode)) << "a download ended";
    cache.Release("http://s/p2.pkg");
    EXPECT_FALSE(EpisodeDownloads::IsKept(episode)) << "a removal ended";
    cache.Keep("http://s/p2.pkg");
    EXPECT_TRUE(EpisodeDownloads::IsKept(episode));

    // A kept file found damaged at an opening is dropped: the card offers the download again.
    std::ofstream(cache.FileFor("http://s/1.xml"), std::ios::app) << "more";
    EXPECT_FALSE(cache.Load("http://s/1.xml"));
    EXPECT_FALSE(EpisodeDownloads::IsKept(episode));
    http.SetCacheDir({});
}

}  // namespace
