#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Reports a failed operation of a platform's plug-in: the legacy report and the problem report
// "external_platform_operation_failed", with the plug-in's id and version where they are known and
// the plug-in's own error type and message. Callers leave out network failures. Never throws.
void reportPlatformOperationFailure(const PluginInformationProvider& plugins,
                                    const fundamentals::SupportedPlatform& platform, const std::string& operation,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);

}  // namespace tolvan::external_platforms::internals
