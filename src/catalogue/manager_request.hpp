#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/local_saves.hpp"
#include "catalogue/lru_cache.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/picture.hpp"

namespace morvane {

// Every download of the reader: catalogue, scripts, asset packages, pictures, choice statistics
// and the cross-promotion, through the platform's HTTP client. Answers go to the receivers the
// screen bound when the request was sent, while that screen lives: a download sent again may
// come back after the screen that asked for it (and this object) is gone, and is then dropped.
class Manager_Request : public platform::Behaviour {
public:
    static constexpr int32_t kPictureCapacity = 64;
    static constexpr int kConnectionsPerServer = 8;
    static constexpr std::chrono::hours kCacheMaxAge{24 * 30};
    static constexpr std::uintmax_t kCacheMaxBytes = 52428800;
    // The largest answer taken of each kind; a larger one is cut and counts as failed.
    static constexpr std::size_t kMaxDocumentBytes = 8u << 20;  // catalogue, campaign, statistics
    static constexpr std::size_t kMaxScriptBytes = 32u << 20;
    static constexpr std::size_t kMaxPackageBytes = 64u << 20;
    static constexpr std::size_t kMaxPictureBytes = 16u << 20;

    // The pieces of a screen that take the answers, by the names of their operations. The screen
    // makes one, fills it and binds it; an empty one drops the answer.
    struct Receivers {
        std::function<void(const std::string& body)> getSerie;  // Manager_Lobby.Callback_GetSerie
        // The catalogue request ended in the error state, which is not sent again.
        std::function<void()> getSerieFailed;
        std::function<void(const std::string& xml)> loadXml;  // Manager_Episode.Callback_LoadXml
        // Manager_Episode.Callback_LoadedAssetPackage
        std::function<void(std::string bytes, int assetPackageNumber)> loadedAssetPackage;
        // Manager_CrossPromo.CallBack_DownloadCrossPromo
        std::function<void(const std::string& json)> downloadCrossPromo;
    };
    // Where the requests sent from now on answer; held weakly, so that it goes with the screen.
    void Bind(const std::shared_ptr<Receivers>& receivers) { receivers_ = receivers; }

    static Manager_Request* instance();
    static inline bool& isSavingUser = LocalSaves::isSavingUser;
    static inline bool& isSavingSerie = LocalSaves::isSavingSerie;
    // Pictures already downloaded, by address.
    static inline LRUCache<std::string, platform::PicturePtr> cache{kPictureCapacity};

    // Registers this object (or removes its element when another one is registered), empties
    // the picture cache and sets the HTTP client up. Start runs it; a creator may run it sooner.
    void SetUp();
    void Start() override { SetUp(); }
    std::string TypeName() const override { return "Manager_Request"; }
    static void Register();  // under "Manager_Request" for layouts

    void GetSerie();
    void GetXml(const std::string& url);
    void GetAssetPackage(const std::string& url, int AssetPackageNumber);
    void GetImage(const std::string& url, const platform::Handle<platform::Image>& image,
                  const platform::Handle<platform::Element>& rect_Image = {});
    void GetUserChoices(const std::string& url, const std::string& episodeId);
    void GetCrossPromo(const std::string& url);
    static void AssaignImage(const platform::PicturePtr& tex, platform::Image& image,
                             platform::Element* rect_Image);

    // The lobby's first start: the HTTP client's cache keeps 30 days and 50 MiB at most.
    static void StartCacheMaintenance();

    // The local saves, which this object also answers for.
    static void SaveUser() { LocalSaves::SaveUser(); }
    static bool LoadUser() { return LocalSaves::LoadUser(); }
    static void SaveSerie(const std::string& serieId) { LocalSaves::SaveSerie(serieId); }
    static bool LoadSerie(const std::string& serieId) { return LocalSaves::LoadSerie(serieId); }

    // Seconds before the n-th send again of one failing request (n from 1): 1 s doubling up
    // to 30 s, without a limit on attempts (a reader on a train keeps trying, gently).
    static double ResendDelay(int failures);

    // Catalogue, script and package downloads whose last try failed (they are sent again), and
    // the unscaled time since which at least one has been failing.
    static int Failing();
    static double FailingSince();
    // Ends the pauses: every download waiting to be sent again goes now.
    static void ResendNow();
    // The reader gave up (left the screen): the failing downloads are not sent again.
    static void CancelResends();
    // The last catalogue, script or package answer came from the stored copy because the server
    // gave none: the reader is offline.
    static inline bool offline = false;

private:
    bool setUp_ = false;
    std::weak_ptr<Receivers> receivers_;
};

}  // namespace morvane
