#pragma once

#include "external_platforms_fundamentals/ExternalUserId.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "sql_fundamentals/Entity.h"

#include <chrono>
#include <string>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::external_platforms {

// One linked account of the signed-in user on another platform, as the backend lists it, and its
// row of table ExternalAccounts (one per user and platform). The auth data (the other platform's
// tokens) lives in memory only: no column, payload, log line or error text holds it. A plain value,
// copied between threads.
class ExternalAccount : public sql_fundamentals::Entity {
public:
    // Opaque text of the backend handed to the platform's plug-in at login.
    class AuthData {
    public:
        explicit AuthData(std::string value) : m_value(std::move(value)) {}
        const std::string& value() const { return m_value; }
        friend bool operator==(const AuthData&, const AuthData&) = default;

    private:
        std::string m_value;
    };

    // Whether the backend trusts the platform account.
    class TrustedAccount {
    public:
        explicit TrustedAccount(bool trusted = false) : m_trusted(trusted) {}
        bool value() const { return m_trusted; }

    private:
        bool m_trusted;
    };

    using LoginDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    // Each throws TracedError "Illegal user id to cache for an external account." for user 0, then
    // "Illegal platform ({}) to cache for an external account." for no valid other platform.
    ExternalAccount(unsigned long long userId, external_platforms_fundamentals::ExternalUserId externalUserId,
                    LoginDate loginDate, fundamentals::Optional<std::string> userName,
                    fundamentals::Optional<AuthData> authData, TrustedAccount trusted);
    // Keys of a row: no login date, name or auth data, not trusted.
    ExternalAccount(unsigned long long userId, external_platforms_fundamentals::ExternalUserId externalUserId);
    ExternalAccount(unsigned long long userId, const fundamentals::SupportedPlatform& platform);
    ExternalAccount(const ExternalAccount&) = default;
    ExternalAccount(ExternalAccount&&) = default;
    ExternalAccount& operator=(const ExternalAccount&) = default;
    ExternalAccount& operator=(ExternalAccount&&) = default;
    ~ExternalAccount() override;

    // One account of the backend's list; the JSON layer's errors for missing or mistyped members,
    // with "auth_data" masked in the quoted object.
    static ExternalAccount fromBackendResponse(unsigned long long userId, const Poco::JSON::Object& object);
    // Compact JSON of "external_user_id", "login_date", "payload" {} and "username".
    static std::string toBackendPayload(const ExternalAccount& account);

    unsigned long long userId() const { return m_userId; }
    const external_platforms_fundamentals::ExternalUserId& externalUserId() const { return m_externalUserId; }
    const fundamentals::Optional<std::string>& userName() const { return m_userName; }
    const fundamentals::Optional<AuthData>& authData() const { return m_authData; }
    bool isTrusted() const { return m_trusted.value(); }
    LoginDate loginDate() const { return m_loginDate; }

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Throws GeneralDatabaseError unless exactly one row went.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

    // Auth data and trust are not compared.
    friend bool operator==(const ExternalAccount& left, const ExternalAccount& right);

private:
    unsigned long long m_userId;
    external_platforms_fundamentals::ExternalUserId m_externalUserId;
    LoginDate m_loginDate;
    fundamentals::Optional<std::string> m_userName;
    fundamentals::Optional<AuthData> m_authData;
    TrustedAccount m_trusted;
};

// Every stored account of the user, without auth data and not trusted, in the database's order.
std::vector<ExternalAccount> allExternalAccounts(unsigned long long userId, sql_fundamentals::DatabaseSession& session);

namespace internals {

// Makes the user's stored accounts those of the list, inside the caller's session: platforms no
// longer listed are deleted, every listed account stored in order. Errors pass through.
void updateExternalAccounts(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                            const std::vector<ExternalAccount>& accounts);
// The accounts' platforms, one per account, sorted by name.
std::vector<fundamentals::SupportedPlatform> extractAndSortPlatforms(const std::vector<ExternalAccount>& accounts);

}  // namespace internals

}  // namespace tolvan::external_platforms
