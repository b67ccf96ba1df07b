#include "external_platforms/PlatformConnectionEntity.h"

#include "error_handling/TracedError.h"
#include "product_storage/ExternalPlatformRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace tolvan::external_platforms {

namespace {

using Poco::Data::Keywords::into;
using sql_fundamentals::DatabaseOperationResult;

const char* const retrieveConnectionSql =
    "\nSELECT connectionState\n\tFROM PlatformConnections\n\tWHERE userId = :userId AND platform = :platform;\n\t\t";
const char* const connectionExistsSql =
    "\nSELECT COUNT(userId)\n\tFROM PlatformConnections\n\tWHERE userId = :userId AND platform = :platform;\n\t\t";
const char* const updateConnectionSql =
    "\nUPDATE PlatformConnections\n\tSET connectionState = :connectionState\n\tWHERE "
    "userId = :userId AND platform = :platform;\nSELECT\n\tCHANGES();\n\t\t\t";
const char* const insertConnectionSql = "\nINSERT\n\tINTO PlatformConnections(userId, platform, "
                                        "connectionState)\n\tVALUES (:userId, :platform, "
                                        ":connectionState);\nSELECT\n\tCHANGES();\n\t\t";
const char* const deleteConnectionSql = "\nDELETE\n\tFROM PlatformConnections\n\tWHERE userId = :userId AND platform = "
                                        ":platform;\nSELECT\n\tCHANGES();\n\t\t";
const char* const allConnectionsSql =
    "\nSELECT platform, connectionState\n\tFROM PlatformConnections\n\tWHERE userId = :userId;\n\t\t";

Poco::Int64 platformConnectionUserId(unsigned long long userId)
{
    return static_cast<Poco::Int64>(userId);
}

std::string connectionStateName(PlatformConnectionState state)
{
    return fundamentals::enum_traits::EnumTraits<PlatformConnectionState>::toValueName(state);
}

std::vector<fundamentals::SupportedPlatform> sortedPlatforms(std::vector<fundamentals::SupportedPlatform> platforms)
{
    std::sort(platforms.begin(), platforms.end());
    return platforms;
}

std::vector<fundamentals::SupportedPlatform>
platformsMissingFrom(const std::vector<fundamentals::SupportedPlatform>& from,
                     const std::vector<fundamentals::SupportedPlatform>& in)
{
    std::vector<fundamentals::SupportedPlatform> missing;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(missing));
    return missing;
}

// What a first start, or a new platform, lacks of the user's rows; the caller holds the write lock.
void insertMissingPlatformConnectionsUnderLock(sql_fundamentals::DatabaseSession& session, unsigned long long userId)
{
    const auto connections = allPlatformConnectionStates(userId, session);
    const auto& supported = fundamentals::allSupportedPlatforms();
    if (connections.empty()) {
        for (const auto& platform : supported) {
            if (fundamentals::isValidExternalPlatform(platform)) {
                session << PlatformConnectionEntity(userId, platform);
            }
        }
        return;
    }
    if (connections.size() == supported.size()) {
        return;
    }
    std::vector<fundamentals::SupportedPlatform> stored;
    for (const auto& connection : connections) {
        stored.push_back(connection.platform());
    }
    stored = sortedPlatforms(std::move(stored));
    const auto table = sortedPlatforms(supported);
    for (const auto& platform : platformsMissingFrom(stored, table)) {
        if (!fundamentals::isValidExternalPlatform(platform)) {
            continue;
        }
        const PlatformConnectionEntity row(userId, platform);
        if (sql_fundamentals::hasEntry(session, row)) {
            sql_fundamentals::deleteEntry(session, row);
        }
    }
    for (const auto& platform : platformsMissingFrom(table, stored)) {
        if (fundamentals::isValidExternalPlatform(platform)) {
            session << PlatformConnectionEntity(userId, platform);
        }
    }
}

}  // namespace

PlatformConnectionEntity::PlatformConnectionEntity(unsigned long long userId, fundamentals::SupportedPlatform platform)
    : PlatformConnectionEntity(userId, std::move(platform), PlatformConnectionState::Unknown)
{
}

PlatformConnectionEntity::PlatformConnectionEntity(unsigned long long userId, fundamentals::SupportedPlatform platform,
                                                   PlatformConnectionState connectionState)
    : m_userId(userId), m_platform(std::move(platform)), m_connectionState(connectionState)
{
    if (m_userId == 0) {
        throw error_handling::TracedError("Illegal user id to cache connectivity state for.");
    }
    if (!fundamentals::isValidExternalPlatform(m_platform)) {
        throw error_handling::TracedError(
            fmt::format("Illegal platform to cache connectivity state for: {}.", m_platform.str()));
    }
}

PlatformConnectionState toPlatformConnectionState(const std::string& text)
{
    const auto state = fundamentals::enum_traits::EnumTraits<PlatformConnectionState>::tryFromValueName(text);
    if (!state) {
        throw std::logic_error("Unrecognized PlatformConnectionState value: " + text);
    }
    return *state;
}

