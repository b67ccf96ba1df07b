#pragma once

#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::sql_fundamentals::internals {

// Makes a group of writes on one session all-or-nothing: a SAVEPOINT begins on construction and
// is rolled back on destruction unless release() kept its writes. It nests inside a transaction
// the caller has open (only this group's writes are undone) and, outside one, commits on release.
// When it began the transaction itself, a release or roll-back that fails ends that transaction
// with a full roll-back, so that no later write of the session lands in a transaction that is never
// committed; a failed release still throws. The caller holds the session's write lock for the
// whole scope. Used on the session's thread.
class Savepoint {
public:
    Savepoint(DatabaseSession& session, std::string name);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();

    // Keeps the writes made since construction; throws what the database reports (and then keeps
    // nothing when this savepoint began the transaction).
    void release();

private:
    void rollBackLeftTransaction() noexcept;

    DatabaseSession& m_session;
    std::string m_name;
    bool m_outermost;
    bool m_open = true;
};

}  // namespace tolvan::sql_fundamentals::internals
