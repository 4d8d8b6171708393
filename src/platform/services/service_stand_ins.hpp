#pragma once
#include <string_view>

namespace platform {

// True when the "failServices" setting names this stand-in ("analytics", "social"), so that
// tests and demonstrations see the failure answers of the device's services.
bool StandInFails(std::string_view service);

}  // namespace platform
