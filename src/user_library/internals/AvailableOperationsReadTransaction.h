#pragma once

#include "fundamentals/ProductId.h"

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// A read transaction the available-operations checks share on one connection. A page checks its
// releases by the thousand, a handful of reads each: one read transaction instead of one per read
// spares most of the file locking, and the reads see one state. Begun on the connection itself
// (the session's own begin compiles its statement every time), so the session does not count it
// as its transaction: whoever holds it ends it before anything is stored on the session. Used on
// the session's thread only.
class AvailableOperationsReadTransaction {
public:
    explicit AvailableOperationsReadTransaction(sql_fundamentals::DatabaseSession& session);
    AvailableOperationsReadTransaction(const AvailableOperationsReadTransaction&) = delete;
    AvailableOperationsReadTransaction& operator=(const AvailableOperationsReadTransaction&) = delete;
    // Ends the transaction if it is still open.
    ~AvailableOperationsReadTransaction();

    // Begins the transaction for the checks of the product unless it is open already or the
    // session has a transaction of its own; a failure is logged and the reads go without one.
    void beginFor(const fundamentals::ProductId& productId);
    // Commits the transaction if it is open (only reads are in it); a failure is logged with the
    // product that began it and the transaction rolled back.
    void end() noexcept;
    bool isOpen() const { return m_open; }

private:
    sql_fundamentals::DatabaseSession& m_session;
    // The product whose checks began the open transaction.
    fundamentals::ProductId m_beganFor;
    bool m_open = false;
};

}  // namespace tolvan::user_library::internals
