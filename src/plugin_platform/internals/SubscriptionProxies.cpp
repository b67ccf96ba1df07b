#include "plugin_platform/internals/SubscriptionProxies.h"

#include "plugin_platform/internals/FromJsonArray.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <chrono>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason;
using external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason;
using external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason;
using external_platforms_fundamentals::Subscription;
using external_platforms_fundamentals::SubscriptionDiscovery;
using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionName;
using service_library::Logger;

constexpr std::chrono::milliseconds subscriptionImportTimeout(120000);

template <typename TimePoint>
fundamentals::Optional<TimePoint> optionalSeconds(const Poco::JSON::Object& object, const std::string& field,
                                                  std::string_view context)
{
    const auto seconds = json::extractOptionalField<std::uint64_t, TracedError>(context, object, field);
    if (!seconds.hasValue()) {
        return fundamentals::nullOpt;
    }
    return TimePoint(std::chrono::seconds(static_cast<long long>(*seconds)));
}

SubscriptionDiscovery subscriptionDiscoveryOf(const fundamentals::Optional<std::uint32_t>& bits)
{
    constexpr std::uint32_t all = 3;
    if (!bits.hasValue()) {
        return static_cast<SubscriptionDiscovery>(all);
    }
    if (*bits >= 4) {
        Logger::Warning("Unsupported subscription discovery bits: {:b}. Ignoring anything above.", *bits & ~all);
    }
    const std::uint32_t known = *bits & all;
    if (known == 0) {
        Logger::Warning("Subscription discovery explicitly set to 0. Resetting to All.");
        return static_cast<SubscriptionDiscovery>(all);
    }
    return static_cast<SubscriptionDiscovery>(known);
}

SubscriptionName subscriptionNameOf(const Poco::JSON::Object& params)
{
    return SubscriptionName(
        json::extractField<std::string, TracedError>("Subscription Name", params, "subscription_name"));
}

}  // namespace

Subscription parseSubscription(const Poco::JSON::Object::Ptr& subscription)
{
    return wrappingLogicErrors("error parsing Subscription", [&] {
        Subscription parsed;
        parsed.name = subscriptionNameOf(*subscription);
        parsed.isOwned = json::extractOptionalField<bool, TracedError>("Is Owned", *subscription, "owned");
        parsed.endTime = optionalSeconds<Subscription::TimePoint>(*subscription, "end_time", "End time");
        parsed.subscriptionDiscovery = subscriptionDiscoveryOf(json::extractOptionalField<std::uint32_t, TracedError>(
            "Subscription Discovery", *subscription, "subscription_discovery"));
        return parsed;
    });
}

std::vector<Subscription> parseSubscriptions(const Poco::JSON::Array::Ptr& subscriptions)
{
    return wrappingLogicErrors("error parsing Subscriptions",
                               [&] { return fromJsonArray<Subscription>(subscriptions, &parseSubscription); });
}

SubscriptionGame parseSubscriptionGame(const Poco::JSON::Object::Ptr& game,
                                       const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing SubscriptionGame", [&] {
        fundamentals::GameReleaseKey key(platform,
                                         json::extractField<std::string, TracedError>("Game id", *game, "game_id"));
        auto title = json::extractOptionalField<std::string, TracedError>("Game title", *game, "game_title");
        auto start = optionalSeconds<SubscriptionGame::TimePoint>(*game, "start_time", "Start time");
        auto end = optionalSeconds<SubscriptionGame::TimePoint>(*game, "end_time", "End time");
        return SubscriptionGame(std::move(key), std::move(title), start, end);
    });
}

std::vector<SubscriptionGame> parseSubscriptionGames(const Poco::JSON::Array::Ptr& games,
                                                     const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing list of SubscriptionGames", [&] {
        return fromJsonArray<SubscriptionGame>(
            games, [&](const Poco::JSON::Object::Ptr& game) { return parseSubscriptionGame(game, platform); });
    });
}

PlatformSubscriptionsImportErrorReason subscriptionsImportReason(long long code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
        return PlatformSubscriptionsImportErrorReason::Backend;
    case 5:
        return PlatformSubscriptionsImportErrorReason::BackendTooManyRequests;
    case 6:
        return PlatformSubscriptionsImportErrorReason::BackendUnknownResponse;
    case 101:
        return PlatformSubscriptionsImportErrorReason::Network;
    case JsonRpcDispatcher::timeoutCode:
        return PlatformSubscriptionsImportErrorReason::Timeout;
    case JsonRpcDispatcher::abortedCode:
        return PlatformSubscriptionsImportErrorReason::Aborted;
    default:
        return PlatformSubscriptionsImportErrorReason::Unknown;
    }
}

PlatformStartSubscriptionGamesImportErrorReason startSubscriptionGamesImportReason(long long code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
        return PlatformStartSubscriptionGamesImportErrorReason::BackendError;
    case 5:
        return PlatformStartSubscriptionGamesImportErrorReason::BackendTooManyRequests;
    case 6:
        return PlatformStartSubscriptionGamesImportErrorReason::BackendUnknownResponse;
    case 101:
        return PlatformStartSubscriptionGamesImportErrorReason::NetworkError;
    case 600:
        return PlatformStartSubscriptionGamesImportErrorReason::ImportInProgress;
    case JsonRpcDispatcher::timeoutCode:
        return PlatformStartSubscriptionGamesImportErrorReason::Timeout;
    case JsonRpcDispatcher::abortedCode:
        return PlatformStartSubscriptionGamesImportErrorReason::Aborted;
    default:
        return PlatformStartSubscriptionGamesImportErrorReason::UnknownError;
    }
}

