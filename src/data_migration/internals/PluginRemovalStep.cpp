#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "error_handling/TracedError.h"
#include "external_platforms/PlatformConnectionEntity.h"
#include "external_platforms/PluginSerialization.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/PluginPathHelper.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"

#include <fmt/format.h>

#include <string>

namespace tolvan::data_migration::internals {

namespace {

using service_library::Logger;

constexpr const char* retiredPluginPlatform = "epic";
constexpr const char* retiredPluginIdentifier = "24d5f405-7211-4198-83c4-50a6f63b1dcf";

// Deletes what is at the path with everything below it. It never throws.
void safeDeletePath(const std::string& path)
{
    try {
        const file_system::Path target(path);
        if (!target.doesExist()) {
            Logger::Info("Path '{}' doesn't exist. Nothing to delete.", path);
            return;
        }
        if (!file_system::deleteFileOrDirectory(target, true)) {
            throw error_handling::TracedError("The path could not be deleted.");
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed to delete plugin path '{}' during data migration: {}", path,
                      error_handling::shortErrorMessage(error));
    }
}

}  // namespace

void epicMigration()
{
    const fundamentals::SupportedPlatform platform(retiredPluginPlatform);
    const external_platforms_fundamentals::PluginInfo plugin{
        external_platforms_fundamentals::PluginId(platform, retiredPluginIdentifier), "Epic", fundamentals::nullOpt,
        fundamentals::nullOpt, false};
    Logger::Info("Executing migration for removing community plugin ({}).", plugin.id);

    const plugin_platform::PluginPathHelper paths(fundamentals::constants::pluginsUserRootPath);
    safeDeletePath(paths.downloadedPluginArchiveVersionFilename(plugin));
    safeDeletePath(paths.downloadedPluginArchiveFilename(plugin));
    safeDeletePath(paths.downloadedPluginFolder(plugin));
    safeDeletePath(paths.installedPluginFolder(plugin));

    const std::string prefix = fmt::format("{}_{}", platform, retiredPluginIdentifier);
    for (const std::string& storagePrefix : sql_fundamentals::key_value_storage::findAllKeyValueStorageDbPrefixes()) {
        if (fundamentals::string_algorithms::startsWith(storagePrefix, prefix)) {
            safeDeletePath(sql_fundamentals::key_value_storage::keyValueStorageDbFile(storagePrefix));
        }
    }

    product_storage::tolvan_db::TolvanDb database("pluginMigration");
    sql_fundamentals::DatabaseSession& session = database.session();
    for (const sql_fundamentals::UserSerialization& user :
         sql_fundamentals::allEntries<sql_fundamentals::UserSerialization>(session)) {
        if (user.userId() == 0) {
            continue;
        }
        const external_platforms::UserPluginSerialization userPlugin(platform, user.userId());
        if (!sql_fundamentals::hasEntry(session, userPlugin)) {
            continue;
        }
        sql_fundamentals::deleteEntry(session, userPlugin);
        session << external_platforms::PlatformConnectionEntity(
            user.userId(), platform, external_platforms::PlatformConnectionState::Disconnected);
    }
    const external_platforms::PluginSerialization pluginRow(plugin.id);
    if (sql_fundamentals::hasEntry(session, pluginRow)) {
        sql_fundamentals::deleteEntry(session, pluginRow);
    }
    database.release();
}

}  // namespace tolvan::data_migration::internals
