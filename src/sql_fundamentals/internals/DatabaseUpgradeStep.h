#pragma once

#include <functional>
#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::sql_fundamentals::internals {

// What every DatabaseUpgrader<N> does around its own work, whatever its N.
class DatabaseUpgradeStep {
public:
    using VersionWriter = std::function<void(DatabaseSession&, unsigned)>;

    // Takes the session's write lock (refused when the session already holds it).
    DatabaseUpgradeStep(DatabaseSession& session, std::string databaseName, VersionWriter versionWriter);
    DatabaseUpgradeStep(const DatabaseUpgradeStep&) = delete;
    DatabaseUpgradeStep& operator=(const DatabaseUpgradeStep&) = delete;
    // Rolls back a step that began and did not finish, then releases the write lock.
    ~DatabaseUpgradeStep();

    void begin(bool disablesForeignKeys);
    void finish(unsigned version, bool disablesForeignKeys);

    DatabaseSession& session() const { return m_session; }
    const std::string& databaseName() const { return m_databaseName; }

private:
    void rollBackUnfinished() noexcept;

    DatabaseSession& m_session;
    std::string m_databaseName;
    VersionWriter m_versionWriter;
    bool m_unfinished = false;
    bool m_foreignKeysSwitchedOff = false;
};

}  // namespace tolvan::sql_fundamentals::internals
