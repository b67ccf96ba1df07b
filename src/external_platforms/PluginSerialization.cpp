#include "external_platforms/PluginSerialization.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::external_platforms {

namespace {

using namespace Poco::Data::Keywords;

void verifyPluginPlatform(const fundamentals::SupportedPlatform& platform)
{
    if (!fundamentals::isValidExternalPlatform(platform)) {
        throw error_handling::TracedError(
            fmt::format("PluginSerialization platform '{}' isn't valid.", platform.str()));
    }
}

}  // namespace

PluginSerialization::PluginSerialization(external_platforms_fundamentals::PluginId pluginId)
    : m_pluginId(std::move(pluginId))
{
    if (m_pluginId.id().empty()) {
        throw error_handling::TracedError("PluginSerialization ID can't be empty.");
    }
    verifyPluginPlatform(m_pluginId.platform());
}

void PluginSerialization::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM Plugins WHERE pluginPlatformId = (SELECT id FROM Platforms WHERE name = :name) AND "
                 "pluginUid = :pluginUid; SELECT CHANGES();",
        bind(m_pluginId.platform().str()), bind(m_pluginId.id()), into(changes), now;
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to delete PluginSerialization for plugin '{}'.", m_pluginId));
    }
}

bool PluginSerialization::exists(sql_fundamentals::DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(pluginUid) FROM Plugins AS p INNER JOIN Platforms AS pl ON p.pluginPlatformId = pl.id "
                 "WHERE pl.name = :name AND pluginUid = :pluginUid;",
        bind(m_pluginId.platform().str()), bind(m_pluginId.id()), into(count), now;
    return count != 0;
}

UserPluginSerialization::UserPluginSerialization(fundamentals::SupportedPlatform platform, unsigned long long userId)
    : m_pluginId(std::move(platform), std::string()), m_userId(userId)
{
    verifyPluginPlatform(m_pluginId.platform());
    if (m_userId == 0) {
        throw error_handling::TracedError("PluginSerialization user id can't be empty.");
    }
}

void UserPluginSerialization::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM UserPlugins WHERE pluginId = (SELECT id FROM Plugins WHERE pluginPlatformId = (SELECT "
                 "id FROM Platforms WHERE name = :name)) AND userId = :userId; SELECT CHANGES();",
        bind(m_pluginId.platform().str()), bind(static_cast<Poco::Int64>(m_userId)), into(changes), now;
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to delete PluginSerialization for platform '{}' and user '{}'.",
                        m_pluginId.platform().str(), m_userId));
    }
}

bool UserPluginSerialization::exists(sql_fundamentals::DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(userId) FROM UserPlugins AS up INNER JOIN Plugins AS p ON up.pluginId = p.id INNER "
                 "JOIN Platforms AS pl ON p.pluginPlatformId = pl.id WHERE pl.name = :name AND userId = :userId;",
        bind(m_pluginId.platform().str()), bind(static_cast<Poco::Int64>(m_userId)), into(count), now;
    return count != 0;
}

}  // namespace tolvan::external_platforms
