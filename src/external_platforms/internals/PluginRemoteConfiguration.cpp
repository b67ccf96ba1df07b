/*
 * Turns the list of switched-off plug-ins into a map from platform to blocked ids, and answers
 * from that map whether a plug-in is blocked. Items for the same platform share one entry.
 */
#include "external_platforms/internals/PluginRemoteConfiguration.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <exception>
#include <string>

namespace tolvan::external_platforms::internals {

namespace {

constexpr char pluginRemoteConfigurationKey[] = "disabled_features";

}  // namespace

PluginRemoteConfiguration PluginRemoteConfiguration::fromJson(const json::Object& object)
{
    Blocked blocked;
    // A missing or null key blocks nothing.
    if (!object.has(pluginRemoteConfigurationKey) || object.isNull(pluginRemoteConfigurationKey)) {
        return PluginRemoteConfiguration(std::move(blocked));
    }
    const auto items = object.get<json::Array<json::Object>>(pluginRemoteConfigurationKey, "Client remote config");
    for (const json::Object& item : items) {
        if (!item.has("platform")) {
            service_library::Logger::Error("Key '{}' is mandatory in '{}' items.", "platform",
                                           pluginRemoteConfigurationKey);
            continue;
        }
        // Caught per item, so one unreadable item does not discard the others.
        try {
            const fundamentals::SupportedPlatform platform(
                item.get<std::string>("platform", pluginRemoteConfigurationKey));
            // Creates the entry, which without ids blocks the whole platform, or finds the one
            // from an earlier item. Two items for one platform with ids "a" and "b" give one entry
            // blocking both, while "c" stays allowed. An unreadable platform throws before this
            // line and leaves no entry.
            auto& entry = blocked[platform];
            if (item.has("pluginId")) {
                // Only a text names a plug-in; anything else leaves the whole platform blocked.
                if (!item.underlying().get("pluginId").isString()) {
                    throw error_handling::TracedError("The value of 'pluginId' is no text.");
                }
                entry.add(external_platforms_fundamentals::PluginId(
                    platform, item.get<std::string>("pluginId", pluginRemoteConfigurationKey)));
            }
        } catch (const std::exception& error) {
            service_library::Logger::Error("Error while reading '{}' item: {}. {}", pluginRemoteConfigurationKey,
                                           item.stringify(), error_handling::shortErrorMessage(error));
        }
    }
    return PluginRemoteConfiguration(std::move(blocked));
}

// shouldStart, shouldSync and shouldKill all rest on this answer. A platform without an entry is
// not blocked.
bool PluginRemoteConfiguration::isBlocked(const external_platforms_fundamentals::PluginId& id) const
{
    const auto entry = m_blocked.find(id.platform());
    return entry != m_blocked.end() && entry->second.blocks(id);
}

}  // namespace tolvan::external_platforms::internals
