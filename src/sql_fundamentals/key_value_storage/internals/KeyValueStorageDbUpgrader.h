#pragma once

#include "sql_fundamentals/DatabaseUpgrader.h"

namespace tolvan::sql_fundamentals::key_value_storage::internals {

// The upgrade steps of a key-value storage database.
template <unsigned N>
class KeyValueStorageDbUpgrader;

// Version 1 to 2: adds the credentials table and moves the row "credentials" into it.
template <>
class KeyValueStorageDbUpgrader<1u> : public DatabaseUpgrader<1u> {
public:
    explicit KeyValueStorageDbUpgrader(DatabaseSession& session);

    void upgrade() override;
};

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
