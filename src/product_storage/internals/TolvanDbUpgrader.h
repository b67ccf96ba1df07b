#pragma once

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_storage::tolvan_db::sql::internals {

// Brings a sound main database from `version` to the current schema, step by step, on the session.
void upgradeTolvanDb(sql_fundamentals::DatabaseSession& session, unsigned version);

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
