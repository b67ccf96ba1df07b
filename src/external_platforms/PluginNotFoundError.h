#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>

namespace tolvan::external_platforms {

// No running plug-in serves the platform; the platform travels with the error for its handlers.
class PluginNotFoundError : public error_handling::TracedError {
public:
    PluginNotFoundError(std::string message, fundamentals::SupportedPlatform platform)
        : TracedError(std::move(message)), m_platform(std::move(platform))
    {
    }

    const fundamentals::SupportedPlatform& platform() const { return m_platform; }

private:
    fundamentals::SupportedPlatform m_platform;
};

}  // namespace tolvan::external_platforms
