/*
 * Looks a service up in the comma-separated failServices setting; spaces around a name are ignored
 * and case counts, so "analytics, social" names both services.
 */
#include "platform/services/service_stand_ins.hpp"

#include <string>

#include "platform/core/settings.hpp"

namespace platform {

bool StandInFails(std::string_view service) {
    const std::string& list = Settings::Get().failServices;
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item == service) return true;
        // Without this stop, npos + 1 would wrap to 0 and the loop would never end.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace platform
