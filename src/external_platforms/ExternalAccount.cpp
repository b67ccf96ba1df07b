#include "external_platforms/ExternalAccount.h"

#include "error_handling/TracedError.h"
#include "product_storage/ExternalPlatformRows.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "json/FieldHelpers.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <utility>

namespace tolvan::external_platforms {

namespace {

using external_platforms_fundamentals::ExternalUserId;
using Poco::Data::Keywords::into;
using sql_fundamentals::DatabaseOperationResult;

const char* const retrieveExternalAccountSql = "\nSELECT\n\texternalUserId,\n\tSTRFTIME('%s', loggedInAt) AS "
                                               "loggedInAt,\n\tuserName\nFROM\n\tExternalAccounts\nWHERE\n\tuserId = "
                                               ":userId AND externalPlatform = :externalPlatform;\n\t\t";
const char* const externalAccountExistsSql = "\nSELECT\n\tCOUNT(userId)\nFROM\n\tExternalAccounts\nWHERE\n\tuserId = "
                                             ":userId AND externalPlatform = :externalPlatform;\n\t\t";
const char* const updateExternalAccountSql =
    "\nUPDATE ExternalAccounts\n\tSET\n\t\texternalUserId = :externalUserId,\n\t\tloggedInAt = DATETIME(:loggedInAt, "
    "'unixepoch'),\n\t\tuserName = :userName\n\tWHERE\n\t\tuserId = :userId AND externalPlatform = "
    ":externalPlatform;\nSELECT\n\tCHANGES();\n\t\t\t";
const char* const insertExternalAccountSql =
    "\nINSERT\n\tINTO ExternalAccounts(userId, externalUserId, externalPlatform, loggedInAt, userName)\n\tVALUES "
    "(\n\t\t:userId,\n\t\t:externalUserId,\n\t\t:externalPlatform,\n\t\tDATETIME(:loggedInAt, "
    "'unixepoch'),\n\t\t:userName\n\t);\nSELECT\n\tCHANGES();\n\t\t";
const char* const deleteExternalAccountSql = "\nDELETE\n\tFROM\n\t\tExternalAccounts\n\tWHERE\n\t\tuserId = :userId "
                                             "AND externalPlatform = :externalPlatform;\nSELECT\n\tCHANGES();\n\t\t";
const char* const allExternalAccountsSql =
    "\nSELECT\n\texternalUserId,\n\texternalPlatform,\n\tSTRFTIME('%s', "
    "loggedInAt) AS loggedInAt,\n\tuserName\nFROM ExternalAccounts\nWHERE\n\tuserId "
    "= :userId;\n\t\t";

Poco::UInt64 accountUserId(unsigned long long userId)
{
    return static_cast<Poco::UInt64>(userId);
}

Poco::Int64 loginSeconds(ExternalAccount::LoginDate date)
{
    return static_cast<Poco::Int64>(date.time_since_epoch().count());
}

ExternalAccount::LoginDate loginDateOf(Poco::Data::Row& row)
{
    return ExternalAccount::LoginDate(
        std::chrono::seconds(sql_fundamentals::readColumn<Poco::Int64>(row, "loggedInAt")));
}

}  // namespace

ExternalAccount::ExternalAccount(unsigned long long userId, ExternalUserId externalUserId, LoginDate loginDate,
                                 fundamentals::Optional<std::string> userName,
                                 fundamentals::Optional<AuthData> authData, TrustedAccount trusted)
    : m_userId(userId), m_externalUserId(std::move(externalUserId)), m_loginDate(loginDate),
      m_userName(std::move(userName)), m_authData(std::move(authData)), m_trusted(trusted)
{
    if (m_userId == 0) {
        throw error_handling::TracedError("Illegal user id to cache for an external account.");
    }
    if (!fundamentals::isValidExternalPlatform(m_externalUserId.platform())) {
        throw error_handling::TracedError(
            fmt::format("Illegal platform ({}) to cache for an external account.", m_externalUserId.platform().str()));
    }
}

ExternalAccount::ExternalAccount(unsigned long long userId, ExternalUserId externalUserId)
    : ExternalAccount(userId, std::move(externalUserId), LoginDate{}, fundamentals::nullOpt, fundamentals::nullOpt,
                      TrustedAccount(false))
{
}

ExternalAccount::ExternalAccount(unsigned long long userId, const fundamentals::SupportedPlatform& platform)
    : ExternalAccount(userId, ExternalUserId(platform, std::string()))
{
}

ExternalAccount::~ExternalAccount() = default;

bool operator==(const ExternalAccount& left, const ExternalAccount& right)
{
    return left.m_userId == right.m_userId && left.m_externalUserId == right.m_externalUserId &&
           left.m_loginDate == right.m_loginDate && left.m_userName == right.m_userName;
}

ExternalAccount ExternalAccount::fromBackendResponse(unsigned long long userId, const Poco::JSON::Object& object)
{
    using error_handling::TracedError;
    const auto platform = json::extractField<std::string, TracedError>("extracting platform", object, "platform");
    const auto id = json::extractField<std::string, TracedError>("extracting user id", object, "external_user_id");
    const auto loginDate =
        json::extractField<std::uint32_t, TracedError>("extracting login date", object, "login_date");
    auto userName = json::extractOptionalField<std::string, TracedError>("extracting username", object, "username");
    auto authText = json::extractOptionalField<std::string, TracedError>("extracting auth data", object, "auth_data");
    const auto trusted = json::extractField<bool, TracedError>("extracting trusted field", object, "trusted");
    fundamentals::Optional<AuthData> authData;
    if (authText) {
        authData = AuthData(std::move(*authText));
    }
    return ExternalAccount(userId, ExternalUserId(fundamentals::SupportedPlatform(platform), id),
                           LoginDate(std::chrono::seconds(loginDate)), std::move(userName), std::move(authData),
                           TrustedAccount(trusted));
}

std::string ExternalAccount::toBackendPayload(const ExternalAccount& account)
{
    Poco::JSON::Object payload;
    payload.set("external_user_id", account.externalUserId().id());
    payload.set("login_date", loginSeconds(account.loginDate()));
    payload.set("payload", Poco::JSON::Object());
    json::setNullableField(payload, "username", account.userName());
    std::ostringstream stream;
    payload.stringify(stream);
    return stream.str();
}

sql_fundamentals::DatabaseOperationOutcome ExternalAccount::retrieve(sql_fundamentals::DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> retrieveExternalAccountSql, sql_fundamentals::bind(accountUserId(m_userId), "userId"),
        sql_fundamentals::bind(m_externalUserId.platform().str(), "externalPlatform"), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not retrieve ExternalAccount for user '{}' and external user '{}'.", m_userId,
                            m_externalUserId)};
    }
    auto& row = records.row(0);
    m_externalUserId =
        ExternalUserId(m_externalUserId.platform(), sql_fundamentals::readColumn<std::string>(row, "externalUserId"));
    m_loginDate = loginDateOf(row);
    m_userName = sql_fundamentals::optionals::readNullableColumn<std::string>(row, "userName");
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome ExternalAccount::store(sql_fundamentals::DatabaseSession& session) const
{
    if (m_externalUserId.id().empty()) {
        return {DatabaseOperationResult::InvalidData, "Missing external user ID. Won't serialize."};
    }
    if (m_loginDate == LoginDate{}) {
        return {DatabaseOperationResult::InvalidData, "Missing login date. Won't serialize."};
    }
    std::size_t changes = 0;
    if (exists(session)) {
        ExternalAccount stored(m_userId, m_externalUserId);
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << updateExternalAccountSql, sql_fundamentals::bind(m_externalUserId.id(), "externalUserId"),
            sql_fundamentals::bind(loginSeconds(m_loginDate), "loggedInAt"),
            sql_fundamentals::optionals::bindNullableValue(m_userName, "userName"),
            sql_fundamentals::bind(accountUserId(m_userId), "userId"),
            sql_fundamentals::bind(m_externalUserId.platform().str(), "externalPlatform"), into(changes),
            sql_fundamentals::now;
        if (changes == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("No records modified when updating ExternalAccount for user '{}' and external user "
                                "'{}'.",
                                m_userId, m_externalUserId)};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_external_account");
    session << sql_fundamentals::UserSerialization(m_userId);
    session << external_platforms_fundamentals::PlatformEntity(m_externalUserId.platform());
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << insertExternalAccountSql, sql_fundamentals::bind(accountUserId(m_userId), "userId"),
            sql_fundamentals::bind(m_externalUserId.id(), "externalUserId"),
            sql_fundamentals::bind(m_externalUserId.platform().str(), "externalPlatform"),
            sql_fundamentals::bind(loginSeconds(m_loginDate), "loggedInAt"),
            sql_fundamentals::optionals::bindNullableValue(m_userName, "userName"), into(changes),
            sql_fundamentals::now;
    }
    savepoint.release();
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified when inserting ExternalAccount for user '{}' and external user '{}'.",
                            m_userId, m_externalUserId)};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void ExternalAccount::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << deleteExternalAccountSql, sql_fundamentals::bind(accountUserId(m_userId), "userId"),
        sql_fundamentals::bind(m_externalUserId.platform().str(), "externalPlatform"), into(changes),
        sql_fundamentals::now;
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(fmt::format(
            "Failed to delete ExternalAccount for user '{}' and external user '{}'.", m_userId, m_externalUserId));
    }
}

