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
class StatementCache;
}  // namespace internals

// The log channel of the database layer's write-lock traffic.
inline constexpr std::string_view databaseChannel = "Database";

// A named connection to one SQLite file. It waits out a busy database for its time-out, takes the
// write lock of its file (one per database key, shared by every session in the process), is listed
// in the registry of running sessions, and carries the last failure a stream was told not to throw.
// Used by one thread at a time; statements and streams borrow it and never outlive it.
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

    // Take and release the write lock of the file. An open transaction is committed and a new one
    // begun around the change; a failed commit is rolled back, the new transaction begun all the
    // same, and the database error rethrown (after the lock changed hands, for unlockWrite).
    void lockWrite();
    void unlockWrite();
    bool isWriteLocked() const { return m_writeLock.owns_lock(); }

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

    // The prepared statements of this session's statements (each copy has its own).
    internals::StatementCache& preparedStatements() { return *m_preparedStatements; }

    // Replaces the recorded failure; streams call it for a failure they were told not to throw.
    void recordError(DatabaseOperationResult errorType, std::string message);
    DatabaseSession& insertNonEntity(const std::function<void(Poco::Data::Session&)>& write);
    DatabaseSession& extractNonEntity(const std::function<void(Poco::Data::Session&)>& read);
    void installBusyHandler();
    void rollBackFailedCommit() noexcept;

    std::string m_name;
    DatabaseOperationResult m_errorType = DatabaseOperationResult::None;
    std::string m_errorMessage;
    std::unique_lock<std::mutex> m_writeLock;
    std::chrono::milliseconds m_busyRetryTimeout;
    std::string m_key;
    std::shared_ptr<internals::BusyHandlerContext> m_busyContext;
    std::unique_ptr<internals::StatementCache> m_preparedStatements;
    sqlite3* m_handle = nullptr;
};

}  // namespace tolvan::sql_fundamentals
