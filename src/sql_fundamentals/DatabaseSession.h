#pragma once

#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <Poco/Data/Session.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;

namespace tolvan::sql_fundamentals {

class Entity;

namespace internals {
struct BusyHandlerContext;
class PreparedQuery;
class Savepoint;
class StatementCache;
class TransactionScopes;
}  // namespace internals

// The log channel of the database layer's write-lock traffic.
inline constexpr std::string_view databaseChannel = "Database";

// A named connection to one SQLite file. It waits out a busy database for its time-out, takes the
// write lock of its file (one per database key, shared by every session in the process), is listed
// in the registry of running sessions, and carries the last failure a stream was told not to throw.
// Used by one thread at a time; statements and streams borrow it and never outlive it.
//
// Inside an open transaction or savepoint nothing but its owner ends it. What each user of the
// session does, by what its connection has open (a savepoint is an internals::Savepoint):
//
//   user \ what is open         | nothing          | a transaction of | a transaction    | a savepoint,
//                               |                  | the session's,   | with writes      | at any depth
//                               |                  | unwritten        |                  |
//   ----------------------------+------------------+------------------+------------------+-----------------
//   a writer under the lock (1) | its own (2)      | its own (3)      | joins (4)        | joins (4)
//   Savepoint                   | begins, commits  | nests (5)        | nests (5)        | nests (5)
//   Savepoint whole-transaction | as Savepoint     | is it (6)        | nests (5)        | nests (5)
//   commit() and rollback()     | SQLite refuses   | end it           | end it           | refuse (7)
//   other COMMIT or ROLLBACK    | -                | end it           | end it           | refused (8)
//   an upgrade step (9)         | its own          | its own          | commits, its own | refused (9)
//
// (1) An entity stream's store, deleteEntry, deleteAllEntries, a non-entity insertion,
//     DatabaseSessionLockGuard and lockIfUnlocked, lockWrite and unlockWrite, and every store
//     built on them.
// (2) Its statements commit one by one, or by the savepoints of the entity's own store.
// (3) The lock commits the empty transaction, takes the mutex and begins, as the file's writer
//     (beginWrite), a transaction that holds only the writer's work, committed when the lock goes
//     (a failed commit reaches the caller); the owner finds an unwritten transaction of its own
//     open again, also when the begin failed.
// (4) Nothing is committed when the lock comes or goes: the writes stay in what is open, for its
//     owner to keep or roll back. A transaction that has written holds SQLite's write lock on the
//     file already, which keeps other writers out: it does not wait for the file's mutex held by
//     another session, which may be waiting for this transaction.
// (5) A SQLite savepoint: release keeps the writes in what encloses it, destruction without
//     release undoes only its own.
// (6) Scope::TransactionWhenUnwritten: no SQLite savepoint; release leaves the writes to the
//     owner's commit, destruction rolls the transaction back and begins another.
// (7) GeneralDatabaseError "Session '{}' cannot commit its transaction while the savepoint '{}' is
//     open." (or "roll back"); the transaction and its savepoints stay open.
// (8) By the connection's hooks (internals::TransactionScopes): a commit is turned into a roll-back
//     and its statement fails, a roll-back forgets the savepoints it ended; both logged as Errors.
// (9) internals::DatabaseUpgradeStep owns the session while it runs: it commits what came before
//     and runs in a transaction of its own. Inside a savepoint its begin is refused before it
//     changes anything: by (7), or by SQLite where the savepoint began the transaction.
class DatabaseSession : public Poco::Data::Session {
public:
    DatabaseSession(std::string name, const std::string& path, std::chrono::milliseconds busyRetryTimeout);
    DatabaseSession(const DatabaseSession& other);
    DatabaseSession& operator=(const DatabaseSession& other);
    ~DatabaseSession();

    const std::string& name() const { return m_name; }
    const DatabaseOperationResult& errorType() const { return m_errorType; }
    const std::string& errorMessage() const { return m_errorMessage; }
    explicit operator bool() const;
    void reset();

