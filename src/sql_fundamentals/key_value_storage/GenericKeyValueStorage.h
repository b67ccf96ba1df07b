#pragma once

#include "fundamentals/KeyValueStorage.h"

#include <map>
#include <string>

namespace tolvan::sql_fundamentals::key_value_storage {

class KeyValueStorageDb;

// The text values under text keys of one table of a key-value storage database, E being the
// table's entity (internals::KeyValueEntity or internals::CredentialsKeyValueEntity). It refers to
// a database object that it does not own and that must outlive it; building it gives up the
// object's prefix lock, which only value() takes again, for its read. Used as its database
// object is: calls are serialised by the callers.
template <typename E>
class GenericKeyValueStorage : public fundamentals::KeyValueStorage {
public:
    explicit GenericKeyValueStorage(KeyValueStorageDb& database);
    ~GenericKeyValueStorage() override;

    // A key not stored throws GeneralDatabaseError "Could not find key '<key>' in the database".
    std::string value(const std::string& key) const override;
    bool hasValue(const std::string& key) const override;
    // Inserts, or replaces the value of a stored key; an empty key or value is refused.
    void setValue(const std::string& key, const std::string& value) override;
    // Unlike the in-memory storage, a key not stored throws GeneralDatabaseError "Trying to remove
    // non existing key.".
    void clearValue(const std::string& key) override;
    std::map<std::string, std::string> allValues() const override;
    void clear() override;

private:
    KeyValueStorageDb& m_database;
};

namespace internals {
class KeyValueEntity;
class CredentialsKeyValueEntity;
}  // namespace internals

extern template class GenericKeyValueStorage<internals::KeyValueEntity>;
extern template class GenericKeyValueStorage<internals::CredentialsKeyValueEntity>;

}  // namespace tolvan::sql_fundamentals::key_value_storage
