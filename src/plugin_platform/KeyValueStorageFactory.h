#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/KeyValueStorage.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::sql_fundamentals::key_value_storage {
class KeyValueStorageDb;
}

namespace tolvan::plugin_platform {

// Hands out each plug-in's persistent cache and its login credentials, per signed-in user.
class KeyValueStorageFactory {
public:
    virtual ~KeyValueStorageFactory();
    virtual fundamentals::KeyValueStorage&
    storageForPlugin(const unsigned long long& userId, const external_platforms_fundamentals::PluginId& pluginId) = 0;
    virtual fundamentals::KeyValueStorage&
    storageForPluginCredentials(const unsigned long long& userId,
                                const external_platforms_fundamentals::PluginId& pluginId) = 0;
};

// The key-value databases "{platform}_{id}-{user}-storage.db" in "plugins", one per user and
// plug-in: the cache in its table KeyValueStorage; the credentials, protected, in a file of mode
// 0600 beside it (rows an older version left in CredentialsKeyValueStorage move there on first
// use). Storages are kept per user and plug-in, so one user never sees another's. References stay
// valid for the manager's life. An id that is not plain (isPlainPluginId) gets no storage: the
// request throws TracedError and no file is made. One thread.
class PersistentKeyValueStorageManager : public KeyValueStorageFactory {
public:
    PersistentKeyValueStorageManager();
    ~PersistentKeyValueStorageManager() override;

    fundamentals::KeyValueStorage& storageForPlugin(const unsigned long long& userId,
                                                    const external_platforms_fundamentals::PluginId& pluginId) override;
    fundamentals::KeyValueStorage&
    storageForPluginCredentials(const unsigned long long& userId,
                                const external_platforms_fundamentals::PluginId& pluginId) override;
    sql_fundamentals::key_value_storage::KeyValueStorageDb&
    createOrRetrieveDatabase(const unsigned long long& userId,
                             const external_platforms_fundamentals::PluginId& pluginId);

    // "{platform}_{id}-{user}"; throws TracedError for an id that is not plain.
    static std::string databasePrefix(const unsigned long long& userId,
                                      const external_platforms_fundamentals::PluginId& pluginId);

private:
    using Key = std::pair<unsigned long long, external_platforms_fundamentals::PluginId>;

    // Declared first, destroyed last: the storages use the databases.
    std::map<Key, std::unique_ptr<sql_fundamentals::key_value_storage::KeyValueStorageDb>> m_databases;
    std::map<Key, std::unique_ptr<fundamentals::KeyValueStorage>> m_storages;
    std::map<Key, std::unique_ptr<fundamentals::KeyValueStorage>> m_credentialStorages;
};

}  // namespace tolvan::plugin_platform
