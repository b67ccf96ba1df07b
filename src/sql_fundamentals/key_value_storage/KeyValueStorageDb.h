#pragma once

#include "sql_fundamentals/OptimizedSessionInterface.h"

#include <chrono>
#include <memory>
#include <string>

namespace tolvan::sql_fundamentals::key_value_storage {

namespace internals {
class PrefixLock;
}

// The key-value storage database of one prefix, kept open by its owner. It holds the process-wide
// lock of its prefix from construction until release(), so that the different database objects of
// one prefix take turns; the lock is not tied to a thread, and may be released on another thread
// than the one that took it. Neither copied nor assigned. Calls on one object are serialised by
// its callers.
class KeyValueStorageDb : public OptimizedSessionInterface {
public:
    // Waits for the prefix's lock and opens the session `name` on the prefix's file. A failure to
    // open gives the lock up and throws TracedError "Creating key value storage DB session failed";
    // taking the lock again on the thread that holds it through another object throws
    // std::system_error (resource deadlock would occur).
    KeyValueStorageDb(std::string name, const std::string& prefix);
    // Takes the prefix's lock the same way and adopts a session opened elsewhere.
    KeyValueStorageDb(const std::string& prefix, std::unique_ptr<DatabaseSession> session);
    KeyValueStorageDb(const KeyValueStorageDb&) = delete;
    KeyValueStorageDb& operator=(const KeyValueStorageDb&) = delete;
    // Closes the session, then gives the lock up when held.
    ~KeyValueStorageDb() override;

    DatabaseSession& session() override;
    // Sessions opened afterwards wait for a busy database this long instead of 15 s.
    static void setBusyTimeoutForTesting(std::chrono::milliseconds timeout);
    void release() override;
    void reacquire() override;

private:
    internals::PrefixLock& m_lock;
    bool m_holdsLock = false;
    std::unique_ptr<DatabaseSession> m_session;
};

}  // namespace tolvan::sql_fundamentals::key_value_storage
