#pragma once

#include "external_platforms_fundamentals/ExternalPlatformStorage.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::external_platforms_fundamentals {

// Where a platform keeps the credentials of its own logins.
class AuthenticationCache {
public:
    virtual ~AuthenticationCache() = default;
    virtual bool HasStoredCredentials() const = 0;
    virtual void Clear() = 0;
    virtual void StoreCredentials(const std::string& credentials) = 0;
    virtual std::string GetStoredCredentials() const = 0;
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::plugin_platform::internals {

// The credentials of a plug-in's own logins: one text under "credentials" of its credential
// storage. Copies refer to the same storage.
class PluginAuthenticationCache : public external_platforms_fundamentals::AuthenticationCache {
public:
    explicit PluginAuthenticationCache(fundamentals::KeyValueStorage& storage) : m_storage(storage) {}

    bool HasStoredCredentials() const override;
    void Clear() override;
    void StoreCredentials(const std::string& credentials) override;
    std::string GetStoredCredentials() const override;

private:
    external_platforms_fundamentals::ExternalPlatformStorage m_storage;
};

struct PassLoginCredentialsParams {
    std::string step;
    std::map<std::string, std::string> credentials;
    std::vector<http::Cookie> cookies;
    friend bool operator==(const PassLoginCredentialsParams&, const PassLoginCredentialsParams&) = default;
};

struct AuthenticationSuccessParams {
    struct LoginParams {
        std::string userId;
        fundamentals::Optional<std::string> userName;
        friend bool operator==(const LoginParams&, const LoginParams&) = default;
    };
    struct NextStepParams {
        std::string nextStep;
        std::map<std::string, std::string> authParams;
        std::vector<http::Cookie> cookies;
        std::unordered_multimap<std::string, std::string> js;
        friend bool operator==(const NextStepParams&, const NextStepParams&) = default;
    };

    fundamentals::Optional<LoginParams> loginParams;
    fundamentals::Optional<NextStepParams> nextStepParams;
    friend bool operator==(const AuthenticationSuccessParams&, const AuthenticationSuccessParams&) = default;
};

Poco::JSON::Object::Ptr
initAuthenticationParamsToJson(const fundamentals::Optional<std::map<std::string, std::string>>& credentials);
Poco::JSON::Object::Ptr passLoginCredentialsParamsToJson(const PassLoginCredentialsParams& params);
AuthenticationSuccessParams parseAuthenticationSuccessParams(const Poco::JSON::Object::Ptr& result);
Poco::JSON::Array::Ptr toJsonArray(const std::vector<http::Cookie>& cookies);
std::vector<http::Cookie> cookiesFromJsonArray(const Poco::JSON::Array::Ptr& cookies);
external_platforms_fundamentals::PlatformLoginErrorReason loginErrorReason(long long code);

// The login of another store's account through its plug-in, step by step, with the credentials
// kept either by the plug-in's own credential storage or by the caller. Credentials pass only in
// calls the dispatcher logs masked. On the thread of the plug-in's dispatcher.
class PluginAuthenticationProxy : public external_platforms_fundamentals::Authentication {
public:
    class AuthenticationMethodListener;

    PluginAuthenticationProxy(JsonRpcDispatcher& dispatcher, const PluginAuthenticationCache& cache,
                              fundamentals::SupportedPlatform platform);
    ~PluginAuthenticationProxy() override;

    bool isAuthenticated() const override { return m_authenticated; }
    bool isAuthenticationInProgress() const override { return m_authenticationInProgress; }
    bool hasPersistedCredentials() const override { return m_cache.HasStoredCredentials(); }
    fundamentals::Optional<external_platforms_fundamentals::ExternalUserId> userId() const override { return m_userId; }
    fundamentals::Optional<std::string> userName() const override { return m_userName; }
    // Throws TracedError "Has to be logged out to log in" or "Authentication is already in progress".
    void initAuthentication() override;
    void initAuthentication(const std::map<std::string, std::string>& credentials) override;
    void passLoginCredentials(const std::string& step, const std::map<std::string, std::string>& credentials,
                              const http::Cookies& cookies) override;
    void clearPersistedCredentials() override;
    void markUnauthenticated() override;
    void loginCredentialsRefreshSuccess(const std::map<std::string, std::string>& credentials) override;
    void loginCredentialsRefreshFailure(
        external_platforms_fundamentals::PlatformLoginCredentialsRefreshErrorReason reason) override;

private:
    void startLogin(const Poco::JSON::Object::Ptr& params);
    void succeed(const Poco::JSON::Object::Ptr& result, AuthenticationMethodListener& listener);
    void fail(external_platforms_fundamentals::PlatformLoginErrorReason reason, const std::string& step);
    void onStoreCredentials(const Poco::JSON::Object::Ptr& params);
    void onRefreshCredentials(const Poco::JSON::Object::Ptr& params,
                              const std::shared_ptr<JsonRpcResponseListener>& responder);

    JsonRpcDispatcher& m_dispatcher;
    PluginAuthenticationCache m_cache;
    fundamentals::SupportedPlatform m_platform;
    fundamentals::Optional<external_platforms_fundamentals::ExternalUserId> m_userId;
    fundamentals::Optional<std::string> m_userName;
    bool m_authenticated = false;
    bool m_authenticationInProgress = false;
    std::set<std::shared_ptr<AuthenticationMethodListener>> m_pendingCalls;
    std::vector<std::shared_ptr<JsonRpcResponseListener>> m_pendingRefreshRequests;
    std::map<std::string, std::string> m_currentCredentials;
    bool m_credentialsFromCaller = false;
};

}  // namespace tolvan::plugin_platform::internals
