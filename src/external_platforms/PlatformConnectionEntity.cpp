#include "external_platforms/PlatformConnectionEntity.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::external_platforms {

namespace {

using sql_fundamentals::DatabaseOperationResult;
using namespace Poco::Data::Keywords;

Poco::Int64 platformConnectionUserId(unsigned long long userId)
{
    return static_cast<Poco::Int64>(userId);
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
}

PlatformConnectionState toPlatformConnectionState(const std::string& text)
{
    const auto state = fundamentals::enum_traits::EnumTraits<PlatformConnectionState>::tryFromValueName(text);
    if (!state) {
        fundamentals::enum_traits::throwUnrecognisedText<PlatformConnectionState>(text);
    }
    return *state;
}

sql_fundamentals::DatabaseOperationOutcome
PlatformConnectionEntity::retrieve(sql_fundamentals::DatabaseSession& session)
{
    std::vector<std::string> states;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT connectionState FROM PlatformConnections WHERE userId = :userId AND platform = :platform;",
        bind(platformConnectionUserId(m_userId)), bind(m_platform.str()), into(states), now;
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
    const std::string stateName =
        fundamentals::enum_traits::EnumTraits<PlatformConnectionState>::toValueName(m_connectionState);
    std::size_t changes = 0;
    if (exists(session)) {
        PlatformConnectionEntity stored(m_userId, m_platform);
        session >> stored;
        if (stored.connectionState() == m_connectionState) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "UPDATE PlatformConnections SET connectionState = :connectionState WHERE userId = :userId AND "
                     "platform = :platform; SELECT CHANGES();",
            bind(stateName), bind(platformConnectionUserId(m_userId)), bind(m_platform.str()), into(changes), now;
        if (changes == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("No records modified when updating PlatformConnectionEntity for user '{}' and "
                                "platform '{}'.",
                                m_userId, m_platform.str())};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    session << sql_fundamentals::UserSerialization(m_userId);
    {
        sql_fundamentals::WriteStatement platformRow(session);
        platformRow << "INSERT OR IGNORE INTO Platforms (name) VALUES (:name);", bind(m_platform.str()), now;
    }
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT INTO PlatformConnections(userId, platform, connectionState) VALUES (:userId, :platform, "
                 ":connectionState); SELECT CHANGES();",
        bind(platformConnectionUserId(m_userId)), bind(m_platform.str()), bind(stateName), into(changes), now;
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
    statement << "DELETE FROM PlatformConnections WHERE userId = :userId AND platform = :platform; SELECT CHANGES();",
        bind(platformConnectionUserId(m_userId)), bind(m_platform.str()), into(changes), now;
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(fmt::format(
            "Failed to delete PlatformConnectionEntity for user '{}' and platform '{}'.", m_userId, m_platform.str()));
    }
}

bool PlatformConnectionEntity::exists(sql_fundamentals::DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(userId) FROM PlatformConnections WHERE userId = :userId AND platform = :platform;",
        bind(platformConnectionUserId(m_userId)), bind(m_platform.str()), into(count), now;
    return count != 0;
}

}  // namespace tolvan::external_platforms
