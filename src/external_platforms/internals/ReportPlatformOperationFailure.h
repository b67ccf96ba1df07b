#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// A failed operation of a platform's feature, reported both ways: the legacy report
// "externalPlatformOperationFails" and the problem report PlatformOperationFailed with the id and
// version of the platform's plug-in (each left out when unknown) and the plug-in's two texts.
void reportPlatformOperationFailure(const fundamentals::SupportedPlatform& platform, const std::string& operation,
                                    const PluginInformationProvider& pluginInformation,
                                    const fundamentals::Optional<std::string>& pluginErrorInternalType,
                                    const fundamentals::Optional<std::string>& pluginErrorMessage);

}  // namespace tolvan::external_platforms::internals
