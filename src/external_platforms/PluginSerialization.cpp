#include "external_platforms/PluginSerialization.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"
#include "product_storage/ExternalPlatformRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Exception.h>
#include <fmt/format.h>

#include <utility>

namespace tolvan::external_platforms {

namespace {

using external_platforms_fundamentals::PluginId;
using Poco::Data::Keywords::into;
using sql_fundamentals::DatabaseOperationResult;

const char* const platformRowIdSql = "\nSELECT id\n\tFROM Platforms\n\tWHERE name = :name\n\t\t\t\t";
const char* const insertPluginSql = "\nINSERT OR IGNORE\n\tINTO Plugins (pluginPlatformId, pluginUid)\n\tVALUES\n\t("
                                    "\n\t\t:platformId,\n\t\t:pluginUid\n\t);\n\t\t\t\t";
const char* const pluginExistsSql = "\nSELECT\n\tCOUNT (pluginUid)\n\tFROM Plugins AS p\n\tINNER JOIN Platforms AS "
                                    "pl\n\t\tON p.pluginPlatformId = pl.id\n\tWHERE\n\t\tpl.name = :name\n\t\tAND "
                                    "pluginUid = :pluginUid;\n\t\t";
const char* const deletePluginSql = "\nDELETE\n\tFROM Plugins\n\tWHERE pluginPlatformId = (\n\t\tSELECT id\n\t\t\tFROM "
                                    "Platforms\n\t\t\tWHERE name = :name\n\t)\n\tAND pluginUid = "
                                    ":pluginUid;\nSELECT\n\tCHANGES();\n\t\t";
const char* const userPluginExistsSql =
    "\nSELECT\n\tCOUNT(userId)\n\tFROM UserPlugins AS up\n\tINNER JOIN Plugins AS p\n\t\tON up.pluginId = "
    "p.id\n\tINNER JOIN Platforms AS pl\n\t\tON p.pluginPlatformId = pl.id\n\tWHERE\n\t\tpl.name = :name\n\t\tAND "
    "userId = :userId;\n\t\t";
const char* const retrieveUserPluginSql =
    "\nSELECT p.pluginUid AS pluginUid\n\tFROM UserPlugins AS up\n\tINNER JOIN Plugins AS p\n\t\tON up.pluginId = "
    "p.id\n\tINNER JOIN Platforms AS pl\n\t\tON p.pluginPlatformId = pl.id\n\tWHERE\n\t\tpl.name = :name\n\t\tAND "
    "userId = :userId;\n\t\t";
// Points the user's row of the platform at the platform's plug-in row of this uid.
const char* const updateUserPluginSql =
    "\nUPDATE UserPlugins\n\tSET pluginId = (\n\t\tSELECT p.id\n\t\t\tFROM Plugins AS p\n\t\t\tINNER JOIN Platforms AS "
    "pl\n\t\t\t\tON p.pluginPlatformId = pl.id\n\t\t\tWHERE pl.name = :name AND p.pluginUid = :pluginUid\n\t)\n\tWHERE "
    "userId = :userId\n\t\tAND pluginId IN (\n\t\t\tSELECT p.id\n\t\t\t\tFROM Plugins AS p\n\t\t\t\tINNER JOIN "
    "Platforms AS pl\n\t\t\t\t\tON p.pluginPlatformId = pl.id\n\t\t\t\tWHERE pl.name = "
    ":name\n\t\t);\nSELECT\n\tCHANGES("
    ");\n\t\t";
const char* const insertUserPluginSql =
    "\nINSERT\n\tINTO UserPlugins (userId, pluginId)\n\tVALUES(\n\t\t:userId,\n\t\t(\n\t\t\tSELECT id\n\t\t\t\tFROM "
    "Plugins\n\t\t\t\tWHERE pluginPlatformId = (\n\t\t\t\t\tSELECT id\n\t\t\t\t\t\tFROM Platforms\n\t\t\t\t\t\tWHERE "
    "name = :name\n\t\t\t\t)\n\t\t)\n\t);\nSELECT\n\tCHANGES();\n\t\t";
const char* const deleteUserPluginSql =
    "\nDELETE\n\tFROM UserPlugins\n\tWHERE\n\t\tpluginId = (\n\t\t\tSELECT id\n\t\t\tFROM Plugins\n\t\t\tWHERE "
    "pluginPlatformId = (\n\t\t\t\tSELECT id\n\t\t\t\t\tFROM Platforms\n\t\t\t\t\tWHERE name = "
    ":name\n\t\t\t)\n\t\t)\n\t\tAND userId = :userId;\nSELECT\n\tCHANGES();\n\t\t";
const char* const allKnownPluginsSql =
    "\nSELECT pl.name AS pluginPlatform, p.pluginUid AS pluginUid\n\tFROM UserPlugins AS up\n\tINNER JOIN Plugins AS "
    "p\n\t\tON up.pluginId = p.id\n\tINNER JOIN Platforms AS pl\n\t\tON p.pluginPlatformId = pl.id\n\tWHERE userId = "
    ":userId;\n\t\t";

void verifyPluginPlatform(const fundamentals::SupportedPlatform& platform)
{
    if (!fundamentals::isValidExternalPlatform(platform)) {
        throw error_handling::TracedError(
            fmt::format("PluginSerialization platform '{}' isn't valid.", platform.str()));
    }
}

void verifyPluginUser(unsigned long long userId)
{
    if (userId == 0) {
        throw error_handling::TracedError("PluginSerialization user id can't be empty.");
    }
}

Poco::Int64 pluginUserId(unsigned long long userId)
{
    return static_cast<Poco::Int64>(userId);
}

void insertPluginRow(sql_fundamentals::DatabaseSession& session, const PluginId& pluginId)
{
    int platformId = 0;
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> platformRowIdSql, sql_fundamentals::bind(pluginId.platform().str(), "name"), into(platformId),
            sql_fundamentals::now;
    }
    sql_fundamentals::WriteStatement statement(session);
    statement << insertPluginSql, sql_fundamentals::bind(platformId, "platformId"),
        sql_fundamentals::bind(pluginId.id(), "pluginUid"), sql_fundamentals::now;
}

}  // namespace