PlatformSubscriptionGamesImportErrorReason subscriptionGamesImportReason(long long code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
        return PlatformSubscriptionGamesImportErrorReason::Backend;
    case 5:
        return PlatformSubscriptionGamesImportErrorReason::BackendTooManyRequests;
    case 6:
        return PlatformSubscriptionGamesImportErrorReason::BackendUnknownResponse;
    case 101:
        return PlatformSubscriptionGamesImportErrorReason::Network;
    default:
        return PlatformSubscriptionGamesImportErrorReason::Unknown;
    }
}

void PluginSubscriptionsProxy::importSubscriptions()
{
    m_dispatcher.callMethod("import_subscriptions", {},
                            std::make_shared<ImportSubscriptionsListener>(shared_from_this()),
                            subscriptionImportTimeout, false);
}

void PluginSubscriptionsProxy::responseSuccess(const Poco::JSON::Object::Ptr& result)
{
    const auto subscriptions = arrayMember(result, "subscriptions");
    if (subscriptions.isNull()) {
        Logger::Warning("Unexpected type of field {}. Ignoring notification.", "subscriptions");
        emit importFailure(PlatformSubscriptionsImportErrorReason::Unknown, {}, {});
        return;
    }
    std::vector<Subscription> parsed;
    try {
        parsed = parseSubscriptions(subscriptions);
    } catch (const TracedError& error) {
        Logger::Error("Parse subscriptions error: {}", error.what());
        emit importFailure(PlatformSubscriptionsImportErrorReason::Unknown, {}, {});
        return;
    }
    emit importSuccess(parsed);
}

void PluginSubscriptionsProxy::responseError(long long code, const JsonRpcErrorInternalType& internalType,
                                             const JsonRpcErrorMessage& message, const Poco::JSON::Object::Ptr&)
{
    const auto [type, text] = pluginErrorTexts(internalType, message);
    emit importFailure(subscriptionsImportReason(code), type, text);
}

PluginSubscriptionGamesProxy::PluginSubscriptionGamesProxy(JsonRpcDispatcher& dispatcher,
                                                           const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        "subscription_games_import_success", [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification("subscription_games_import_success", [&] {
                const SubscriptionName name = subscriptionNameOf(*params);
                const auto games = parseSubscriptionGames(
                    json::extractArray<TracedError>("Subscription games", *params, "subscription_games"), m_platform);
                Logger::Info("Successfully imported {} games for subscription {}", games.size(), name);
                emit importSuccess(name, games);
            });
        });
    m_dispatcher.registerOnNotificationCallback(
        "subscription_games_import_failure", [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification("subscription_games_import_failure", [&] {
                const SubscriptionName name = subscriptionNameOf(*params);
                const auto error = json::extractObject<TracedError>("Error", *params, "error");
                const auto code = json::extractField<std::uint32_t, TracedError>("Error code", *error, "code");
                auto message =
                    json::extractOptionalField<std::string, TracedError>("Plugin error message", *error, "message");
                auto type = json::extractOptionalField<std::string, TracedError>("Plugin error internal type", *error,
                                                                                 "internal_type");
                Logger::Info("Failed to import games for subscription {}", name);
                emit importFailure(name, subscriptionGamesImportReason(code), type, message);
            });
        });
    m_dispatcher.registerOnNotificationCallback(
        "subscription_games_partial_import_finished", [this](const Poco::JSON::Object::Ptr& params) {
            guardNotification("subscription_games_partial_import_finished", [&] {
                const SubscriptionName name = subscriptionNameOf(*params);
                Logger::Info("All games for subscription {} received from plugin.", name);
                emit importSubscriptionFinished(name);
            });
        });
    m_dispatcher.registerOnNotificationCallback("subscription_games_import_finished",
                                                [this](const Poco::JSON::Object::Ptr&) {
                                                    Logger::Info("All subscription games received from plugin.");
                                                    emit importFinished();
                                                });
}

void PluginSubscriptionGamesProxy::importSubscriptionGames(const std::vector<SubscriptionName>& names)
{
    std::vector<std::string> texts;
    texts.reserve(names.size());
    for (const SubscriptionName& name : names) {
        texts.push_back(name.str());
    }
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    json::setStringArray(*params, "subscription_names", texts);
    m_dispatcher.callMethod("start_subscription_games_import", params,
                            std::make_shared<StartSubscriptionGamesImportListener>(shared_from_this()),
                            subscriptionImportTimeout, false);
}

void StartSubscriptionGamesImportListener::responseSuccess(Poco::SharedPtr<Poco::JSON::Object>)
{
    if (const auto proxy = m_proxy.lock()) {
        emit proxy->startImportSuccess();
    }
}

void StartSubscriptionGamesImportListener::responseError(long long code, const JsonRpcErrorInternalType& internalType,
                                                         const JsonRpcErrorMessage& message,
                                                         Poco::SharedPtr<Poco::JSON::Object>)
{
    if (const auto proxy = m_proxy.lock()) {
        const auto [type, text] = pluginErrorTexts(internalType, message);
        emit proxy->startImportFailure(startSubscriptionGamesImportReason(code), type, text);
    }
}

}  // namespace tolvan::plugin_platform::internals