sql_fundamentals::DatabaseOperationOutcome
PlatformConnectionEntity::retrieve(sql_fundamentals::DatabaseSession& session)
{
    std::vector<std::string> states;
    sql_fundamentals::ReadStatement statement(session);
    statement >> retrieveConnectionSql, sql_fundamentals::bind(platformConnectionUserId(m_userId), "userId"),
        sql_fundamentals::bind(m_platform.str(), "platform"), into(states), sql_fundamentals::now;
    if (states.empty()) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not retrieve PlatformConnectionEntity for platform '{}' and user '{}'.",
                            m_platform.str(), m_userId)};
    }
    m_connectionState = toPlatformConnectionState(states.front());
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome
PlatformConnectionEntity::store(sql_fundamentals::DatabaseSession& session) const
{
    const std::string stateName = connectionStateName(m_connectionState);
    std::size_t changes = 0;
    if (exists(session)) {
        PlatformConnectionEntity stored(m_userId, m_platform);
        session >> stored;
        if (stored.connectionState() == m_connectionState) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << updateConnectionSql, sql_fundamentals::bind(stateName, "connectionState"),
            sql_fundamentals::bind(platformConnectionUserId(m_userId), "userId"),
            sql_fundamentals::bind(m_platform.str(), "platform"), into(changes), sql_fundamentals::now;
        if (changes == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("No records modified when updating PlatformConnectionEntity for user '{}' and "
                                "platform '{}'.",
                                m_userId, m_platform.str())};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_platform_connection");
    session << sql_fundamentals::UserSerialization(m_userId);
    session << external_platforms_fundamentals::PlatformEntity(m_platform);
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << insertConnectionSql, sql_fundamentals::bind(platformConnectionUserId(m_userId), "userId"),
            sql_fundamentals::bind(m_platform.str(), "platform"), sql_fundamentals::bind(stateName, "connectionState"),
            into(changes), sql_fundamentals::now;
    }
    savepoint.release();
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified when inserting PlatformConnectionEntity for user '{}' and platform "
                            "'{}'.",
                            m_userId, m_platform.str())};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void PlatformConnectionEntity::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << deleteConnectionSql, sql_fundamentals::bind(platformConnectionUserId(m_userId), "userId"),
        sql_fundamentals::bind(m_platform.str(), "platform"), into(changes), sql_fundamentals::now;
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(fmt::format(
            "Failed to delete PlatformConnectionEntity for user '{}' and platform '{}'.", m_userId, m_platform.str()));
    }
}

bool PlatformConnectionEntity::exists(sql_fundamentals::DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> connectionExistsSql, sql_fundamentals::bind(platformConnectionUserId(m_userId), "userId"),
        sql_fundamentals::bind(m_platform.str(), "platform"), into(count), sql_fundamentals::now;
    return count != 0;
}

std::vector<PlatformConnectionEntity> allPlatformConnectionStates(unsigned long long userId,
                                                                  sql_fundamentals::DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> allConnectionsSql, sql_fundamentals::bind(platformConnectionUserId(userId), "userId"),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<PlatformConnectionEntity> connections;
    connections.reserve(records.rowCount());
    for (auto& row : records) {
        connections.emplace_back(
            userId, fundamentals::SupportedPlatform(sql_fundamentals::readColumn<std::string>(row, "platform")),
            toPlatformConnectionState(sql_fundamentals::readColumn<std::string>(row, "connectionState")));
    }
    return connections;
}

namespace internals {

void insertMissingPlatformConnections(sql_fundamentals::DatabaseSession& session, unsigned long long userId)
{
    try {
        // The look-up and the rows it decides on under one lock, begun as the file's writer: two
        // callers at once (a sign-in and the page's start) would otherwise both find the rows
        // missing and both insert them, and a write after the read would be refused at once while
        // another program holds the file.
        auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
            "Releasing the platform connections' write lock", session);
        {
            sql_fundamentals::internals::Savepoint savepoint(session, "missing_platform_connections");
            insertMissingPlatformConnectionsUnderLock(session, userId);
            savepoint.release();
        }
        if (lock) {
            lock->release();
        }
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error while adding/removing platform connections, error {}", error.what());
    }
}

void updatePlatformConnections(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                               const std::vector<external_platforms_fundamentals::ExternalUserId>& accounts)
{
    try {
        for (const auto& platform : fundamentals::allSupportedPlatforms()) {
            if (!fundamentals::isValidExternalPlatform(platform)) {
                continue;
            }
            const bool connected = std::any_of(accounts.begin(), accounts.end(), [&platform](const auto& account) {
                return account.platform() == platform;
            });
            session << PlatformConnectionEntity(userId, platform,
                                                connected ? PlatformConnectionState::Connected
                                                          : PlatformConnectionState::Disconnected);
        }
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error while updating platform connections, error {}", error.what());
    }
}

}  // namespace internals

}  // namespace tolvan::external_platforms