PluginSerialization::PluginSerialization(PluginId pluginId) : m_pluginId(std::move(pluginId))
{
    if (m_pluginId.id().empty()) {
        throw error_handling::TracedError("PluginSerialization ID can't be empty.");
    }
    verifyPluginPlatform(m_pluginId.platform());
}

sql_fundamentals::DatabaseOperationOutcome PluginSerialization::store(sql_fundamentals::DatabaseSession& session) const
{
    if (!fundamentals::isValidExternalPlatform(m_pluginId.platform())) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("While storing plugin '{}': '{}' is not a valid external platform.", m_pluginId.id(),
                            m_pluginId.platform().str())};
    }
    try {
        insertPluginRow(session, m_pluginId);
    } catch (const Poco::Exception& error) {
        // Mostly a platform without its Platforms row, whose id 0 breaks the reference.
        service_library::Logger::Warning("Failed to store Plugin for '{}': {}. Will attempt to fix and retry.",
                                         m_pluginId.platform().str(), error.displayText());
        session << external_platforms_fundamentals::PlatformEntity(m_pluginId.platform());
        insertPluginRow(session, m_pluginId);
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void PluginSerialization::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << deletePluginSql, sql_fundamentals::bind(m_pluginId.platform().str(), "name"),
        sql_fundamentals::bind(m_pluginId.id(), "pluginUid"), into(changes), sql_fundamentals::now;
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to delete PluginSerialization for plugin '{}'.", m_pluginId));
    }
}

bool PluginSerialization::exists(sql_fundamentals::DatabaseSession& session) const
{
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> pluginExistsSql, sql_fundamentals::bind(m_pluginId.platform().str(), "name"),
        sql_fundamentals::bind(m_pluginId.id(), "pluginUid"), into(count), sql_fundamentals::now;
    return count != 0;
}