    std::chrono::milliseconds busyRetryTimeout() const { return m_busyRetryTimeout; }

    // Take and release the write lock of the file, as the table above says. Where the lock has a
    // transaction of its own, a failed commit is rolled back, the new transaction begun all the
    // same, and the database error rethrown (after the lock changed hands, for unlockWrite).
    void lockWrite();
    void unlockWrite();
    bool isWriteLocked() const { return m_writeLock.owns_lock() || m_writeLockedByTransaction; }

    // Runs `write`, a statement that changes rows, on a session without the write lock, as the
    // file's writer, so that no write is refused at once, without waiting, after a read:
    //
    //   what the connection has open            | what happens
    //   ----------------------------------------+----------------------------------------------------
    //   a transaction holding SQLite's write    | it runs there
    //   lock (written, or begun as the writer)  |
    //   nothing                                 | under the mutex, in a transaction of its own begun
    //                                           | as the writer and committed after it (a failed
    //                                           | commit rolls back and reaches the caller)
    //   a transaction of the session's that has | it runs there: its own begin of the write waits
    //   neither read nor written                | in the busy handler
    //   a transaction of the session's that has | that transaction is committed (it holds nothing)
    //   read, not written                       | and another begun as the writer under the mutex; it
    //                                           | runs there, and the transaction stays the owner's
    //                                           | to commit, holding SQLite's write lock until then
    //   anything else (a savepoint, a BEGIN of  | it runs there: the owner's savepoint cannot be
    //   the owner's own statement)              | swapped; a Savepoint begins as the writer already
    //
    // Throws DatabaseLockedError, naming the other program's lock, when the lock stays held past the
    // session's time-out; nothing has been written then.
    void runUnlockedWrite(const std::function<void()>& write);

    // Begins a transaction of the session's, as Poco's begin() does, but as the file's writer
    // (BEGIN IMMEDIATE): it takes SQLite's write lock at once, waiting out another connection's in
    // the busy handler for the session's time-out. A deferred transaction that has read is refused
    // at once, without that wait, when it first writes while another connection holds the lock; so
    // every transaction that will write begins here, and one that only reads with begin(). Throws
    // DatabaseLockedError when the lock stays held past the time-out, and then no transaction is open.
    void beginWrite();

    // Those of the Poco session, refused while a savepoint is open (the table above, 7). A commit
    // or roll-back through a plain Poco session or a statement is refused by the connection.
    void commit();
    void rollback();

    // Runs the announcement of a change this session wrote (an entity's, see Entity.h) once every
    // connection can read the change: now, when it is committed, or when the transaction it was
    // written in commits (the owner's, or the savepoint's that began it); a roll-back drops it with
    // the change. Before it, the announcements of transactions committed since run, in order.
    void announceChange(std::function<void()> announcement);

    static std::multimap<std::string, std::string> runningSessions();

    // The SQLite connection, nullptr while the session is closed. It is kept from the open: the
    // library's own look-up of it costs more than running a small statement.
    sqlite3* handle();
    // Those of the Poco session, keeping the handle above up to date. A copy or a plain Poco
    // session sharing the connection must not reopen it.
    void open(const std::string& connect = "");
    void close();
    void reconnect();

    // The session's compiled query of a text fixed in the code, made on first use and handed out
    // reset, for reads repeated by the thousand. Reset it once its rows are read (QueryResetGuard):
    // a query left on a row keeps the file's read open. Each copy of the session has its own.
    internals::PreparedQuery& preparedQuery(const std::string& sql);

    // Entities and manipulators go through a DatabaseStream.
    DatabaseStream operator<<(const Entity& entity);
    DatabaseStream operator>>(Entity& entity);
    DatabaseStream operator<<(DatabaseStream& (*manipulator)(DatabaseStream&));
    DatabaseStream operator>>(DatabaseStream& (*manipulator)(DatabaseStream&));

