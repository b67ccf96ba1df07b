#pragma once

#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What the feature proxies share: the listener that reaches its proxy only while it exists, and
// the wrapping of a parser's logic errors into traced errors.
namespace tolvan::plugin_platform::internals {

// Hands the outcome of one call to the proxy's responseSuccess or responseError; once the proxy is
// gone the outcome is dropped.
template <typename Proxy>
class WeakProxyListener : public JsonRpcResponseListener {
public:
    explicit WeakProxyListener(const std::shared_ptr<Proxy>& proxy) : m_proxy(proxy) {}

    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        if (const auto proxy = m_proxy.lock()) {
            proxy->responseSuccess(result);
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object> data) override
    {
        if (const auto proxy = m_proxy.lock()) {
            proxy->responseError(code, internalType, message, data);
        }
    }

private:
    std::weak_ptr<Proxy> m_proxy;
};

// The parse's result; a std::logic_error inside becomes a TracedError with the text and the logic
// error as root, traced errors pass unchanged.
template <typename Parse>
auto wrappingLogicErrors(const std::string& text, Parse&& parse) -> decltype(parse())
{
    try {
        return parse();
    } catch (const error_handling::TracedError&) {
        throw;
    } catch (const std::logic_error& error) {
        throw error_handling::TracedError(text, error);
    }
}

// The array member, or null when it is absent or no array.
inline Poco::JSON::Array::Ptr arrayMember(const Poco::JSON::Object::Ptr& object, const std::string& name)
{
    if (object.isNull() || !object->has(name) || !object->isArray(name)) {
        return {};
    }
    return object->getArray(name);
}

// The object member, or null when it is absent or no object.
inline Poco::JSON::Object::Ptr objectMember(const Poco::JSON::Object::Ptr& object, const std::string& name)
{
    if (object.isNull() || !object->has(name) || !object->isObject(name)) {
        return {};
    }
    return object->getObject(name);
}

// The plug-in's internal type and message of an error answer, both present.
using PluginErrorTexts = std::pair<fundamentals::Optional<std::string>, fundamentals::Optional<std::string>>;
inline PluginErrorTexts pluginErrorTexts(const JsonRpcErrorInternalType& internalType,
                                         const JsonRpcErrorMessage& message)
{
    return {internalType.str(), message.str()};
}

}  // namespace tolvan::plugin_platform::internals

namespace tolvan::plugin_platform::internals {

// Runs a notification handler; a TracedError in it is logged as "Failed to parse <name>
// notification, error: <text>" and the notification dropped. Other errors leave for the
// dispatcher's own line.
void guardNotification(const std::string& notification, const std::function<void()>& handle);

// {"game_ids": [the platform product ids, in order]}.
Poco::JSON::Object::Ptr gameIdsParams(const std::vector<fundamentals::GameReleaseKey>& games);

// The per-game failure of a batch import: the game, the code and the plug-in's two texts.
struct GameImportFailure {
    fundamentals::GameReleaseKey game;
    int code = 0;
    fundamentals::Optional<std::string> internalType;
    fundamentals::Optional<std::string> message;
};
GameImportFailure parseGameImportFailure(const Poco::JSON::Object::Ptr& params,
                                         const fundamentals::SupportedPlatform& platform);

// The outcome of a batch's start request on the proxy's start signals: any result is a success,
// an error carries the start table's reason and the plug-in's texts.
template <typename Proxy, typename Reason>
class StartBatchImportListener : public JsonRpcResponseListener {
public:
    using Success = void (Proxy::*)();
    using Failure = void (Proxy::*)(const Reason&, const external_platforms_fundamentals::PluginErrorText&,
                                    const external_platforms_fundamentals::PluginErrorText&);

    StartBatchImportListener(const std::shared_ptr<Proxy>& proxy, Success success, Failure failure,
                             Reason (*reason)(long long))
        : m_proxy(proxy), m_success(success), m_failure(failure), m_reason(reason)
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            ((*proxy).*m_success)();
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            const auto [type, text] = pluginErrorTexts(internalType, message);
            ((*proxy).*m_failure)(m_reason(code), type, text);
        }
    }

private:
    std::weak_ptr<Proxy> m_proxy;
    Success m_success;
    Failure m_failure;
    Reason (*m_reason)(long long);
};

// The start of a batch import: {"game_ids": [...]}, 10000 ms.
template <typename Proxy, typename Reason>
void startBatchImport(JsonRpcDispatcher& dispatcher, const std::string& method,
                      const std::vector<fundamentals::GameReleaseKey>& games, const std::shared_ptr<Proxy>& proxy,
                      typename StartBatchImportListener<Proxy, Reason>::Success success,
                      typename StartBatchImportListener<Proxy, Reason>::Failure failure, Reason (*reason)(long long))
{
    dispatcher.callMethod(method, gameIdsParams(games),
                          std::make_shared<StartBatchImportListener<Proxy, Reason>>(proxy, success, failure, reason),
                          std::chrono::milliseconds(10000), false);
}

}  // namespace tolvan::plugin_platform::internals