UserPluginSerialization::UserPluginSerialization(fundamentals::SupportedPlatform platform, unsigned long long userId)
    : m_pluginId(std::move(platform), std::string()), m_userId(userId)
{
    verifyPluginPlatform(m_pluginId.platform());
    verifyPluginUser(m_userId);
}

UserPluginSerialization::UserPluginSerialization(fundamentals::SupportedPlatform platform, unsigned long long userId,
                                                 const std::string& uid)
    : m_pluginId(std::move(platform), fundamentals::string_algorithms::trim(uid)), m_userId(userId)
{
    if (m_pluginId.id().empty()) {
        throw error_handling::TracedError("PluginSerialization ID can't be empty.");
    }
    verifyPluginPlatform(m_pluginId.platform());
    verifyPluginUser(m_userId);
}

sql_fundamentals::DatabaseOperationOutcome UserPluginSerialization::retrieve(sql_fundamentals::DatabaseSession& session)
{
    if (!exists(session)) {
        return {DatabaseOperationResult::MissingEntity, {}};
    }
    std::vector<std::string> uids;
    sql_fundamentals::ReadStatement statement(session);
    statement >> retrieveUserPluginSql, sql_fundamentals::bind(m_pluginId.platform().str(), "name"),
        sql_fundamentals::bind(pluginUserId(m_userId), "userId"), into(uids), sql_fundamentals::now;
    if (uids.empty()) {
        return {DatabaseOperationResult::MissingEntity, {}};
    }
    m_pluginId = PluginId(m_pluginId.platform(), uids.front());
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome
UserPluginSerialization::store(sql_fundamentals::DatabaseSession& session) const
{
    if (m_pluginId.id().empty()) {
        return {DatabaseOperationResult::InvalidData, "Plugin ID can't be empty when storing"};
    }
    std::size_t changes = 0;
    if (exists(session)) {
        UserPluginSerialization stored(m_pluginId.platform(), m_userId);
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << updateUserPluginSql, sql_fundamentals::bind(m_pluginId.platform().str(), "name"),
            sql_fundamentals::bind(m_pluginId.id(), "pluginUid"),
            sql_fundamentals::bind(pluginUserId(m_userId), "userId"), into(changes), sql_fundamentals::now;
        if (changes == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("No records modified when updating for platform '{}' and user '{}'.",
                                m_pluginId.platform().str(), m_userId)};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_user_plugin");
    session << sql_fundamentals::UserSerialization(m_userId);
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << insertUserPluginSql, sql_fundamentals::bind(pluginUserId(m_userId), "userId"),
            sql_fundamentals::bind(m_pluginId.platform().str(), "name"), into(changes), sql_fundamentals::now;
    }
    savepoint.release();
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified when inserting for platform '{}' and user '{}'.",
                            m_pluginId.platform().str(), m_userId)};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void UserPluginSerialization::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::size_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << deleteUserPluginSql, sql_fundamentals::bind(m_pluginId.platform().str(), "name"),
        sql_fundamentals::bind(pluginUserId(m_userId), "userId"), into(changes), sql_fundamentals::now;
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
    statement >> userPluginExistsSql, sql_fundamentals::bind(m_pluginId.platform().str(), "name"),
        sql_fundamentals::bind(pluginUserId(m_userId), "userId"), into(count), sql_fundamentals::now;
    return count != 0;
}

bool operator==(const UserPluginSerialization& left, const UserPluginSerialization& right)
{
    return left.m_pluginId.platform() == right.m_pluginId.platform() && left.m_pluginId.id() == right.m_pluginId.id() &&
           left.m_userId == right.m_userId;
}

std::vector<PluginId> allKnownPluginsForUser(unsigned long long userId, sql_fundamentals::DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> allKnownPluginsSql, sql_fundamentals::bind(pluginUserId(userId), "userId"), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<PluginId> plugins;
    plugins.reserve(records.rowCount());
    for (auto& row : records) {
        plugins.emplace_back(
            fundamentals::SupportedPlatform(sql_fundamentals::readColumn<std::string>(row, "pluginPlatform")),
            sql_fundamentals::readColumn<std::string>(row, "pluginUid"));
    }
    return plugins;
}

}  // namespace tolvan::external_platforms
