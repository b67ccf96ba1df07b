#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/ProxySupport.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <memory>
#include <vector>

// The feature objects of a plug-in platform for subscriptions: the user's subscriptions, and the
// games each offers, which arrive in notifications after a start request. On the thread of the
// plug-in's dispatcher.
namespace tolvan::plugin_platform::internals {

external_platforms_fundamentals::Subscription parseSubscription(const Poco::JSON::Object::Ptr& subscription);
std::vector<external_platforms_fundamentals::Subscription>
parseSubscriptions(const Poco::JSON::Array::Ptr& subscriptions);
external_platforms_fundamentals::SubscriptionGame
parseSubscriptionGame(const Poco::JSON::Object::Ptr& game, const fundamentals::SupportedPlatform& platform);
std::vector<external_platforms_fundamentals::SubscriptionGame>
parseSubscriptionGames(const Poco::JSON::Array::Ptr& games, const fundamentals::SupportedPlatform& platform);

external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason subscriptionsImportReason(long long code);
external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason
startSubscriptionGamesImportReason(long long code);
external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason
subscriptionGamesImportReason(long long code);

class PluginSubscriptionsProxy : public external_platforms_fundamentals::SubscriptionsImporter,
                                 public std::enable_shared_from_this<PluginSubscriptionsProxy> {
public:
    explicit PluginSubscriptionsProxy(JsonRpcDispatcher& dispatcher) : m_dispatcher(dispatcher) {}

    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void importSubscriptions() override;

    // An answer without a usable list ends in importFailure(unknown) after its log line.
    void responseSuccess(const Poco::JSON::Object::Ptr& result);
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       const Poco::JSON::Object::Ptr& data);

private:
    JsonRpcDispatcher& m_dispatcher;
};

class PluginSubscriptionGamesProxy : public external_platforms_fundamentals::SubscriptionGamesImporter,
                                     public std::enable_shared_from_this<PluginSubscriptionGamesProxy> {
public:
    PluginSubscriptionGamesProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);

    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void importSubscriptionGames(const std::vector<external_platforms_fundamentals::SubscriptionName>& names) override;

private:
    JsonRpcDispatcher& m_dispatcher;
    const fundamentals::SupportedPlatform& m_platform;
};

using ImportSubscriptionsListener = WeakProxyListener<PluginSubscriptionsProxy>;

// The outcome of the start request on the proxy's start signals.
class StartSubscriptionGamesImportListener : public JsonRpcResponseListener {
public:
    explicit StartSubscriptionGamesImportListener(const std::shared_ptr<PluginSubscriptionGamesProxy>& proxy)
        : m_proxy(proxy)
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override;
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object> data) override;

private:
    std::weak_ptr<PluginSubscriptionGamesProxy> m_proxy;
};

}  // namespace tolvan::plugin_platform::internals
