/*
 * Fetches the banner's element and captions from a screen by reference name, then shows, hides and
 * reports it through those handles. A handle that yields nothing skips its own step, so a screen
 * may lack a caption. The campaign's id and title are read from Variables at the moment of each
 * report. A click takes two calls from the owner, LogBannerClick and then OpenBannerLink.
 */
#include "session/cross_promo_banner.hpp"

#include "catalogue/localisation.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/screens.hpp"
#include "services/manager_analytics.hpp"
#include "story/variables.hpp"

namespace morvane {

void CrossPromoBanner::BindBanner(const platform::Screen& screen) {
    element_CrossPromo = screen.Reference("element_CrossPromo");
    label_CrossPromo = screen.Ref<platform::Label>("label_CrossPromo");
    label_CrossPromo_Btn = screen.Ref<platform::Label>("label_CrossPromo_Btn");
}

void CrossPromoBanner::ShowBanner() const {
    Manager_Analytics::Log_CrossPromo("lobby", Variables::campaignId, Variables::campaignTitle);
    if (auto* l = label_CrossPromo.Get()) l->SetText(Localised("crosspromo", "label"));
    if (auto* l = label_CrossPromo_Btn.Get()) l->SetText(Localised("crosspromo", "btn"));
    if (auto* e = element_CrossPromo.Get()) e->SetShown(true);
}

void CrossPromoBanner::Remove_CrossPromo() const {
    if (auto* e = element_CrossPromo.Get()) e->SetShown(false);
}

void CrossPromoBanner::LogBannerClick() const {
    Manager_Analytics::Log_CrossPromo_Click(Variables::campaignId, Variables::campaignTitle);
    // EpisodeEnd::Show_CrossPromo tests only that this key exists, so writing it ends the offer
    // there.
    platform::Prefs::Get().SetInt("promo", 1);
}

void CrossPromoBanner::OpenBannerLink() const {
    const std::string& url = platform::Settings::Get().otherAppStoreUrl;
    if (url.empty()) {
        platform::Log::Warning("No address set for the other application's page");
    } else {
        platform::Device::OpenUrl(url);
    }
    // Reached with an empty address too, so a click takes the banner away in either case.
    Remove_CrossPromo();
}

}  // namespace morvane
