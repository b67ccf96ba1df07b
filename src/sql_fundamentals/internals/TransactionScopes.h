#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tolvan::sql_fundamentals::internals {

// The savepoints open on one SQLite connection, innermost last, as the Savepoint objects of its
// sessions open and close them; every copy of a session on the connection shares one. SQLite
// tells nobody that a savepoint is open, so this is how the write lock knows that the open
// transaction is not its to commit, and how the session refuses an explicit commit or roll-back
// that would end a savepoint from inside it.
//
// It also sits in the connection's commit and roll-back hooks, which see every end of a
// transaction, whatever statement or Poco call made it: a commit while a savepoint is open, other
// than the outermost savepoint's own release, is refused (SQLite rolls the transaction back and the
// statement fails, so the savepoint's work is not half kept); a roll-back of the whole transaction
// while a savepoint is open is logged and forgets the savepoints it ended. Each is logged as an
// Error naming the savepoint.
//
// Used on the thread that uses the connection; the hooks run on it, inside its statements.
class TransactionScopes {
public:
    using Id = std::uint64_t;

    explicit TransactionScopes(std::string sessionName);
    TransactionScopes(const TransactionScopes&) = delete;
    TransactionScopes& operator=(const TransactionScopes&) = delete;

    // Installs the hooks on the connection, with this object as their context, and takes them off.
    void install(sqlite3* connection);
    static void uninstall(sqlite3* connection);

    Id open(std::string name);
    // Forgets the savepoint and every one opened inside it; one that is gone already is no fault here.
    void close(Id id);
    // The savepoint is rolled back to its start: the announcements held since it opened go with the
    // changes they tell of, while those held before it stay with the transaction.
    void rolledBackTo(Id id);
    // Forgets every savepoint: the connection was closed or reopened.
    void clear();

    bool empty() const { return m_open.empty(); }

    // A transaction begun as the file's writer (BEGIN IMMEDIATE) holds SQLite's write lock from its
    // begin, so SQLite reports it as writing before it wrote anything. It is marked here with the
    // connection's count of changed rows, until the hooks see it end.
    void beganAsWriter(sqlite3* connection);
    // Whether the transaction open on the connection has written: it holds the write lock, and was
    // not begun as a writer or has changed rows since.
    bool hasWritten(sqlite3* connection) const;
    // The innermost open savepoint's name; empty when none is open.
    std::string innermost() const;

    // The announcement of a change written in the open transaction waits here for the transaction's
    // end: a reader that acts on it must find the change, which other connections see only once
    // it is committed. A roll-back drops it, as it does the change; so does the roll-back of a
    // savepoint opened before it.
    //
    // SQLite calls the commit hook before it writes the commit, which may still fail: another
    // connection's read lock, a full disk, an I/O error. So the hook only marks the announcements
    // as committing; they count as committed once the connection is out of its transaction with
    // no roll-back between (a failed commit either rolls back, which the roll-back hook sees, or
    // keeps the transaction open). That is checked when the next statement begins and in
    // takeCommitted().
    void holdUntilCommitted(std::function<void()> announcement);
    // The announcements of the transactions committed on the connection since the last call, for
    // the session to run now that the commit has returned.
    std::vector<std::function<void()>> takeCommitted(sqlite3* connection);

    // While it lives, a commit or roll-back of the whole transaction is the outermost savepoint's
    // own end (its release, or its roll-back when it began the transaction). Inactive when
    // `active` is false, so that only the outermost savepoint makes one that counts.
    class Ending {
    public:
        Ending(TransactionScopes& scopes, bool active);
        Ending(const Ending&) = delete;
        Ending& operator=(const Ending&) = delete;
        ~Ending();

    private:
        TransactionScopes& m_scopes;
        bool m_active;
    };

private:
    struct Entry {
        Id id;
        std::string name;
        // How many announcements were held when the savepoint opened.
        std::size_t heldAtOpen;
    };

    static int onCommit(void* context);
    static void onRollback(void* context);
    static int onStatement(unsigned event, void* context, void* statement, void* sql);
    // Moves the committing announcements on to the committed ones once the commit has ended well.
    void confirmCommit(sqlite3* connection) noexcept;

    std::string m_sessionName;
    std::vector<Entry> m_open;
    Id m_next = 1;
    bool m_ending = false;
    // The connection's count of changed rows when the open transaction began as a writer.
    std::optional<std::int64_t> m_changesAtWriterBegin;
    std::vector<std::function<void()>> m_held;
    // Handed on by the commit hook; the commit has not been written yet.
    std::vector<std::function<void()>> m_committing;
    std::vector<std::function<void()>> m_committed;
};

}  // namespace tolvan::sql_fundamentals::internals