    // Stored types that are not entities but have their own stream operators on a Poco session.
    // Insertion holds the write lock; both are retried while the database is locked.
    template <typename T>
    requires(!std::is_base_of_v<Entity, std::remove_cv_t<T>> && !std::is_function_v<T> &&
             !std::is_convertible_v<const T&, std::string_view>) DatabaseSession&
    operator<<(const T& object)
    {
        return insertNonEntity([&object](Poco::Data::Session& session) { session << object; });
    }

    template <typename T>
    requires(!std::is_base_of_v<Entity, std::remove_cv_t<T>> && !std::is_function_v<T>) DatabaseSession&
    operator>>(T& object)
    {
        return extractNonEntity([&object](Poco::Data::Session& session) { session >> object; });
    }

private:
    friend class DatabaseStream;
    friend class DatabaseStatement;
    friend class internals::Savepoint;

    // What the connection has open when the lock is taken.
    enum class OpenTransaction {
        None,
        // Begun by the session's owner, with nothing written and no savepoint open in it.
        Unwritten,
        // With writes or an open savepoint, or begun by a statement of its own.
        Claimed,
    };
    OpenTransaction openTransaction();
    void refuseWhileSavepointOpen(const char* ending) const;
    void takeJoinedWriteLock();
    // Takes the file's write mutex for `lock`. The loop thread waits for a holder that works as
    // long as it takes, and for one that waits for another program's lock only within its bound
    // (DatabaseWaits.h): past it, throws DatabaseLockedError.
    void takeWriteMutex(std::unique_lock<std::timed_mutex>& lock);
    void giveUpWriteLock();
    // The savepoints open on the connection, shared with every copy of the session.
    internals::TransactionScopes& transactionScopes() { return *m_scopes; }

    // The prepared statements of this session's statements (each copy has its own).
    internals::StatementCache& preparedStatements() { return *m_preparedStatements; }

    // Replaces the recorded failure; streams call it for a failure they were told not to throw.
    void recordError(DatabaseOperationResult errorType, std::string message);
    DatabaseSession& insertNonEntity(const std::function<void(Poco::Data::Session&)>& write);
    DatabaseSession& extractNonEntity(const std::function<void(Poco::Data::Session&)>& read);
    void installBusyHandler();
    // BEGIN IMMEDIATE on the connection, marked as a writer's begin; throws as beginWrite() does.
    void beginImmediate();
    // The text of DatabaseLockedError for this session's file.
    std::string lockedText();
    // Runs the write, turning the library's "locked" into DatabaseLockedError.
    void writeNamingTheLock(const std::function<void()>& write);
    void rollBackFailedCommit() noexcept;
    // Runs the announcements whose transactions have committed (a failing one is logged).
    void announceCommitted() noexcept;
    void restoreUnwrittenTransaction() noexcept;
    // Commits the unwritten transaction and begins the file's writer's under the mutex, which is
    // held afterwards; on failure neither is, and an unwritten transaction is open again.
    void swapUnwrittenForWriter();

    std::string m_name;
    DatabaseOperationResult m_errorType = DatabaseOperationResult::None;
    std::string m_errorMessage;
    std::unique_lock<std::timed_mutex> m_writeLock;
    // Held without the mutex: the transaction it joined holds SQLite's write lock on the file.
    bool m_writeLockedByTransaction = false;
    // The lock joined an open transaction or savepoint: its release commits nothing.
    bool m_writeLockJoined = false;
    std::chrono::milliseconds m_busyRetryTimeout;
    std::string m_key;
    std::shared_ptr<internals::BusyHandlerContext> m_busyContext;
    std::shared_ptr<internals::TransactionScopes> m_scopes;
    std::unique_ptr<internals::StatementCache> m_preparedStatements;
    sqlite3* m_handle = nullptr;
};

}  // namespace tolvan::sql_fundamentals
