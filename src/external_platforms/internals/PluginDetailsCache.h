#pragma once

#include "communication/ActionPublisherInterface.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/PluginDetails.h"
#include "external_platforms_fundamentals/PluginId.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::external_platforms::internals {

// One PluginDetails per plug-in: every state change goes through setPluginState, which refuses the
// moves the transition table does not allow, and every visible change sends the whole list as
// SendPluginsDetailsAction. The platforms thread only; no lock.
class PluginDetailsCache : public communication::ActionPublisherInterface, public communication::ActionVisitor {
public:
    using AvailablePlugins =
        std::unordered_map<external_platforms_fundamentals::PluginId, external_platforms_fundamentals::AvailablePlugin>;

    // The publisher must outlive the cache.
    explicit PluginDetailsCache(communication::ActionPublisherInterface& publisher);
    ~PluginDetailsCache() override;

    // Keeps what is known of the plug-ins still available, refreshing their installed versions,
    // adds the new ones stopped and drops the rest, whatever their state.
    void setCurrentPlugins(const AvailablePlugins& available);
    // The setters create a stopped entry for an id not seen yet.
    void setPluginState(const external_platforms_fundamentals::PluginId& id, PluginState state);
    void setPluginInstalledVersion(const external_platforms_fundamentals::PluginId& id,
                                   fundamentals::Optional<fundamentals::Version> version);
    void setUserData(const external_platforms_fundamentals::PluginId& id, fundamentals::Optional<std::string> userId,
                     fundamentals::Optional<std::string> userName);
    // Sends nothing: the features reach the pages with the next send.
    void setPluginsFeatures(const external_platforms_fundamentals::PluginId& id,
                            fundamentals::Optional<external_platforms_fundamentals::Feature> features);
    void setSubscriptions(const external_platforms_fundamentals::PluginId& id,
                          std::vector<external_platforms_fundamentals::Subscription> subscriptions);

    // std::out_of_range for an id without details.
    bool isPluginCurrentlyInstalled(const external_platforms_fundamentals::PluginId& id) const;
    PluginState currentPluginState(const external_platforms_fundamentals::PluginId& id) const;
    // Whether the plug-in has details and is in that state; never throws.
    bool isPluginInState(const external_platforms_fundamentals::PluginId& id, PluginState state) const;

    void sendPluginDetails();

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override;
    using ActionVisitor::visit;
    void visit(const communication::FrontendInitializedAction& action) override;

private:
    communication::ActionPublisherInterface& m_publisher;
    std::unordered_map<external_platforms_fundamentals::PluginId, PluginDetails> m_details;
};

}  // namespace tolvan::external_platforms::internals
