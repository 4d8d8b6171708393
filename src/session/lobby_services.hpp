#pragma once
#include <functional>
#include <string>

namespace morvane {

// What the lobby reports to the reader services (analytics events, the cross-promotion), as
// hooks the application wires to them; an empty hook is skipped.
struct LobbyServices {
    // The loading-end event: "App" after the first catalogue answer, "lobby" on later visits.
    static inline std::function<void(const std::string& label, int seconds)> loadingEnd;
    // The loading-start event "episode" with the series, season and episode ids.
    static inline std::function<void(const std::string& label, const std::string& serie,
                                     const std::string& season, const std::string& episode)>
        loadingStart;
    static inline std::function<void()> mainButton;
    static inline std::function<void(const std::string& serie, const std::string& season,
                                     const std::string& episode, bool replay)>
        episodeSelected;
    static inline std::function<void(const std::string& answer)> sizeAnswer;  // "yes", "no"
    // Manager_CrossPromo.Init: asks for the campaign once per process.
    static inline std::function<void()> crossPromoInit;
};

}  // namespace morvane
