#include "sql_fundamentals/key_value_storage/GenericKeyValueStorage.h"

#include "fundamentals/ScopeExecutor.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDb.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialsKeyValueEntity.h"
#include "sql_fundamentals/key_value_storage/internals/KeyValueEntity.h"

namespace tolvan::sql_fundamentals::key_value_storage {

template <typename E>
GenericKeyValueStorage<E>::GenericKeyValueStorage(KeyValueStorageDb& database) : m_database(database)
{
    m_database.release();
}

template <typename E>
GenericKeyValueStorage<E>::~GenericKeyValueStorage() = default;

template <typename E>
std::string GenericKeyValueStorage<E>::value(const std::string& key) const
{
    m_database.reacquire();
    const fundamentals::ScopeExecutor releaseAgain("Releasing the key value storage lock",
                                                   [this] { m_database.release(); });
    E entity(key, {});
    m_database.session() >> entity;
    return entity.value();
}

template <typename E>
bool GenericKeyValueStorage<E>::hasValue(const std::string& key) const
{
    return hasEntry(m_database.session(), E(key, {}));
}

template <typename E>
void GenericKeyValueStorage<E>::setValue(const std::string& key, const std::string& value)
{
    m_database.session() << E(key, value);
}

template <typename E>
void GenericKeyValueStorage<E>::clearValue(const std::string& key)
{
    deleteEntry(m_database.session(), E(key, {}));
}

template <typename E>
std::map<std::string, std::string> GenericKeyValueStorage<E>::allValues() const
{
    std::map<std::string, std::string> values;
    for (const E& entity : allEntries<E>(m_database.session())) {
        values.emplace(entity.key(), entity.value());
    }
    return values;
}

template <typename E>
void GenericKeyValueStorage<E>::clear()
{
    deleteAllEntries<E>(m_database.session());
}

template class GenericKeyValueStorage<internals::KeyValueEntity>;
template class GenericKeyValueStorage<internals::CredentialsKeyValueEntity>;

}  // namespace tolvan::sql_fundamentals::key_value_storage
