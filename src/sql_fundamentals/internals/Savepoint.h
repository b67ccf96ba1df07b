#pragma once

#include <cstdint>
#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::sql_fundamentals::internals {

// Makes a group of writes on one session all-or-nothing: a SAVEPOINT begins on construction and
// is rolled back on destruction unless release() kept its writes. It nests inside a transaction
// the caller has open (only this group's writes are undone) and, outside one, begins the
// transaction as the file's writer (BEGIN IMMEDIATE, waiting out another program's write lock for
// the session's time-out, else DatabaseLockedError) and commits it on release.
// When it began the transaction itself, a release or roll-back that fails ends that transaction
// with a full roll-back, so that no later write of the session lands in a transaction that is never
// committed; a failed release still throws. While it is open the session knows it: a stream or
// lock guard used inside joins it and commits nothing, and a commit from inside is refused (the
// table at DatabaseSession). The caller should hold the session's write lock over the whole scope,
// so that the group reads and writes one state of the file; without it, the first writer inside
// that needs the lock takes it halfway through the group. Used on the session's thread.
class Savepoint {
public:
    // Where a group that writes thousands of rows begins a transaction's writes, it can be that
    // transaction itself: an open SQLite savepoint keeps a copy of every page that the groups and
    // statements nested in it change, and for a large batch that copy outgrows memory and is
    // written to a temporary file, page by page, costing more than the rows themselves.
    enum class Scope {
        // Always a SQLite savepoint.
        Savepoint,
        // In a transaction that has written nothing yet, the transaction itself: a roll-back ends it
        // and begins another (nothing of the caller's is lost, as it wrote nothing), a release keeps
        // the writes for the caller's commit. The caller holds no query open over the scope, as the
        // roll-back would end it. Elsewhere a SQLite savepoint.
        TransactionWhenUnwritten,
    };

    Savepoint(DatabaseSession& session, std::string name, Scope scope = Scope::Savepoint);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();

    // Keeps the writes made since construction; throws what the database reports (and then keeps
    // nothing when this savepoint began the transaction).
    void release();

private:
    void rollBackLeftTransaction() noexcept;
    void close() noexcept;

    DatabaseSession& m_session;
    std::string m_name;
    bool m_outermost;
    // True when the group is the caller's unwritten transaction and no SQLite savepoint was opened.
    bool m_wholeTransaction = false;
    bool m_open = true;
    // The session's record of this group while it is open.
    std::uint64_t m_scope = 0;
};

}  // namespace tolvan::sql_fundamentals::internals
