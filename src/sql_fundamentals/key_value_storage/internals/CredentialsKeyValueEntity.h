/*
 * Declares the row type of the credentials table and the EntityTrait specialisation through which
 * generic code lists, clears and converts its rows. Entities carry plain values in memory; only
 * the stored column is protected.
 */
#pragma once

#include "sql_fundamentals/EntityTrait.h"
#include "sql_fundamentals/key_value_storage/internals/KeyValueRow.h"

#include <string>

namespace Poco::Data {
class Row;
}

namespace tolvan::sql_fundamentals::key_value_storage::internals {

// One row of the credentials table CredentialsKeyValueStorage, whose values are stored protected.
class CredentialsKeyValueEntity : public KeyValueRow {
public:
    CredentialsKeyValueEntity(std::string key, std::string value);
};

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals

// Must be visible wherever the trait is used with this entity, hence its place beside the class.
template <>
struct tolvan::sql_fundamentals::EntityTrait<
    tolvan::sql_fundamentals::key_value_storage::internals::CredentialsKeyValueEntity> {
    static const std::string& allEntriesSql();
    static const std::string& deleteAllEntriesSql();
    static key_value_storage::internals::CredentialsKeyValueEntity toEntity(Poco::Data::Row& row,
                                                                            DatabaseSession& session);
};
