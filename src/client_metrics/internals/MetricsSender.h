#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/MetricsEnumerations.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StreamingPlatform.h"
#include "metrics/MetricsApi.h"
#include "presence/Presence.h"

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <cstdint>
#include <string>

namespace tolvan::external_platforms_fundamentals {
class PluginId;
}

namespace tolvan::preferences {
class InstallationSource;
}

namespace tolvan::client_metrics::internals {

// Builds each kind of usage event and posts it through the client events API: one operation per
// kind, taking the event's date and uuid first. Failures are thrown (a refused authorization, the
// transport, any status but 204). Built per send; not shared between threads.
class MetricsSender : public metrics::MetricsApi {
public:
    MetricsSender(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);

    void sendClientAuthorizedMetricsData(const std::string& date, const std::string& uuid,
                                         fundamentals::metrics::AuthorizationType type, presence::Presence presence);
    void sendClientBlurMetricsData(const std::string& date, const std::string& uuid,
                                   fundamentals::metrics::UserActionType action, std::int64_t sessionTime);
    // The blur of the closing client, with the short timeout.
    void sendClientClosedMetricsData(const std::string& date, const std::string& uuid, std::int64_t sessionTime);
    void sendClientFocusMetricsData(const std::string& date, const std::string& uuid,
                                    fundamentals::metrics::ClientFocusTriggerType trigger);
    void sendClientLaunchMetricsData(const std::string& date, const std::string& uuid,
                                     fundamentals::metrics::ClientLaunchType type,
                                     const fundamentals::Optional<std::string>& campaign);
    void sendClientFirstRunMetricsData(const std::string& date, const std::string& uuid,
                                       const fundamentals::Optional<std::string>& campaign,
                                       const std::string& clientInstanceId,
                                       const preferences::InstallationSource& source);
    // A page's event: with authorization unless nobody is signed in and the type is exactly
    // "view_focused".
    void sendFrontendMetricsData(const std::string& date, const std::string& uuid, const std::string& type,
                                 const fundamentals::Optional<Poco::JSON::Object>& data);
    // TracedError "If success is false, reason has to exist." for a failure without a reason.
    void sendGameInstalledMetricsData(const std::string& date, const std::string& uuid,
                                      const fundamentals::GameReleaseKey& key, bool success,
                                      const fundamentals::Optional<std::string>& reason);
    void sendGameLaunchedMetricsData(const std::string& date, const std::string& uuid,
                                     const fundamentals::GameReleaseKey& key,
                                     const fundamentals::Optional<fundamentals::StreamingPlatform>& streaming);
    void sendPlatformConnectedMetricsData(const std::string& date, const std::string& uuid,
                                          const external_platforms_fundamentals::PluginId& pluginId);
    void sendCdnMetricsData(const std::string& date, const std::string& uuid, const Poco::JSON::Object& data);
    void sendExecutableFileLinkedMetricsData(const std::string& date, const std::string& uuid,
                                             const fundamentals::GameReleaseKey& key);
    // TracedError without "value" or without a text "key".
    void sendSettingsChangedMetricsData(const std::string& date, const std::string& uuid,
                                        const Poco::JSON::Object& settings);
    void sendUserPresenceChanged(const std::string& date, const std::string& uuid, presence::Presence presence);

private:
    void sendNative(fundamentals::metrics::MetricsEventType type, const std::string& date, const std::string& uuid,
                    bool authorize, const Poco::JSON::Object& data,
                    std::chrono::seconds timeout = metrics::timeouts::requestTimeout);
};

// The campaign object of a Base64 campaign text; empty without a text, or (after a Warning) for one
// that does not decode.
Poco::SharedPtr<Poco::JSON::Object> extractCampaignPayload(const fundamentals::Optional<std::string>& campaign);

}  // namespace tolvan::client_metrics::internals
