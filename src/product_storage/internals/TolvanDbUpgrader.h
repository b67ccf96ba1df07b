#pragma once

#include "sql_fundamentals/DatabaseUpgrader.h"

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_storage::tolvan_db::sql::internals {

// Step N's own work and whether it runs with foreign keys off; library errors of the work are
// replaced by the step's GeneralDatabaseError.
void runTolvanDbUpgradeStep(sql_fundamentals::DatabaseSession& session, unsigned step);
void storeTolvanDbVersion(sql_fundamentals::DatabaseSession& session, unsigned version);
bool tolvanDbUpgradeStepDisablesForeignKeys(unsigned step);

// The step that brings the main database from version N to N + 1, in its own transaction and
// under the file's write lock (held from construction to destruction).
template <unsigned N>
class TolvanDbUpgrader : public sql_fundamentals::DatabaseUpgrader<N> {
public:
    explicit TolvanDbUpgrader(sql_fundamentals::DatabaseSession& session)
        : sql_fundamentals::DatabaseUpgrader<N>(session, "Tolvan DB", &storeTolvanDbVersion)
    {
    }

    void upgrade() override { runTolvanDbUpgradeStep(this->session(), N); }
    bool disablesForeignKeys() const override { return tolvanDbUpgradeStepDisablesForeignKeys(N); }
};

// True when the file holds a table named Manifests; GeneralDatabaseError "TolvanDbSql: Checking
// Manifests table existence failed." when it cannot be read.
bool manifestsTableExists(sql_fundamentals::DatabaseSession& session);

// Brings a sound main database from `version` to the current schema, step by step, on the session.
void upgradeTolvanDb(sql_fundamentals::DatabaseSession& session, unsigned version);

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
