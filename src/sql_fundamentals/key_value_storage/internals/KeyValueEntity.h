/*
 * Declares the row type of the general table, with the EntityTrait specialisation that lets
 * generic code list, clear and convert its rows. Its behaviour comes from KeyValueRow.
 */
#pragma once

#include "sql_fundamentals/EntityTrait.h"
#include "sql_fundamentals/key_value_storage/internals/KeyValueRow.h"

#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::sql_fundamentals::key_value_storage::internals {

// One row of the general table KeyValueStorage.
class KeyValueEntity : public KeyValueRow {
public:
    KeyValueEntity(std::string key, std::string value);
};

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals

template <>
struct tolvan::sql_fundamentals::EntityTrait<tolvan::sql_fundamentals::key_value_storage::internals::KeyValueEntity> {
    static const std::string& allEntriesSql();
    static const std::string& deleteAllEntriesSql();
    static key_value_storage::internals::KeyValueEntity toEntity(Poco::Data::Row& row, DatabaseSession& session);
};
