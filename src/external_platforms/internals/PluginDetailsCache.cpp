#include "external_platforms/internals/PluginDetailsCache.h"

#include "communication/Actions.h"
#include "external_platforms/SendPluginsDetailsAction.h"
#include "external_platforms/internals/PluginStateTransitions.h"
#include "service_library/Logger.h"

#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::PluginId;

PluginDetailsCache::PluginDetailsCache(communication::ActionPublisherInterface& publisher) : m_publisher(publisher) {}

PluginDetailsCache::~PluginDetailsCache() = default;

void PluginDetailsCache::setCurrentPlugins(const AvailablePlugins& available)
{
    std::unordered_map<PluginId, PluginDetails> current;
    for (const auto& [key, plugin] : available) {
        const auto known = m_details.find(key);
        if (known != m_details.end()) {
            known->second.installedVersion = plugin.installedVersion;
            current.emplace(key, std::move(known->second));
            m_details.erase(known);
            continue;
        }
        PluginDetails details;
        details.pluginId = key.id();
        details.pluginPlatform = key.platform();
        details.supportType = plugin.supportType;
        details.installedVersion = plugin.installedVersion;
        details.pluginName = plugin.info.name;
        current.emplace(plugin.info.id, std::move(details));
    }
    m_details = std::move(current);
    sendPluginDetails();
}

void PluginDetailsCache::setPluginState(const PluginId& id, PluginState state)
{
    auto& details = m_details[id];
    if (!isStateTransitionLegal(details.pluginState, state)) {
        service_library::Logger::Error("Illegal '{}' PluginState transition: {} -> {}", id.platform(),
                                       details.pluginState, state);
        return;
    }
    details.pluginState = state;
    sendPluginDetails();
}

void PluginDetailsCache::setPluginInstalledVersion(const PluginId& id,
                                                   fundamentals::Optional<fundamentals::Version> version)
{
    m_details[id].installedVersion = std::move(version);
    sendPluginDetails();
}

void PluginDetailsCache::setUserData(const PluginId& id, fundamentals::Optional<std::string> userId,
                                     fundamentals::Optional<std::string> userName)
{
    auto& details = m_details[id];
    details.userId = std::move(userId);
    details.userName = std::move(userName);
    sendPluginDetails();
}

void PluginDetailsCache::setPluginsFeatures(const PluginId& id,
                                            fundamentals::Optional<external_platforms_fundamentals::Feature> features)
{
    m_details[id].supportedFeatures = features;
}

void PluginDetailsCache::setSubscriptions(const PluginId& id,
                                          std::vector<external_platforms_fundamentals::Subscription> subscriptions)
{
    m_details[id].subscriptions = std::move(subscriptions);
    sendPluginDetails();
}

bool PluginDetailsCache::isPluginCurrentlyInstalled(const PluginId& id) const
{
    return m_details.at(id).installedVersion.hasValue();
}

PluginState PluginDetailsCache::currentPluginState(const PluginId& id) const
{
    return m_details.at(id).pluginState;
}

bool PluginDetailsCache::isPluginInState(const PluginId& id, PluginState state) const
{
    const auto found = m_details.find(id);
    return found != m_details.end() && found->second.pluginState == state;
}

void PluginDetailsCache::sendPluginDetails()
{
    std::vector<PluginDetails> details;
    details.reserve(m_details.size());
    for (const auto& entry : m_details) {
        details.push_back(entry.second);
    }
    publishAction(std::make_unique<SendPluginsDetailsAction>(std::move(details)));
}

void PluginDetailsCache::publishAction(std::unique_ptr<communication::Action> action)
{
    m_publisher.publishAction(std::move(action));
}

void PluginDetailsCache::visit(const communication::FrontendInitializedAction&)
{
    sendPluginDetails();
}

}  // namespace tolvan::external_platforms::internals
