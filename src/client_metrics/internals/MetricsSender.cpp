/*
 * Turns one reported happening into the JSON of a usage event and hands it to the MetricsApi base,
 * which posts it. Events that need only a type and their data go through sendNative; the launch
 * and first-run events call sendNativeMetrics themselves because they also carry a campaign, and
 * page events, finished downloads and settings changes go through sendFrontendMetrics. Each
 * operation also settles whether its request is authorized: fixed for some kinds, dependent on
 * canAuthorizeRequests() for others. Input that cannot make a valid event throws before anything
 * is posted, while an unreadable campaign costs the event only its campaign. The class keeps no
 * state of its own between calls.
 */
#include "client_metrics/internals/MetricsSender.h"

#include "client_metrics/internals/SettingsTranslation.h"
#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Constants.h"
#include "preferences/InstallationSource.h"
#include "service_library/Logger.h"
#include "website_data/CampaignParameters.h"
#include "json/FieldHelpers.h"
#include "json/JsonSerializer.h"

#include <fmt/format.h>

namespace tolvan::client_metrics::internals {

using fundamentals::metrics::MetricsEventType;

namespace {

// The only page event a signed-out user may send.
const std::string metricsSenderViewFocused = "view_focused";

// Gives the text of an enumeration value through the "n" form of its formatter, so E needs a
// formatter that understands "n". Event names and the enumeration values inside the data both come
// from here, which keeps their spelling consistent.
template <typename E>
std::string metricsSenderName(const E& value)
{
    return fmt::format("{:n}", value);
}

// The common base of the game events. It is returned by value, so a caller can add its own fields,
// as the installed and launched events do, without touching another event.
Poco::JSON::Object metricsSenderReleaseData(const fundamentals::GameReleaseKey& key)
{
    Poco::JSON::Object data;
    data.set("platform", key.platform().str());
    data.set("release_key", key.str());
    return data;
}

}  // namespace

MetricsSender::MetricsSender(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender)
    : MetricsApi(abort, sender, fundamentals::constants::environment::tolvanClientClientId())
{
}

// The shared path for events without extra headers, meta data or a campaign: those three arguments
// are passed on empty. Without an explicit timeout the default of the declaration applies; only
// the closing event passes another.
void MetricsSender::sendNative(MetricsEventType type, const std::string& date, const std::string& uuid, bool authorize,
                               const Poco::JSON::Object& data, std::chrono::seconds timeout)
{
    sendNativeMetrics(authorize, timeout, metrics::createPayload(metricsSenderName(type), date, uuid),
                      fundamentals::nullOpt, data, fundamentals::nullOpt, nullptr);
}

// Authorization is demanded outright here, without asking canAuthorizeRequests() first, so a
// refusal surfaces as an exception instead of an event sent without it.
void MetricsSender::sendClientAuthorizedMetricsData(const std::string& date, const std::string& uuid,
                                                    fundamentals::metrics::AuthorizationType type,
                                                    presence::Presence presence)
{
    Poco::JSON::Object data;
    data.set("type_of_authorization", metricsSenderName(type));
    data.set("user_presence", metricsSenderName(presence));
    sendNative(MetricsEventType::ClientAuthorized, date, uuid, true, data);
}

void MetricsSender::sendClientBlurMetricsData(const std::string& date, const std::string& uuid,
                                              fundamentals::metrics::UserActionType action, std::int64_t sessionTime)
{
    Poco::JSON::Object data;
    data.set("blur_type", metricsSenderName(action));
    // The session time travels as text, so 90 is sent as "90" and not as a JSON number; the
    // closing event does the same.
    data.set("session_time", std::to_string(sessionTime));
    sendNative(MetricsEventType::ClientBlurred, date, uuid, canAuthorizeRequests(), data);
}

// Reported under the same event type as an ordinary blur and told apart by its blur type alone.
// The shutdown timeout bounds the request, because the manager announces its shutdown only after
// this event has ended.
void MetricsSender::sendClientClosedMetricsData(const std::string& date, const std::string& uuid,
                                                std::int64_t sessionTime)
{
    Poco::JSON::Object data;
    data.set("blur_type", metricsSenderName(fundamentals::metrics::UserActionType::AppClosed));
    data.set("session_time", std::to_string(sessionTime));
    sendNative(MetricsEventType::ClientBlurred, date, uuid, canAuthorizeRequests(), data,
               metrics::timeouts::shutdownTimeout);
}

void MetricsSender::sendClientFocusMetricsData(const std::string& date, const std::string& uuid,
                                               fundamentals::metrics::ClientFocusTriggerType trigger)
{
    Poco::JSON::Object data;
    data.set("focus_trigger", metricsSenderName(trigger));
    sendNative(MetricsEventType::ClientFocused, date, uuid, canAuthorizeRequests(), data);
}

// Sent without authorization whether or not somebody is signed in. It bypasses sendNative because
// that path always passes an empty campaign.
void MetricsSender::sendClientLaunchMetricsData(const std::string& date, const std::string& uuid,
                                                fundamentals::metrics::ClientLaunchType type,
                                                const fundamentals::Optional<std::string>& campaign)
{
    Poco::JSON::Object data;
    data.set("launch_type", metricsSenderName(type));
    sendNativeMetrics(false, metrics::timeouts::requestTimeout,
                      metrics::createPayload(metricsSenderName(MetricsEventType::ClientLaunched), date, uuid),
                      fundamentals::nullOpt, data, fundamentals::nullOpt, extractCampaignPayload(campaign));
}

void MetricsSender::sendClientFirstRunMetricsData(const std::string& date, const std::string& uuid,
                                                  const fundamentals::Optional<std::string>& campaign,
                                                  const std::string& clientInstanceId,
                                                  const preferences::InstallationSource& source)
{
    // The instance id is put in the headers of this one request, while the installation source
    // goes into the meta data; the event has no data object at all.
    const metrics::Headers headers{{std::string(metrics::constants::header_names::instance), clientInstanceId}};
    const metrics::Meta meta{{"installation_source", source.str()}};
    sendNativeMetrics(false, metrics::timeouts::requestTimeout,
                      metrics::createPayload(metricsSenderName(MetricsEventType::ClientZeroSetupCompleted), date, uuid),
                      headers, fundamentals::nullOpt, meta, extractCampaignPayload(campaign));
}

void MetricsSender::sendFrontendMetricsData(const std::string& date, const std::string& uuid, const std::string& type,
                                            const fundamentals::Optional<Poco::JSON::Object>& data)
{
    // Signed out, "view_focused" gives false || false and goes out without authorization; signed
    // out, any other type gives false || true, so authorization is still demanded. Signed in, the
    // type makes no difference.
    const bool authorize = canAuthorizeRequests() || type != metricsSenderViewFocused;
    sendFrontendMetrics(authorize, type, date, uuid, data);
}

void MetricsSender::sendGameInstalledMetricsData(const std::string& date, const std::string& uuid,
                                                 const fundamentals::GameReleaseKey& key, bool success,
                                                 const fundamentals::Optional<std::string>& reason)
{
    // The order matters: the reason is read only once it is known to exist. A failure with the
    // reason "" is refused just like one with none.
    if (!success && (!reason.hasValue() || reason->empty())) {
        throw error_handling::TracedError("If success is false, reason has to exist.");
    }
    Poco::JSON::Object data = metricsSenderReleaseData(key);
    // Sent as the text "true" or "false", not as a JSON boolean.
    data.set("success", success ? "true" : "false");
    // Depends on the reason alone, so a success that comes with a reason reports it too; without
    // one the field is left out instead of being sent as null.
    if (reason.hasValue()) {
        data.set("fail_reason", *reason);
    }
    sendNative(MetricsEventType::GameInstalled, date, uuid, true, data);
}

void MetricsSender::sendGameLaunchedMetricsData(
    const std::string& date, const std::string& uuid, const fundamentals::GameReleaseKey& key,
    const fundamentals::Optional<fundamentals::StreamingPlatform>& streaming)
{
    Poco::JSON::Object data = metricsSenderReleaseData(key);
    // The field exists only for a streamed launch; its absence is what marks a launch without a
    // streaming platform.
    if (streaming.hasValue()) {
        data.set("cloud_streaming", metricsSenderName(*streaming));
    }
    sendNative(MetricsEventType::GameLaunched, date, uuid, true, data);
}

void MetricsSender::sendPlatformConnectedMetricsData(const std::string& date, const std::string& uuid,
                                                     const external_platforms_fundamentals::PluginId& pluginId)
{
    Poco::JSON::Object data;
    data.set("platform", pluginId.platform().str());
    data.set("plugin_id", pluginId.id());
    sendNative(MetricsEventType::PlatformConnected, date, uuid, true, data);
}

// The data is passed on as it came, with no check or change here; the caller answers for its
// fields.
void MetricsSender::sendCdnMetricsData(const std::string& date, const std::string& uuid, const Poco::JSON::Object& data)
{
    sendFrontendMetrics(true, metricsSenderName(MetricsEventType::ProductDownloadFinished), date, uuid, data);
}

void MetricsSender::sendExecutableFileLinkedMetricsData(const std::string& date, const std::string& uuid,
                                                        const fundamentals::GameReleaseKey& key)
{
    sendNative(MetricsEventType::ExecutableFileLinked, date, uuid, true, metricsSenderReleaseData(key));
}

void MetricsSender::sendSettingsChangedMetricsData(const std::string& date, const std::string& uuid,
                                                   const Poco::JSON::Object& settings)
{
    // Tests only that the field is present, so a "value" of null passes here and is left to the
    // translation of the particular setting.
    if (!settings.has("value")) {
        throw error_handling::TracedError("Settings changed JSON doesn't have 'value' field.");
    }
    const auto key = json::extractField<std::string, error_handling::TracedError>("extracting key from settings JSON",
                                                                                  settings, "key");
    Poco::JSON::Object data;
    // The translation runs before the post, so a setting without a translation, or a per-platform
    // setting without a change, throws here and no event leaves.
    data.set("customized_settings", translateSettings(key, settings));
    sendFrontendMetrics(true, metricsSenderName(MetricsEventType::SettingsChanged), date, uuid, data);
}

void MetricsSender::sendUserPresenceChanged(const std::string& date, const std::string& uuid,
                                            presence::Presence presence)
{
    Poco::JSON::Object data;
    data.set("user_presence", metricsSenderName(presence));
    sendNative(MetricsEventType::UserPresenceChanged, date, uuid, true, data);
}

// Catches the standard exceptions of decoding and parsing itself, so that a bad campaign does not
// stop the launch or first-run event it belongs to. Callers must accept a null result, which means
// "no campaign".
Poco::SharedPtr<Poco::JSON::Object> extractCampaignPayload(const fundamentals::Optional<std::string>& campaign)
{
    if (!campaign.hasValue()) {
        return nullptr;
    }
    try {
        const std::string text = website_data::extractCampaign(*campaign);
        Poco::JSON::Object::Ptr object;
        // Both tests are needed: the read has to succeed and also has to yield an object. If
        // either fails, the result is null without the Warning below, which is written only for an
        // exception.
        if (json::JsonSerializer::readFromBuffer(object, text) && !object.isNull()) {
            // A new object whose ownership passes to the returned pointer; the parsed one goes
            // away with this block.
            return new Poco::JSON::Object(*object);
        }
        return nullptr;
    } catch (const std::exception& error) {
        service_library::Logger::Warning("Failed to decode campaign: {}. Error {}.", *campaign, error.what());
        return nullptr;
    }
}

}  // namespace tolvan::client_metrics::internals
