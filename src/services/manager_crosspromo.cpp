/*
 * Asks for a promotion campaign, fills the promotion's elements from the answer and has the lobby
 * show it. Load takes the element names from the settings and must run before Start, which looks
 * them up in the tree. Init sends the request, and CallBack_DownloadCrossPromo applies the
 * returned JSON. Showing needs both a campaign applied without an error and
 * Variables::showCrossPromo, and follows after a short wait.
 */
#include "services/manager_crosspromo.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "catalogue/manager_request.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/element.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::Log;

// The order matters: Load stores each name at its index here, and Start reads names_ by position.
constexpr const char* kSettings[] = {"image_Background", "image_Button", "image_Logo",
                                     "button_Link", "label_CrossPromo"};

// Every field is read as text: a number or null gives its JSON text.
std::string Field(const nlohmann::json& doc, const char* key) {
    // An absent key gives empty text, while a key holding null gives the text "null"; the callback
    // relies on that difference for the logo.
    auto it = doc.find(key);
    if (it == doc.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string Address(const nlohmann::json& doc, const char* key) {
    std::string url = Field(doc, key);
    // rfind with position 0 tests the start of the text alone, and the case must match.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw std::invalid_argument(std::string("\"") + key + "\" is not an address: " + url);
    return url;
}

template <class T>
T* FindOnTree(platform::Element& from, const std::string& name) {
    // Climbs to the root first, since the named element need not lie below this one. An empty or
    // unknown name gives null.
    platform::Element* root = &from;
    while (root->parent()) root = root->parent();
    platform::Element* e = name.empty() ? nullptr : root->Find(name);
    return e ? e->GetInChildren<T>(true) : nullptr;
}

}  // namespace

void Manager_CrossPromo::Register() {
    platform::BehaviourRegistry::Register<Manager_CrossPromo>("Manager_CrossPromo");
}

void Manager_CrossPromo::Load(const nlohmann::json& settings) {
    // A missing setting leaves an empty name, and the matching handle then stays empty.
    for (int i = 0; i < 5; ++i) names_[i] = settings.value(kSettings[i], std::string());
}

void Manager_CrossPromo::Start() {
    // A second instance stops here, as Claim has already told its element to go.
    if (!Claim(*this)) return;
    image_Background = FindOnTree<platform::Image>(element(), names_[0]);
    image_Button = FindOnTree<platform::Image>(element(), names_[1]);
    image_Logo = FindOnTree<platform::Image>(element(), names_[2]);
    button_Link = FindOnTree<platform::Button>(element(), names_[3]);
    label_CrossPromo = FindOnTree<platform::Label>(element(), names_[4]);
}

void Manager_CrossPromo::Init() {
    if (auto* request = Manager_Request::instance()) {
        request->GetCrossPromo(Variables::CrossPromoUrl(User::CurrentLanguage()));
    } else {
        Log::Error("Manager_CrossPromo: no Manager_Request to ask for the campaign");
    }
}

void Manager_CrossPromo::CallBack_DownloadCrossPromo(const std::string& json) {
    Log::Info(json);
    try {
        const auto doc = nlohmann::json::parse(json);
        if (!doc.is_object()) throw std::invalid_argument("not a JSON object");
        if (auto* link = button_Link.Get()) {
            // A later campaign replaces the handlers; without this, one click would run the old
            // ones too.
            link->RemoveAllClickHandlers();
            const std::string action = Field(doc, "action");
            // action is copied into the handler because doc is gone by the time of a click.
            link->AddClickHandler([action] { platform::Device::OpenUrl(action); });
            // Held by Handle, as the click may come after this object is destroyed.
            link->AddClickHandler([self = platform::Handle<Manager_CrossPromo>(this)] {
                auto* promo = self.Get();
                if (promo && promo->lobby.Remove_CrossPromo) promo->lobby.Remove_CrossPromo();
            });
        }
        // A malformed colour throws here, before the campaign's id and title are stored or its
        // images requested.
        const platform::Color colour = HexToColor(Field(doc, "primary_color"));
        if (auto* button = image_Button.Get()) button->color = colour;
        if (auto* label = label_CrossPromo.Get()) label->SetText(Field(doc, "headline"));
        Variables::campaignId = Field(doc, "campaign_id");
        Variables::campaignTitle = Field(doc, "campaign_title");
        auto* request = Manager_Request::instance();
        if (request) request->GetImage(Address(doc, "background"), image_Background);
        // A JSON null means no logo, and the logo's element is hidden. A missing key is not the
        // same: when there is a Manager_Request, Address throws on the empty text and the
        // remaining steps are skipped.
        if (Field(doc, "image") != "null") {
            if (request) request->GetImage(Address(doc, "image"), image_Logo);
        } else if (auto* logo = image_Logo.Get()) {
            logo->element().SetShown(false);
        }
        prepared_ = true;
        ShowIfDue();
    } catch (const std::exception& e) {
        Log::Warning("Catch loading crosspromo");
        Log::Info(e.what());
    }
}

platform::Color Manager_CrossPromo::HexToColor(const std::string& hexString) {
    std::string digits = hexString;
    digits.erase(std::remove(digits.begin(), digits.end(), '#'), digits.end());
    // Digits past the sixth are ignored and alpha is 1. "#FF8000" becomes 1.0, 128 / 255 (about
    // 0.502) and 0.0.
    if (digits.size() < 6) throw std::invalid_argument("a colour needs six hexadecimal digits");
    float channels[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = digits[i * 2 + j];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) throw std::invalid_argument("not a hexadecimal digit in " + hexString);
            value = value * 16 + d;
        }
        channels[i] = static_cast<float>(value) / 255.0f;
    }
    return {channels[0], channels[1], channels[2], 1.0f};
}

void Manager_CrossPromo::ShowIfDue() {
    // prepared_ stays set, so a later call with showCrossPromo set again shows the same campaign.
    if (!prepared_ || !Variables::showCrossPromo) return;
    routines.Start(WaitForCrossPromo());
    Variables::showCrossPromo = false;
}

platform::Routine Manager_CrossPromo::WaitForCrossPromo() {
    co_await platform::Seconds{0.5f};
    // Tested after the wait, so the lobby's callback may still be hooked up or removed in the
    // meantime.
    if (lobby.Show_CrossPromo) lobby.Show_CrossPromo();
}

}  // namespace morvane
