#pragma once
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/label.hpp"

namespace platform {
class Screen;
}

namespace morvane {

// The cross-promotion banner as a screen shows it (the lobby, the end of an episode): reported
// and captioned in the reader's language when shown; its click reported, remembered in the
// preferences ("promo") and taken to the other application's page.
struct CrossPromoBanner {
    platform::Handle<platform::Element> element_CrossPromo;
    platform::Handle<platform::Label> label_CrossPromo, label_CrossPromo_Btn;

    // The banner's element and captions on `screen`, by their references' names.
    void BindBanner(const platform::Screen& screen);
    void ShowBanner() const;
    void Remove_CrossPromo() const;
    void LogBannerClick() const;
    // The other application's page, then the banner removed.
    void OpenBannerLink() const;
};

}  // namespace morvane
