#include "sql_fundamentals/internals/TransactionScopes.h"

#include "service_library/Logger.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tolvan::sql_fundamentals::internals {

using service_library::Logger;

TransactionScopes::TransactionScopes(std::string sessionName) : m_sessionName(std::move(sessionName)) {}

void TransactionScopes::install(sqlite3* connection)
{
    if (connection == nullptr) {
        return;
    }
    sqlite3_commit_hook(connection, &TransactionScopes::onCommit, this);
    sqlite3_rollback_hook(connection, &TransactionScopes::onRollback, this);
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, &TransactionScopes::onStatement, this);
}

void TransactionScopes::uninstall(sqlite3* connection)
{
    if (connection == nullptr) {
        return;
    }
    sqlite3_commit_hook(connection, nullptr, nullptr);
    sqlite3_rollback_hook(connection, nullptr, nullptr);
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
}

TransactionScopes::Id TransactionScopes::open(std::string name)
{
    const Id id = m_next++;
    m_open.push_back(Entry{id, std::move(name), m_held.size()});
    return id;
}

void TransactionScopes::close(Id id)
{
    const auto found = std::find_if(m_open.begin(), m_open.end(), [id](const Entry& entry) { return entry.id == id; });
    m_open.erase(found, m_open.end());
}

void TransactionScopes::rolledBackTo(Id id)
{
    const auto found = std::find_if(m_open.begin(), m_open.end(), [id](const Entry& entry) { return entry.id == id; });
    if (found == m_open.end()) {
        // Gone with a roll-back of the whole transaction, which dropped the held announcements.
        return;
    }
    if (found->heldAtOpen < m_held.size()) {
        m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(found->heldAtOpen), m_held.end());
    }
}

void TransactionScopes::clear()
{
    m_open.clear();
    m_held.clear();
    m_committing.clear();
    m_ending = false;
    m_changesAtWriterBegin.reset();
}

void TransactionScopes::beganAsWriter(sqlite3* connection)
{
    m_changesAtWriterBegin = sqlite3_total_changes64(connection);
}

bool TransactionScopes::hasWritten(sqlite3* connection) const
{
    if (connection == nullptr || sqlite3_get_autocommit(connection) != 0 ||
        sqlite3_txn_state(connection, nullptr) != SQLITE_TXN_WRITE) {
        return false;
    }
    return !m_changesAtWriterBegin || sqlite3_total_changes64(connection) != *m_changesAtWriterBegin;
}

std::string TransactionScopes::innermost() const
{
    return m_open.empty() ? std::string() : m_open.back().name;
}

void TransactionScopes::holdUntilCommitted(std::function<void()> announcement)
{
    m_held.push_back(std::move(announcement));
}

std::vector<std::function<void()>> TransactionScopes::takeCommitted(sqlite3* connection)
{
    confirmCommit(connection);
    return std::exchange(m_committed, {});
}

void TransactionScopes::confirmCommit(sqlite3* connection) noexcept
{
    // Still in a transaction: the commit failed and kept it open (another connection's lock), to be
    // retried or rolled back.
    if (m_committing.empty() || connection == nullptr || sqlite3_get_autocommit(connection) == 0) {
        return;
    }
    // Moving the functions allocates nothing that could throw: the list's storage goes with them
    // when the committed list is empty, as it is between commits.
    if (m_committed.empty()) {
        m_committed.swap(m_committing);
        return;
    }
    try {
        std::move(m_committing.begin(), m_committing.end(), std::back_inserter(m_committed));
    } catch (...) {
        // Too little memory to keep them: they are told nowhere, as after a roll-back.
    }
    m_committing.clear();
}

int TransactionScopes::onStatement(unsigned /*event*/, void* context, void* statement, void* /*sql*/)
{
    // A statement begins: a commit that ran before it has ended one way or the other by now.
    static_cast<TransactionScopes*>(context)->confirmCommit(sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement)));
    return 0;
}

TransactionScopes::Ending::Ending(TransactionScopes& scopes, bool active) : m_scopes(scopes), m_active(active)
{
    if (m_active) {
        m_scopes.m_ending = true;
    }
}

TransactionScopes::Ending::~Ending()
{
    if (m_active) {
        m_scopes.m_ending = false;
    }
}

int TransactionScopes::onCommit(void* context)
{
    auto& scopes = *static_cast<TransactionScopes*>(context);
    if (scopes.m_open.empty() || scopes.m_ending) {
        scopes.m_changesAtWriterBegin.reset();
        // Moving the functions allocates nothing that could throw out of the hook: the list's
        // storage goes with them when the committing list is empty, as it is between commits. A
        // retried commit of a transaction whose commit failed adds to the ones still there.
        if (scopes.m_committing.empty()) {
            scopes.m_committing.swap(scopes.m_held);
        } else {
            try {
                std::move(scopes.m_held.begin(), scopes.m_held.end(), std::back_inserter(scopes.m_committing));
            } catch (...) {
                // Too little memory to keep them: they are told nowhere, as after a roll-back.
            }
            scopes.m_held.clear();
        }
        return 0;
    }
    try {
        Logger::Error("Session '{}' refused a commit while the savepoint '{}' is open: only the savepoint's owner ends "
                      "it. The transaction is rolled back.",
                      scopes.m_sessionName, scopes.m_open.back().name);
    } catch (...) {
        // The refusal stands whether or not it could be logged.
    }
    // The roll-back that the refusal makes ends every savepoint of the transaction.
    scopes.m_open.clear();
    scopes.m_held.clear();
    scopes.m_committing.clear();
    return 1;
}

void TransactionScopes::onRollback(void* context)
{
    auto& scopes = *static_cast<TransactionScopes*>(context);
    scopes.m_changesAtWriterBegin.reset();
    // Also the roll-back of a commit that failed after the commit hook ran.
    scopes.m_held.clear();
    scopes.m_committing.clear();
    if (scopes.m_open.empty() || scopes.m_ending) {
        return;
    }
    try {
        Logger::Error("Session '{}' had its transaction rolled back while the savepoint '{}' was open.",
                      scopes.m_sessionName, scopes.m_open.back().name);
    } catch (...) {
        // Nothing may leave a hook of the database library.
    }
    scopes.m_open.clear();
}

}  // namespace tolvan::sql_fundamentals::internals
