#include "plugin_platform/internals/AuthenticationProxy.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/ToString.h"
#include "plugin_platform/internals/FromJsonArray.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/JsonSerializer.h"

#include <chrono>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason;
using external_platforms_fundamentals::PlatformLoginErrorReason;
using service_library::Logger;

const std::string credentialsKey = "credentials";
constexpr std::string_view defaultChannel = "Default";

Poco::JSON::Object::Ptr textObject(const std::map<std::string, std::string>& values)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object);
    for (const auto& [name, value] : values) {
        object->set(name, value);
    }
    return object;
}

Poco::JSON::Object::Ptr cookieToJson(const http::Cookie& cookie)
{
    Poco::JSON::Object::Ptr object(new Poco::JSON::Object);
    object->set("name", cookie.name);
    object->set("value", cookie.value);
    if (cookie.domain) {
        object->set("domain", *cookie.domain);
    }
    if (cookie.path) {
        object->set("path", *cookie.path);
    }
    return object;
}

http::Cookie cookieFromJson(const Poco::JSON::Object::Ptr& object)
{
    const auto optional = [&](const char* label, const char* key) -> std::optional<std::string> {
        const auto value = json::extractOptionalField<std::string, TracedError>(label, *object, key);
        return value.hasValue() ? std::optional<std::string>(*value) : std::nullopt;
    };
    return http::Cookie(json::extractField<std::string, TracedError>("Cookie name", *object, "name"),
                        json::extractField<std::string, TracedError>("Cookie value", *object, "value"),
                        optional("Cookie domain", "domain"), optional("Cookie path", "path"));
}

}  // namespace

bool PluginAuthenticationCache::HasStoredCredentials() const
{
    return m_storage.hasValue(credentialsKey);
}

void PluginAuthenticationCache::Clear()
{
    m_storage.clearAllValues();
}

void PluginAuthenticationCache::StoreCredentials(const std::string& credentials)
{
    m_storage.setValue(credentialsKey, credentials);
}

std::string PluginAuthenticationCache::GetStoredCredentials() const
{
    return m_storage.value(credentialsKey);
}

Poco::JSON::Array::Ptr toJsonArray(const std::vector<http::Cookie>& cookies)
{
    Poco::JSON::Array::Ptr array(new Poco::JSON::Array);
    for (const http::Cookie& cookie : cookies) {
        array->add(cookieToJson(cookie));
    }
    return array;
}

std::vector<http::Cookie> cookiesFromJsonArray(const Poco::JSON::Array::Ptr& cookies)
{
    return fromJsonArray<http::Cookie>(cookies, &cookieFromJson);
}

Poco::JSON::Object::Ptr
initAuthenticationParamsToJson(const fundamentals::Optional<std::map<std::string, std::string>>& credentials)
{
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    if (credentials.hasValue()) {
        params->set("stored_credentials", textObject(*credentials));
    }
    return params;
}

Poco::JSON::Object::Ptr passLoginCredentialsParamsToJson(const PassLoginCredentialsParams& params)
{
    Poco::JSON::Object::Ptr json(new Poco::JSON::Object);
    json->set("step", params.step);
    json->set("credentials", textObject(params.credentials));
    json->set("cookies", toJsonArray(params.cookies));
    return json;
}

AuthenticationSuccessParams parseAuthenticationSuccessParams(const Poco::JSON::Object::Ptr& result)
{
    AuthenticationSuccessParams parsed;
    if (!result->has("next_step")) {
        parsed.loginParams = AuthenticationSuccessParams::LoginParams{
            json::extractField<std::string, TracedError>("User id", *result, "user_id"),
            json::extractOptionalField<std::string, TracedError>("Failed to read userName", *result, "user_name")};
        return parsed;
    }
    AuthenticationSuccessParams::NextStepParams next;
    next.nextStep = json::extractField<std::string, TracedError>("Next step", *result, "next_step");
    next.authParams = json::extractJsonObjectAsMap<std::string, TracedError>(
        "Failed to extract params", *json::extractObject<TracedError>("Auth params", *result, "auth_params"));
    if (result->has("cookies") && !result->isNull("cookies")) {
        next.cookies = cookiesFromJsonArray(json::extractArray<TracedError>("Cookies", *result, "cookies"));
    }
    if (result->has("js") && !result->isNull("js")) {
        const auto scripts = json::extractObject<TracedError>("JavaScripts", *result, "js");
        for (const auto& [pattern, value] : *scripts) {
            for (const std::string& script :
                 json::extractArrayField<std::string, TracedError>("JavaScripts", *scripts, pattern)) {
                next.js.emplace(pattern, script);
            }
        }
    }
    parsed.nextStepParams = std::move(next);
    return parsed;
}