bool ExternalAccount::exists(sql_fundamentals::DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> externalAccountExistsSql, sql_fundamentals::bind(accountUserId(m_userId), "userId"),
        sql_fundamentals::bind(m_externalUserId.platform().str(), "externalPlatform"), into(count),
        sql_fundamentals::now;
    return count != 0;
}

std::vector<ExternalAccount> allExternalAccounts(unsigned long long userId, sql_fundamentals::DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> allExternalAccountsSql, sql_fundamentals::bind(accountUserId(userId), "userId"), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<ExternalAccount> accounts;
    accounts.reserve(records.rowCount());
    for (auto& row : records) {
        accounts.emplace_back(userId,
                              ExternalUserId(fundamentals::SupportedPlatform(
                                                 sql_fundamentals::readColumn<std::string>(row, "externalPlatform")),
                                             sql_fundamentals::readColumn<std::string>(row, "externalUserId")),
                              loginDateOf(row),
                              sql_fundamentals::optionals::readNullableColumn<std::string>(row, "userName"),
                              fundamentals::nullOpt, ExternalAccount::TrustedAccount(false));
    }
    return accounts;
}

namespace internals {

std::vector<fundamentals::SupportedPlatform> extractAndSortPlatforms(const std::vector<ExternalAccount>& accounts)
{
    std::vector<fundamentals::SupportedPlatform> platforms;
    platforms.reserve(accounts.size());
    for (const auto& account : accounts) {
        platforms.push_back(account.externalUserId().platform());
    }
    std::sort(platforms.begin(), platforms.end());
    return platforms;
}

void updateExternalAccounts(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                            const std::vector<ExternalAccount>& accounts)
{
    const auto stored = extractAndSortPlatforms(allExternalAccounts(userId, session));
    const auto listed = extractAndSortPlatforms(accounts);
    std::vector<fundamentals::SupportedPlatform> gone;
    std::set_difference(stored.begin(), stored.end(), listed.begin(), listed.end(), std::back_inserter(gone));
    for (const auto& platform : gone) {
        sql_fundamentals::deleteEntry(session, ExternalAccount(userId, platform));
    }
    for (const auto& account : accounts) {
        session << account;
    }
}

}  // namespace internals

}  // namespace tolvan::external_platforms
