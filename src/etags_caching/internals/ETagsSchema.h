#pragma once

#include "sql_fundamentals/DatabaseUpgrader.h"

#include <string_view>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::etags_caching::internals {

namespace schema_version2 {
extern const std::string_view createTableETagsSql;
}

inline constexpr unsigned currentSchemaVersion = 2;

// Write-ahead logging when the journal mode can change, the table, version 2.
void create(sql_fundamentals::DatabaseSession& session);
// Drops every view and table and records version 0.
void drop(sql_fundamentals::DatabaseSession& session);

template <unsigned N>
class ETagsDbUpgrader;

// Version 1 to 2: write-ahead logging.
template <>
class ETagsDbUpgrader<1u> : public sql_fundamentals::DatabaseUpgrader<1u> {
public:
    explicit ETagsDbUpgrader(sql_fundamentals::DatabaseSession& session);

    void upgrade() override;
};

}  // namespace tolvan::etags_caching::internals
