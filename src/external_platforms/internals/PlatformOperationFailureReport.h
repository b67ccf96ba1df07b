#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/ToString.h"

#include <string>
#include <string_view>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// What every feature controller does with a plug-in's failed operation besides its own log line and
// signal: the legacy report "External-Platform-Operation-Fails" and the problem report
// "external_platform_operation_failed", both with the operation text made of the format (its one
// "{}" taking the reason's name), and the latter with the plug-in's id and version as the provider
// knows them and the plug-in's own error type and message. Both reporters drop and cool down as
// they do for every report; nothing here throws for a report that cannot be sent.
void reportPlatformOperationFailure(const PluginInformationProvider& provider,
                                    const fundamentals::SupportedPlatform& platform, std::string_view operationFormat,
                                    const std::string& reasonName,
                                    const fundamentals::Optional<std::string>& pluginErrorInternalType,
                                    const fundamentals::Optional<std::string>& pluginErrorMessage);

// As above, unless the reason is its enumeration's network reason: a lost connection of the user's
// is no fault of the plug-in or of the other store, and reporting every blip would only bury the
// real failures. An enumeration without a network value passes nullOpt. True when reported.
template <typename Reason>
bool reportPlatformOperationFailure(const PluginInformationProvider& provider,
                                    const fundamentals::SupportedPlatform& platform, std::string_view operationFormat,
                                    const Reason& reason, const fundamentals::Optional<Reason>& networkReason,
                                    const fundamentals::Optional<std::string>& pluginErrorInternalType,
                                    const fundamentals::Optional<std::string>& pluginErrorMessage)
{
    if (networkReason.hasValue() && reason == *networkReason) {
        return false;
    }
    reportPlatformOperationFailure(provider, platform, operationFormat,
                                   fundamentals::string_algorithms::toString(reason), pluginErrorInternalType,
                                   pluginErrorMessage);
    return true;
}

}  // namespace tolvan::external_platforms::internals
