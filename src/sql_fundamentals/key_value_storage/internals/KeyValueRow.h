#pragma once

#include "sql_fundamentals/Entity.h"

#include <string>
#include <string_view>

namespace tolvan::sql_fundamentals::key_value_storage::internals {

// The statements of one key-value table and whether its values are kept protected.
struct KeyValueTable {
    std::string_view retrieveSql;
    std::string_view updateSql;
    std::string_view insertSql;
    std::string_view removeSql;
    std::string_view existsSql;
    bool protectsValues;
};

// One row of a key-value table: a key and a value, both bound and read as BLOBs of their bytes.
// The entities of the two tables derive from it.
class KeyValueRow : public Entity {
public:
    const std::string& key() const { return m_key; }
    const std::string& value() const { return m_value; }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    void remove(DatabaseSession& session) const override;
    bool exists(DatabaseSession& session) const override;

protected:
    KeyValueRow(std::string key, std::string value, const KeyValueTable& table);

    friend bool operator==(const KeyValueRow& left, const KeyValueRow& right)
    {
        return left.m_key == right.m_key && left.m_value == right.m_value;
    }

private:
    std::string m_key;
    std::string m_value;
    const KeyValueTable* m_table;
};

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