PlatformLoginErrorReason loginErrorReason(long long code)
{
    switch (code) {
    case 2:
        return PlatformLoginErrorReason::ServiceNotAvailable;
    case 3:
        return PlatformLoginErrorReason::ServiceTimeout;
    case 4:
    case 5:
    case 6:
        return PlatformLoginErrorReason::RemoteError;
    case 100:
        return PlatformLoginErrorReason::InvalidCredentials;
    case 101:
        return PlatformLoginErrorReason::NetworkError;
    case 103:
        return PlatformLoginErrorReason::ProtocolError;
    case 104:
        return PlatformLoginErrorReason::TemporaryBlocked;
    case 105:
        return PlatformLoginErrorReason::Banned;
    case 106:
        return PlatformLoginErrorReason::AccessDenied;
    case JsonRpcDispatcher::timeoutCode:
        return PlatformLoginErrorReason::Expired;
    case JsonRpcDispatcher::abortedCode:
        return PlatformLoginErrorReason::AbortedByUser;
    default:
        return PlatformLoginErrorReason::UnknownError;
    }
}

class PluginAuthenticationProxy::AuthenticationMethodListener
    : public JsonRpcResponseListener,
      public std::enable_shared_from_this<AuthenticationMethodListener> {
public:
    AuthenticationMethodListener(PluginAuthenticationProxy& proxy, std::string step)
        : m_proxy(proxy), m_step(std::move(step))
    {
    }

    void abort() { m_aborted = true; }
    const std::string& step() const { return m_step; }

    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        if (m_aborted) {
            return;
        }
        const auto self = shared_from_this();
        m_proxy.m_pendingCalls.erase(self);
        m_proxy.succeed(result, *this);
    }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (m_aborted) {
            return;
        }
        const auto self = shared_from_this();
        m_proxy.m_pendingCalls.erase(self);
        m_proxy.fail(loginErrorReason(code), m_step);
    }

private:
    PluginAuthenticationProxy& m_proxy;
    std::string m_step;
    bool m_aborted = false;
};

PluginAuthenticationProxy::PluginAuthenticationProxy(JsonRpcDispatcher& dispatcher,
                                                     const PluginAuthenticationCache& cache,
                                                     fundamentals::SupportedPlatform platform)
    : m_dispatcher(dispatcher), m_cache(cache), m_platform(std::move(platform))
{
    m_dispatcher.registerOnNotificationCallback(
        "store_credentials", [this](const Poco::JSON::Object::Ptr& params) { onStoreCredentials(params); });
    m_dispatcher.registerOnNotificationCallback("authentication_lost",
                                                [this](const Poco::JSON::Object::Ptr&) { markUnauthenticated(); });
    m_dispatcher.registerOnMethodCallCallback(
        "refresh_credentials",
        [this](const Poco::JSON::Object::Ptr& params, const std::shared_ptr<JsonRpcResponseListener>& responder) {
            onRefreshCredentials(params, responder);
        });
}

PluginAuthenticationProxy::~PluginAuthenticationProxy()
{
    // Answers still on their way find listeners that ignore them.
    for (const auto& listener : m_pendingCalls) {
        listener->abort();
    }
}

void PluginAuthenticationProxy::startLogin(const Poco::JSON::Object::Ptr& params)
{
    if (m_authenticated) {
        throw TracedError("Has to be logged out to log in");
    }
    if (m_authenticationInProgress) {
        throw TracedError("Authentication is already in progress");
    }
    m_authenticationInProgress = true;
    auto listener =
        std::make_shared<AuthenticationMethodListener>(*this, external_platforms_fundamentals::unknownLoginStep);
    m_pendingCalls.insert(listener);
    m_dispatcher.callMethod("init_authentication", params, listener, std::chrono::hours(24), true);
}

void PluginAuthenticationProxy::initAuthentication()
{
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    if (!m_authenticated && !m_authenticationInProgress && m_cache.HasStoredCredentials()) {
        Poco::JSON::Object::Ptr stored;
        if (json::JsonSerializer::readFromBuffer(stored, m_cache.GetStoredCredentials())) {
            params->set("stored_credentials", stored);
        }
    }
    startLogin(params);
    m_credentialsFromCaller = false;
}

void PluginAuthenticationProxy::initAuthentication(const std::map<std::string, std::string>& credentials)
{
    startLogin(initAuthenticationParamsToJson(credentials));
    m_currentCredentials = credentials;
    m_credentialsFromCaller = true;
}

void PluginAuthenticationProxy::passLoginCredentials(const std::string& step,
                                                     const std::map<std::string, std::string>& credentials,
                                                     const http::Cookies& cookies)
{
    auto listener = std::make_shared<AuthenticationMethodListener>(*this, step);
    m_pendingCalls.insert(listener);
    m_dispatcher.callMethod("pass_login_credentials", passLoginCredentialsParamsToJson({step, credentials, cookies}),
                            listener, std::chrono::milliseconds(60000), true);
}

