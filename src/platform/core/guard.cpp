/*
 * Rethrows the exception being handled to recover its type and message, then logs one error line.
 */
#include "platform/core/guard.hpp"

#include <exception>

#include "platform/core/log.hpp"

namespace platform {

void LogCurrentException(std::string_view what) {
    std::string line(what);
    try {
        throw;
    } catch (const std::exception& e) {
        line.append(" failed: ").append(e.what());
    } catch (...) {
        // Something not derived from std::exception has no message to add.
        line.append(" failed");
    }
    Log::Error(line);
}

}  // namespace platform
