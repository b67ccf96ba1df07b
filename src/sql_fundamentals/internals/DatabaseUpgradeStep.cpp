/*
 * Runs a schema upgrade as one transaction under the session's write lock. The object takes the
 * lock when built; begin() opens the transaction, the upgrader does its work, and finish() writes
 * the version and commits. If the object dies between the two, the destructor rolls back before it
 * releases the lock. Two flags tell it what is left to undo.
 */
#include "sql_fundamentals/internals/DatabaseUpgradeStep.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <Poco/Exception.h>

namespace tolvan::sql_fundamentals::internals {

using service_library::Logger;

DatabaseUpgradeStep::DatabaseUpgradeStep(DatabaseSession& session, std::string databaseName,
                                         VersionWriter versionWriter)
    : m_session(session), m_databaseName(std::move(databaseName)), m_versionWriter(std::move(versionWriter))
{
    m_session.lockWrite();
}

DatabaseUpgradeStep::~DatabaseUpgradeStep()
{
    if (m_unfinished) {
        rollBackUnfinished();
    }
    try {
        m_session.unlockWrite();
    } catch (const std::exception& error) {
        Logger::Error("Releasing the write lock after the {} upgrade step failed. {}", m_databaseName, error.what());
    }
}

void DatabaseUpgradeStep::begin(bool disablesForeignKeys)
{
    Logger::Info("Starting {} upgrade.", m_databaseName);
    // SQLite ignores a change of foreign key enforcement inside a transaction, so an open one must
    // end first.
    if (m_session.isTransaction()) {
        m_session.commit();
    }
    if (disablesForeignKeys) {
        enableForeignKeys(m_session, false);
        m_foreignKeysSwitchedOff = true;
    }
    // Set before the transaction opens, so that a failing beginWrite() still gets the foreign keys
    // restored.
    m_unfinished = true;
    m_session.beginWrite();
}

void DatabaseUpgradeStep::finish(unsigned version, bool disablesForeignKeys)
{
    // Written in the step's own transaction: the new schema and its version are stored together or
    // not at all.
    m_versionWriter(m_session, version);
    m_session.commit();
    // Cleared only after the commit; if that throws, the destructor still rolls back.
    m_unfinished = false;
    if (disablesForeignKeys) {
        enableForeignKeys(m_session, true);
        m_foreignKeysSwitchedOff = false;
    }
    m_session.begin();
    Logger::Info("{} upgraded.", m_databaseName);
}

// Releasing the lock would commit the step's open transaction, and with it a half-done schema.
void DatabaseUpgradeStep::rollBackUnfinished() noexcept
{
    try {
        if (m_session.isTransaction()) {
            m_session.rollback();
        }
        Logger::Warning("The {} upgrade step failed; its changes are rolled back.", m_databaseName);
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "The failed {} upgrade step could not be rolled back.", m_databaseName);
    } catch (...) {
        Logger::Error("The failed {} upgrade step could not be rolled back.", m_databaseName);
    }
    if (!m_foreignKeysSwitchedOff) {
        return;
    }
    // A separate try, so that the foreign keys come back on even when the rollback failed.
    try {
        enableForeignKeys(m_session, true);
    } catch (const std::exception& error) {
        Logger::Error("Foreign keys could not be switched on again after the failed {} upgrade step. {}",
                      m_databaseName, error.what());
    }
}

}  // namespace tolvan::sql_fundamentals::internals
