#include "sql_fundamentals/internals/Savepoint.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/TransactionScopes.h"

#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>
#include <sqlite3.h>

namespace tolvan::sql_fundamentals::internals {

using namespace Poco::Data::Keywords;

namespace {

void execute(DatabaseSession& session, const std::string& sql)
{
    WriteStatement statement(session);
    statement << sql, sql_fundamentals::now;
}

bool isInTransaction(DatabaseSession& session)
{
    return sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)) == 0;
}

}  // namespace

// Savepoint names are identifiers of our own code, never outside input.
Savepoint::Savepoint(DatabaseSession& session, std::string name, Scope scope)
    : m_session(session), m_name(std::move(name)), m_outermost(!isInTransaction(session))
{
    if (scope == Scope::TransactionWhenUnwritten && !m_outermost &&
        !m_session.transactionScopes().hasWritten(Poco::Data::SQLite::Utility::dbHandle(session)) &&
        m_session.transactionScopes().empty()) {
        m_wholeTransaction = true;
    } else if (m_outermost) {
        // The group's transaction begins as the file's writer: one begun by the SAVEPOINT would be
        // deferred, and its first write after a read refused at once while another program holds
        // the write lock, instead of waiting for it.
        m_session.beginImmediate();
        try {
            execute(m_session, "SAVEPOINT " + m_name);
        } catch (...) {
            sqlite3_exec(Poco::Data::SQLite::Utility::dbHandle(m_session), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } else {
        execute(m_session, "SAVEPOINT " + m_name);
    }
    // Known to the session from here on: nothing it runs inside ends the group but this object.
    m_scope = m_session.transactionScopes().open(m_name);
}

void Savepoint::close() noexcept
{
    m_session.transactionScopes().close(m_scope);
}

void Savepoint::rollBackLeftTransaction() noexcept
{
    // The outermost SAVEPOINT began the transaction: left open, it would take in every later write
    // of the session, and nothing of it would ever be committed.
    if (!m_outermost || !isInTransaction(m_session)) {
        return;
    }
    char* message = nullptr;
    const int code =
        sqlite3_exec(Poco::Data::SQLite::Utility::dbHandle(m_session), "ROLLBACK", nullptr, nullptr, &message);
    try {
        if (code == SQLITE_OK) {
            service_library::Logger::Warning("Session '{}' rolled back the transaction of the savepoint '{}'.",
                                             m_session.name(), m_name);
        } else {
            service_library::Logger::Error(
                "Session '{}' could not roll back the transaction of the savepoint '{}': {}.", m_session.name(), m_name,
                message != nullptr ? message : "");
        }
    } catch (...) {
        // Logging must not turn a roll-back into a failure of its own.
    }
    sqlite3_free(message);
}

Savepoint::~Savepoint()
{
    if (!m_open) {
        return;
    }
    try {
        if (m_wholeTransaction) {
            // The caller's transaction holds this group's writes only; it stays open for the caller.
            {
                const TransactionScopes::Ending ending(m_session.transactionScopes(), true);
                execute(m_session, "ROLLBACK");
            }
            close();
            execute(m_session, "BEGIN");
            return;
        }
        if (m_outermost) {
            // The group began the transaction: its roll-back is the group's.
            const TransactionScopes::Ending ending(m_session.transactionScopes(), true);
            execute(m_session, "ROLLBACK");
        } else {
            // Its changes go, and the announcements of them, whether or not SQLite could undo them.
            m_session.transactionScopes().rolledBackTo(m_scope);
            execute(m_session, "ROLLBACK TO " + m_name);
            execute(m_session, "RELEASE " + m_name);
        }
    } catch (const Poco::Exception& error) {
        service_library::Logger::ExceptionWarning(error, "Session '{}' could not roll back the savepoint '{}'.",
                                                  m_session.name(), m_name);
    } catch (...) {
        service_library::Logger::Warning("Session '{}' could not roll back the savepoint '{}'.", m_session.name(),
                                         m_name);
    }
    close();
    rollBackLeftTransaction();
}

void Savepoint::release()
{
    if (m_wholeTransaction) {
        // The writes stay in the caller's transaction, as those of a nested savepoint do.
        m_open = false;
        close();
        return;
    }
    try {
        // The release of the outermost savepoint is the commit of the transaction it began.
        const TransactionScopes::Ending ending(m_session.transactionScopes(), m_outermost);
        execute(m_session, "RELEASE " + m_name);
        if (m_outermost) {
            execute(m_session, "COMMIT");
        }
    } catch (...) {
        if (m_outermost) {
            // The release was the commit: nothing of the group is kept, and the caller learns it.
            m_open = false;
            close();
            rollBackLeftTransaction();
        }
        throw;
    }
    m_open = false;
    close();
    rollBackLeftTransaction();
    if (m_outermost) {
        m_session.announceCommitted();
    }
}

}  // namespace tolvan::sql_fundamentals::internals