void PluginAuthenticationProxy::succeed(const Poco::JSON::Object::Ptr& result, AuthenticationMethodListener& listener)
{
    AuthenticationSuccessParams parsed;
    try {
        if (result.isNull()) {
            throw TracedError("The login answer is no object");
        }
        parsed = parseAuthenticationSuccessParams(result);
    } catch (const std::exception&) {
        // The text of the error may hold what the plug-in sent: it is not logged. The login ends, so
        // that a new one can start.
        Logger::ChannelError(defaultChannel, "The login answer of the plug-in cannot be read");
        fail(PlatformLoginErrorReason::UnknownError, listener.step());
        return;
    }
    if (parsed.nextStepParams.hasValue()) {
        const auto& next = *parsed.nextStepParams;
        Logger::ChannelDebug(defaultChannel, "Calling loginStep: step={}", next.nextStep);
        emit loginStep(next.nextStep, next.authParams, next.cookies, next.js);
        return;
    }
    const auto& login = *parsed.loginParams;
    const external_platforms_fundamentals::ExternalUserId user(m_platform, login.userId);
    Logger::ChannelDebug(defaultChannel, "Calling loginSuccess: userId={}, userName={}", user,
                         login.userName.hasValue() ? *login.userName : std::string("unknown"));
    m_userId = user;
    m_userName = login.userName;
    m_authenticated = true;
    m_authenticationInProgress = false;
    onLogIn(login.userId);
    emit loginSuccess(user, m_userName);
}

void PluginAuthenticationProxy::fail(PlatformLoginErrorReason reason, const std::string& step)
{
    Logger::ChannelDebug(defaultChannel, "Calling loginError: reason={}, step={}",
                         fundamentals::string_algorithms::toString(reason), step);
    m_authenticated = false;
    m_authenticationInProgress = false;
    emit loginError(reason, step);
}

void PluginAuthenticationProxy::clearPersistedCredentials()
{
    if (m_cache.HasStoredCredentials()) {
        m_cache.Clear();
    }
}

void PluginAuthenticationProxy::markUnauthenticated()
{
    m_authenticated = false;
    onLogOut();
    emit loginLost();
}

void PluginAuthenticationProxy::onStoreCredentials(const Poco::JSON::Object::Ptr& params)
{
    if (m_credentialsFromCaller) {
        const auto credentials =
            json::extractJsonObjectAsMap<std::string, TracedError>("updated plugin credentials", *params);
        emit loginCredentialsRefreshed(credentials);
        return;
    }
    m_cache.StoreCredentials(fundamentals::string_algorithms::toString(*params));
    emit loginCredentialsStored();
}

void PluginAuthenticationProxy::onRefreshCredentials(const Poco::JSON::Object::Ptr& params,
                                                     const std::shared_ptr<JsonRpcResponseListener>& responder)
{
    const auto old = json::extractJsonObjectAsMap<std::string, TracedError>("old plugin credentials", *params);
    if (old == m_currentCredentials) {
        m_pendingRefreshRequests.push_back(responder);
        if (m_pendingRefreshRequests.size() == 1) {
            emit loginCredentialsRefreshRequired();
        }
        return;
    }
    responder->responseSuccess(textObject(m_currentCredentials));
}

void PluginAuthenticationProxy::loginCredentialsRefreshSuccess(const std::map<std::string, std::string>& credentials)
{
    const auto object = textObject(credentials);
    std::vector<std::shared_ptr<JsonRpcResponseListener>> waiting;
    waiting.swap(m_pendingRefreshRequests);
    for (const auto& responder : waiting) {
        responder->responseSuccess(object);
    }
    m_currentCredentials = credentials;
}

void PluginAuthenticationProxy::loginCredentialsRefreshFailure(PlatformLoginCredentialsRefreshErrorReason reason)
{
    long long code = 0;
    switch (reason) {
    case PlatformLoginCredentialsRefreshErrorReason::ServiceNotAvailable:
        code = 2;
        break;
    case PlatformLoginCredentialsRefreshErrorReason::ServiceTimeout:
        code = 3;
        break;
    case PlatformLoginCredentialsRefreshErrorReason::AccessDenied:
        code = 106;
        break;
    case PlatformLoginCredentialsRefreshErrorReason::NetworkError:
        code = 101;
        break;
    case PlatformLoginCredentialsRefreshErrorReason::UnknownError:
        code = 0;
        break;
    }
    std::vector<std::shared_ptr<JsonRpcResponseListener>> waiting;
    waiting.swap(m_pendingRefreshRequests);
    for (const auto& responder : waiting) {
        responder->responseError(code, JsonRpcErrorInternalType(), JsonRpcErrorMessage(), {});
    }
}

}  // namespace tolvan::plugin_platform::internals
