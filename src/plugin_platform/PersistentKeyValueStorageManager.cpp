/*
 * Creates key-value storages on first request and keeps them in maps by user and plug-in, so later
 * requests get the same object. Both kinds of storage go through createOrRetrieveDatabase, which
 * opens the database, and through it databasePrefix, which rejects an id unfit for a file name.
 * The credentials path also moves rows from the database into a separate file before it hands out
 * the storage.
 */
#include "plugin_platform/KeyValueStorageFactory.h"

#include "error_handling/TracedError.h"
#include "plugin_platform/PluginPathHelper.h"
#include "plugin_platform/internals/CredentialFileStorage.h"
#include "sql_fundamentals/key_value_storage/GenericKeyValueStorage.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDb.h"

#include <fmt/format.h>

#include <filesystem>

namespace tolvan::plugin_platform {
namespace {

using sql_fundamentals::key_value_storage::GenericKeyValueStorage;
using sql_fundamentals::key_value_storage::KeyValueStorageDb;

}  // namespace

KeyValueStorageFactory::~KeyValueStorageFactory() = default;

PersistentKeyValueStorageManager::PersistentKeyValueStorageManager() = default;

PersistentKeyValueStorageManager::~PersistentKeyValueStorageManager()
{
    // The entries of m_storages were built on databases owned by m_databases, so the storages are
    // cleared while that map still exists; it goes later, with the members.
    m_credentialStorages.clear();
    m_storages.clear();
}

std::string PersistentKeyValueStorageManager::databasePrefix(const unsigned long long& userId,
                                                             const external_platforms_fundamentals::PluginId& pluginId)
{
    // The prefix names the storage files in "plugins": an id that is not plain names none.
    if (!isPlainPluginId(pluginId)) {
        throw error_handling::TracedError(fmt::format("Plugin id {} cannot name a plugin storage", pluginId));
    }
    return fmt::format("{}{}{}-{}", pluginId.platform().str(), external_platforms_fundamentals::PluginId::idSeparator(),
                       pluginId.id(), userId);
}

KeyValueStorageDb&
PersistentKeyValueStorageManager::createOrRetrieveDatabase(const unsigned long long& userId,
                                                           const external_platforms_fundamentals::PluginId& pluginId)
{
    const Key key{userId, pluginId};
    const auto found = m_databases.find(key);
    if (found != m_databases.end()) {
        return *found->second;
    }
    // Throws for an unfit id before the file is looked for or the map changed, so a rejected
    // request leaves no entry.
    const std::string prefix = databasePrefix(userId, pluginId);
    if (!std::filesystem::exists(sql_fundamentals::key_value_storage::keyValueStorageDbFile(prefix))) {
        sql_fundamentals::key_value_storage::createOrUpgradeKeyValueStorageDbIfNeeded(prefix);
    }
    auto database = std::make_unique<KeyValueStorageDb>(prefix + " key-value storage", prefix);
    // The map owns the database through a pointer, so the returned reference survives later
    // insertions. Adding it last means a failed construction leaves no entry and the next request
    // tries again.
    return *m_databases.emplace(key, std::move(database)).first->second;
}

fundamentals::KeyValueStorage&
PersistentKeyValueStorageManager::storageForPlugin(const unsigned long long& userId,
                                                   const external_platforms_fundamentals::PluginId& pluginId)
{
    const Key key{userId, pluginId};
    const auto found = m_storages.find(key);
    if (found != m_storages.end()) {
        return *found->second;
    }
    // No id check is needed here: createOrRetrieveDatabase throws before a storage exists.
    auto storage =
        std::make_unique<GenericKeyValueStorage<sql_fundamentals::key_value_storage::internals::KeyValueEntity>>(
            createOrRetrieveDatabase(userId, pluginId));
    return *m_storages.emplace(key, std::move(storage)).first->second;
}

fundamentals::KeyValueStorage&
PersistentKeyValueStorageManager::storageForPluginCredentials(const unsigned long long& userId,
                                                              const external_platforms_fundamentals::PluginId& pluginId)
{
    const Key key{userId, pluginId};
    const auto found = m_credentialStorages.find(key);
    if (found != m_credentialStorages.end()) {
        return *found->second;
    }
    KeyValueStorageDb& database = createOrRetrieveDatabase(userId, pluginId);
    const std::string prefix = databasePrefix(userId, pluginId);
    auto storage = std::make_unique<internals::CredentialFileStorage>(
        sql_fundamentals::key_value_storage::keyValueStorageDbDirectory() + "/" + prefix + "-credentials.json", prefix);
    // Rows an older version kept in the database move to the protected file, once.
    GenericKeyValueStorage<sql_fundamentals::key_value_storage::internals::CredentialsKeyValueEntity> old(database);
    const auto rows = old.allValues();
    // Copy first, clear afterwards: if setValue throws, the old rows are still in the database and
    // the storage is not in the map, so the next request repeats the move. With the reverse order
    // a failure would lose the credentials.
    for (const auto& [name, value] : rows) {
        storage->setValue(name, value);
    }
    // Skips the clearing when there was nothing to move, as in a later run after the move.
    if (!rows.empty()) {
        old.clear();
    }
    return *m_credentialStorages.emplace(key, std::move(storage)).first->second;
}

}  // namespace tolvan::plugin_platform
