#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// A failed operation of a platform's plug-in, reported both ways: the legacy report and the
// problem report PlatformOperationFailed, whose operation text is `operationFormat` with the reason's
// name in its one "{}". The plug-in's id and version come from the provider; the two texts are the
// plug-in's own. Whether a failure is worth reporting (a network blip is not) is the caller's call.
void reportPlatformOperationFailure(const std::string& operationFormat, const fundamentals::SupportedPlatform& platform,
                                    const std::string& reasonName,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage,
                                    const PluginInformationProvider& provider);

}  // namespace tolvan::external_platforms::internals
