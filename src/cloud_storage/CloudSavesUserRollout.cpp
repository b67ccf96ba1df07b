/*
 * Decides from the user id and threshold alone, so the same user gets the same answer on each
 * call.
 */
#include "cloud_storage/CloudSavesUserRollout.h"

#include "service_library/Logger.h"

namespace tolvan::cloud_storage {

bool isCloudSavesUserAllowed(const std::uint64_t& userId, std::uint16_t threshold)
{
    using service_library::Logger;
    if (threshold == 0) {
        Logger::Info("Cloud saves for the user is not allowed as it is disabled for all.");
        return false;
    }
    if (threshold >= 1000) {
        Logger::Info("Cloud saves for the user is allowed as it is enabled for all.");
        return true;
    }
    // The remainder is a fixed slot: id 123456 gives 456, allowed at 500 but not at 400. Raising
    // the threshold keeps users already admitted.
    const bool allowed = userId % 1000 <= threshold;
    const char* negation = allowed ? "" : "not ";
    Logger::Info("Cloud saves for the user is {}allowed as his ID is {}within the threshold of {}.", negation, negation,
                 threshold);
    return allowed;
}

}  // namespace tolvan::cloud_storage
