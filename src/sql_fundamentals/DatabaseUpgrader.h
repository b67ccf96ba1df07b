#pragma once

#include "fundamentals/IncrementalUpgrader.h"
#include "sql_fundamentals/internals/DatabaseUpgradeStep.h"

#include <string>
#include <utility>

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// The base of every schema upgrade step of a database, from version N to N + 1. A step holds its
// session's write lock from construction to destruction; pre() opens the step's transaction and
// post() stores N + 1 through the version writer and commits. A step that fails between the two
// is rolled back when it is destroyed, so that nothing of it is committed, and foreign keys are
// switched on again if the step had switched them off. Used on the thread of its session.
template <unsigned N>
class DatabaseUpgrader : public fundamentals::IncrementalUpgrader<N> {
public:
    using VersionWriter = internals::DatabaseUpgradeStep::VersionWriter;

    DatabaseUpgrader(DatabaseSession& session, std::string databaseName, VersionWriter versionWriter)
        : m_step(session, std::move(databaseName), std::move(versionWriter))
    {
    }

    void pre() override { m_step.begin(disablesForeignKeys()); }
    void post() override { m_step.finish(N + 1, disablesForeignKeys()); }
    // True for a step whose work must run with foreign-key enforcement off.
    virtual bool disablesForeignKeys() const { return false; }

protected:
    DatabaseSession& session() const { return m_step.session(); }
    const std::string& databaseName() const { return m_step.databaseName(); }

private:
    internals::DatabaseUpgradeStep m_step;
};

}  // namespace tolvan::sql_fundamentals
