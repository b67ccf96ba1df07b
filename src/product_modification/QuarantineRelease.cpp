#include "product_modification/QuarantineRelease.h"

#include "product_modification/internals/QuarantineManager.h"
#include "service_library/Logger.h"

namespace tolvan::product_modification {

using service_library::Logger;

void releaseQuarantineAtPath(const std::string& path)
{
    internals::QuarantineError error;
    if (internals::QuarantineManager().releaseItemFromQuarantineAtPath(path, &error)) {
        Logger::Info("Removed quarantine at path '{}'.", path);
    } else if (!error.description.empty()) {
        Logger::Error("Failed to remove quarantine at path '{}' because of {}.", path, error.description);
    } else {
        Logger::Debug("No quarantine removal performed upon path '{}'.", path);
    }
}

}  // namespace tolvan::product_modification
