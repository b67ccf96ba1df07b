#include "sql_fundamentals/DatabaseSession.h"

#include "fundamentals/Retry.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/internals/BusyHandler.h"
#include "sql_fundamentals/internals/SessionRegistry.h"
#include "sql_fundamentals/internals/StatementCache.h"
#include "sql_fundamentals/internals/TransactionScopes.h"
#include "sql_fundamentals/internals/WriteLockScope.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <exception>
#include <mutex>

namespace tolvan::sql_fundamentals {
namespace {

using service_library::Logger;

constexpr unsigned char nonEntityMaxRetries = 5;
// Poco keeps retrying a failing open for its login time-out (60 s by default), which would
// freeze the caller for a minute on a file that cannot be opened.
constexpr std::size_t openTimeoutSeconds = 5;

Poco::Data::Session openPocoSession(const std::string& name, const std::string& path)
{
    static const bool registered = [] {
        Poco::Data::SQLite::Connector::registerConnector();
        return true;
    }();
    (void)registered;
    try {
        return Poco::Data::Session("SQLite", path, openTimeoutSeconds);
    } catch (const Poco::Exception& error) {
        throw GeneralDatabaseError("Failed to connect to database '" + path + "' for '" + name + "'.", error);
    }
}

internals::SessionRegistry& registry()
{
    return internals::SessionRegistry::instance();
}

}  // namespace

DatabaseSession::DatabaseSession(std::string name, const std::string& path, std::chrono::milliseconds busyRetryTimeout)
    : Poco::Data::Session(openPocoSession(name, path)), m_name(std::move(name)), m_busyRetryTimeout(busyRetryTimeout),
      m_key(uri()), m_scopes(std::make_shared<internals::TransactionScopes>(m_name)),
      m_preparedStatements(std::make_unique<internals::StatementCache>())
{
    try {
        m_handle = Poco::Data::SQLite::Utility::dbHandle(*this);
        m_writeLock = std::unique_lock(registry().writeMutex(m_key), std::defer_lock);
        registry().add(m_key, m_name);
        try {
            installBusyHandler();
        } catch (...) {
            registry().remove(m_key, m_name);
            throw;
        }
        m_scopes->install(m_handle);
    } catch (const Poco::Exception& error) {
        throw GeneralDatabaseError("Failed to connect to database '" + path + "' for '" + m_name + "'.", error);
    }
}

void DatabaseSession::installBusyHandler()
{
    m_busyContext = std::make_shared<internals::BusyHandlerContext>(
        internals::BusyHandlerContext{m_name, m_key, m_busyRetryTimeout});
    const int code = sqlite3_busy_handler(m_handle, &internals::busyHandler, m_busyContext.get());
    if (code != SQLITE_OK) {
        throw GeneralDatabaseError("Failed to set the SQLite busy handler. Error Code: " + std::to_string(code));
    }
}

DatabaseSession::DatabaseSession(const DatabaseSession& other)
    : Poco::Data::Session(other), m_name(other.m_name), m_errorType(other.m_errorType),
      m_errorMessage(other.m_errorMessage), m_writeLock(registry().writeMutex(other.m_key), std::defer_lock),
      m_busyRetryTimeout(other.m_busyRetryTimeout), m_key(other.m_key), m_busyContext(other.m_busyContext),
      m_scopes(other.m_scopes), m_preparedStatements(std::make_unique<internals::StatementCache>()),
      m_handle(other.m_handle)
{
    registry().add(m_key, m_name);
}

DatabaseSession& DatabaseSession::operator=(const DatabaseSession& other)
{
    if (this == &other) {
        return *this;
    }
    if (!registry().remove(m_key, m_name)) {
        Logger::Warning("Failed to remove session '{}' during assignment.", m_name);
    }
    // Statements of the connection given up go before it may close, and its hooks with the last
    // session on it: a plain Poco copy may keep it open.
    m_preparedStatements->clear();
    if (m_scopes.use_count() == 1) {
        internals::TransactionScopes::uninstall(handle());
    }
    Poco::Data::Session::operator=(other);
    m_name = other.m_name;
    m_errorType = other.m_errorType;
    m_errorMessage = other.m_errorMessage;
    giveUpWriteLock();
    m_key = other.m_key;
    m_writeLock = std::unique_lock(registry().writeMutex(m_key), std::defer_lock);
    m_busyContext = other.m_busyContext;
    m_scopes = other.m_scopes;
    m_handle = other.m_handle;
    registry().add(m_key, m_name);
    m_busyRetryTimeout = other.m_busyRetryTimeout;
    return *this;
}

DatabaseSession::~DatabaseSession()
{
    // A commit by a statement of its own (a plain "COMMIT") is told here at the latest.
    announceCommitted();
    try {
        if (isFailure(m_errorType)) {
            Logger::Error("Tolvan DB session '{}' is being destroyed without consuming the error: {} ({}).", m_name,
                          fundamentals::string_algorithms::toString(m_errorType), m_errorMessage);
        }
        if (!registry().remove(m_key, m_name)) {
            Logger::Warning("Failed to remove finished session '{}'.", m_name);
        }
        giveUpWriteLock();
        // The connection stays open while another copy (or a plain Poco copy) shares it: its
        // busy handler and hooks must not point at contexts that go with the last session.
        if (m_busyContext.use_count() == 1 && isConnected()) {
            sqlite3_busy_handler(Poco::Data::SQLite::Utility::dbHandle(*this), nullptr, nullptr);
        }
        if (m_scopes.use_count() == 1 && isConnected()) {
            internals::TransactionScopes::uninstall(Poco::Data::SQLite::Utility::dbHandle(*this));
        }
    } catch (...) {
        // Nothing may leave a destructor; what failed here was already logged or cannot be.
    }
}

DatabaseSession::operator bool() const
{
    return isSuccess(m_errorType);
}

internals::PreparedQuery& DatabaseSession::preparedQuery(const std::string& sql)
{
    return m_preparedStatements->query(*this, handle(), sql);
}

sqlite3* DatabaseSession::handle()
{
    // A copy, or the Poco base, may have closed the shared connection; its handle went with it.
    return isConnected() ? m_handle : nullptr;
}

void DatabaseSession::open(const std::string& connect)
{
    Poco::Data::Session::open(connect);
    m_handle = Poco::Data::SQLite::Utility::dbHandle(*this);
    m_scopes->clear();
    m_scopes->install(m_handle);
}

void DatabaseSession::close()
{
    Poco::Data::Session::close();
    m_handle = nullptr;
    m_scopes->clear();
}

void DatabaseSession::reconnect()
{
    Poco::Data::Session::reconnect();
    m_handle = Poco::Data::SQLite::Utility::dbHandle(*this);
    m_scopes->clear();
    m_scopes->install(m_handle);
}

void DatabaseSession::reset()
{
    m_errorType = DatabaseOperationResult::None;
    m_errorMessage.clear();
}

void DatabaseSession::recordError(DatabaseOperationResult errorType, std::string message)
{
    m_errorType = errorType;
    m_errorMessage = std::move(message);
}

DatabaseSession::OpenTransaction DatabaseSession::openTransaction()
{
    sqlite3* connection = handle();
    if (connection == nullptr || sqlite3_get_autocommit(connection) != 0) {
        return OpenTransaction::None;
    }
    if (isTransaction() && m_scopes->empty() && !m_scopes->hasWritten(connection)) {
        return OpenTransaction::Unwritten;
    }
    return OpenTransaction::Claimed;
}

void DatabaseSession::lockWrite()
{
    if (isWriteLocked()) {
        throw GeneralDatabaseError(fmt::format("Session '{}' is already locked!", m_name));
    }
    switch (openTransaction()) {
    case OpenTransaction::None:
        takeWriteMutex(m_writeLock);
        return;
    case OpenTransaction::Claimed:
        takeJoinedWriteLock();
        return;
    case OpenTransaction::Unwritten:
        break;
    }
    // The transaction holds nothing of its owner's: the work under the lock gets one of its own,
    // begun after the lock so that it reads what the writer before it committed. A failed commit
    // keeps the open transaction, so that a retry can commit it later; the lock stays as it was.
    swapUnwrittenForWriter();
}

void DatabaseSession::swapUnwrittenForWriter()
{
    commit();
    try {
        takeWriteMutex(m_writeLock);
    } catch (...) {
        restoreUnwrittenTransaction();
        throw;
    }
    try {
        beginWrite();
    } catch (...) {
        m_writeLock.unlock();
        restoreUnwrittenTransaction();
        throw;
    }
}

void DatabaseSession::restoreUnwrittenTransaction() noexcept
{
    // The owner had a transaction open that wrote nothing: it finds one open again. A deferred
    // begin takes no lock, so only a connection that is gone fails it.
    try {
        if (!isTransaction()) {
            begin();
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Session '{}' could not begin a new transaction.", m_name);
    } catch (...) {
        Logger::Warning("Session '{}' could not begin a new transaction.", m_name);
    }
}

void DatabaseSession::beginWrite()
{
    // Only Poco's begin marks the transaction as the session's, and it begins deferred. Its
    // transaction has read and locked nothing yet, so it is swapped for a writer's.
    Poco::Data::Session::begin();
    if (sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Poco::Data::Session::rollback();
        throw GeneralDatabaseError(
            fmt::format("Session '{}' could not begin writing: {}.", m_name, sqlite3_errmsg(handle())));
    }
    try {
        beginImmediate();
    } catch (...) {
        // Poco still counts a transaction open: it is given one to end, so that its mark goes.
        if (sqlite3_exec(handle(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
            Poco::Data::Session::rollback();
        }
        throw;
    }
}

std::string DatabaseSession::lockedText()
{
    sqlite3* connection = handle();
    const char* file = connection != nullptr ? sqlite3_db_filename(connection, "main") : nullptr;
    // The main thread gives up long before the session's time-out.
    if (registry().loopThreadWaitEnd(std::chrono::steady_clock::now())) {
        return fmt::format("Session '{}' could not write to the database '{}': another program held its write lock "
                           "for longer than the main thread waits.",
                           m_name, file != nullptr ? file : "");
    }
    return fmt::format("Session '{}' could not write to the database '{}': another program held its write lock for "
                       "longer than {} ms.",
                       m_name, file != nullptr ? file : "", m_busyRetryTimeout.count());
}

void DatabaseSession::writeNamingTheLock(const std::function<void()>& write)
{
    try {
        write();
    } catch (const Poco::Data::SQLite::DBLockedException& error) {
        throw DatabaseLockedError(lockedText(), error);
    }
}

void DatabaseSession::runUnlockedWrite(const std::function<void()>& write)
{
    sqlite3* connection = handle();
    if (isWriteLocked() || connection == nullptr || sqlite3_txn_state(connection, "main") == SQLITE_TXN_WRITE) {
        write();
        return;
    }
    const OpenTransaction open = openTransaction();
    if (open == OpenTransaction::Claimed ||
        (open == OpenTransaction::Unwritten && sqlite3_txn_state(connection, "main") == SQLITE_TXN_NONE)) {
        // Nothing read yet: the write's own begin waits in the busy handler (and what the owner set
        // for its transaction, such as deferred foreign keys, stays). A savepoint of the owner's
        // cannot be swapped.
        writeNamingTheLock(write);
        return;
    }
    switch (open) {
    case OpenTransaction::Claimed:
        return;
    case OpenTransaction::Unwritten:
        // The reads of the transaction are over; what it writes from here on is its owner's, as if
        // it had begun as the writer.
        swapUnwrittenForWriter();
        m_writeLock.unlock();
        write();
        return;
    case OpenTransaction::None:
        break;
    }
    std::unique_lock writer(*m_writeLock.mutex(), std::defer_lock);
    takeWriteMutex(writer);
    try {
        beginImmediate();
    } catch (const DatabaseLockedError&) {
        throw;
    } catch (const GeneralDatabaseError&) {
        // A connection that cannot begin (closed underneath, for one) fails the statement with the
        // library's own error, as it always did.
        write();
        return;
    }
    try {
        write();
    } catch (...) {
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    char* message = nullptr;
    if (sqlite3_exec(connection, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : sqlite3_errmsg(connection);
        sqlite3_free(message);
        if (sqlite3_get_autocommit(connection) == 0) {
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw GeneralDatabaseError(fmt::format("Session '{}' could not commit its write: {}.", m_name, text));
    }
    announceCommitted();
}

void DatabaseSession::beginImmediate()
{
    sqlite3* connection = handle();
    if (connection == nullptr) {
        throw GeneralDatabaseError(fmt::format("Session '{}' cannot begin writing: it is closed.", m_name));
    }
    const int code = sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        m_scopes->beganAsWriter(connection);
        return;
    }
    const char* file = sqlite3_db_filename(connection, "main");
    if ((code & 0xff) == SQLITE_BUSY) {
        throw DatabaseLockedError(lockedText());
    }
    throw GeneralDatabaseError(fmt::format("Session '{}' could not begin writing to the database '{}': {}.", m_name,
                                           file != nullptr ? file : "", sqlite3_errmsg(connection)));
}

void DatabaseSession::takeJoinedWriteLock()
{
    // A transaction that has written holds SQLite's write lock on the file, which keeps every other
    // writer out already. The session that holds the mutex may be waiting for this transaction's
    // commit in its busy handler: waiting for the mutex here would wait for it in turn.
    sqlite3* connection = handle();
    if (connection != nullptr && sqlite3_txn_state(connection, "main") == SQLITE_TXN_WRITE) {
        m_writeLockedByTransaction = !m_writeLock.try_lock();
    } else {
        takeWriteMutex(m_writeLock);
    }
    m_writeLockJoined = true;
}

void DatabaseSession::takeWriteMutex(std::unique_lock<std::timed_mutex>& lock)
{
    const auto began = std::chrono::steady_clock::now();
    if (!registry().loopThreadWaitEnd(began)) {
        lock.lock();
        return;
    }
    // The mutex's holder is another writer of the client. While it works (a library sync's rows, a
    // placement's files), the main thread waits for it as every thread does, in a stop too (within a few of its
    // bounds): failing here would lose the main thread's write for no other program's sake (on a busy machine the
    // client's own work takes longer than a bound), and the holder's own waits for other
    // programs end with the stop's bound. Only once the holder itself waits for another program's
    // lock does the main thread's bound, or the stop's, apply, and it gives up:
    //   holder works, no stop               -> wait for it
    //   holder works, in a stop             -> wait for it up to six of the stop's bounds (a
    //                                          holder that does not let go, on a disk that does
    //                                          not answer, does not hold the stop without end)
    //   holder waits for another program    -> give up at the loop's bound, or the stop's
    //   anything else (no loop bound)       -> wait, as every other thread
    constexpr std::chrono::milliseconds look{10};
    for (;;) {
        if (lock.try_lock_for(look)) {
            return;
        }
        const auto end = registry().loopThreadWaitEnd(began);
        if (!end) {
            lock.lock();
            return;
        }
        if (std::chrono::steady_clock::now() >= *end && registry().isBusyWaitedOn(m_key)) {
            break;
        }
        // A stop cuts this wait as it cuts every wait for another program: the loop then takes its
        // way to the end.
        if (registry().isPastWaitBound(began) && registry().isBusyWaitedOn(m_key)) {
            Logger::Warning("The session '{}' stops waiting for the database's write lock, whose holder waits for "
                            "another program: the client is stopping.",
                            m_name);
            throw DatabaseLockedError(fmt::format("Session '{}' could not write to the database: the writer that "
                                                  "held its write lock waited for another program past the stop's "
                                                  "bound.",
                                                  m_name));
        }
        if (registry().isPastWorkingWriterBound(began)) {
            Logger::Warning("The session '{}' stops waiting for the database's write lock, which another writer of "
                            "the client has held for several of the stop's bounds: the client is stopping.",
                            m_name);
            throw DatabaseLockedError(fmt::format("Session '{}' could not write to the database: another writer of "
                                                  "the client held its write lock for several of the stop's bounds.",
                                                  m_name));
        }
    }
    Logger::Warning("The session '{}' stops waiting for the database's write lock, whose holder waits for another "
                    "program: the main thread takes the user's input first.",
                    m_name);
    registry().noteLoopHeldOut();
    throw DatabaseLockedError(fmt::format("Session '{}' could not write to the database: the writer that held its "
                                          "write lock waited for another program for longer than the main thread "
                                          "waits.",
                                          m_name));
}

void DatabaseSession::giveUpWriteLock()
{
    if (m_writeLock.owns_lock()) {
        m_writeLock.unlock();
    }
    m_writeLockedByTransaction = false;
    m_writeLockJoined = false;
}

void DatabaseSession::unlockWrite()
{
    if (!isWriteLocked()) {
        throw GeneralDatabaseError(fmt::format("Session '{}' is already unlocked!", m_name));
    }
    // A transaction open now was begun under the lock, unless the lock joined it. Only one of the
    // session's own, with no savepoint open in it, is the lock's to commit: a savepoint that
    // outlives the lock is its owner's to end, and the transaction with it.
    sqlite3* connection = handle();
    if (m_writeLockJoined || !isTransaction() || connection == nullptr || sqlite3_get_autocommit(connection) != 0 ||
        !m_scopes->empty()) {
        giveUpWriteLock();
        return;
    }
    // The lock changes hands in every case: a commit that fails must not block every later writer.
    // Its transaction is rolled back, so that the file is not left locked for other connections,
    // and the failure goes on to the caller: what was written under the lock is not on disk.
    std::exception_ptr failure;
    try {
        commit();
    } catch (const Poco::Exception&) {
        failure = std::current_exception();
        rollBackFailedCommit();
    }
    giveUpWriteLock();
    try {
        begin();
    } catch (const Poco::Exception& error) {
        if (!failure) {
            throw;
        }
        Logger::ExceptionWarning(error, "Session '{}' could not begin a new transaction.", m_name);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DatabaseSession::refuseWhileSavepointOpen(const char* ending) const
{
    if (!m_scopes->empty()) {
        throw GeneralDatabaseError(
            fmt::format("Session '{}' cannot {} its transaction while the savepoint '{}' is open.", m_name, ending,
                        m_scopes->innermost()));
    }
}

void DatabaseSession::commit()
{
    refuseWhileSavepointOpen("commit");
    Poco::Data::Session::commit();
    announceCommitted();
}

void DatabaseSession::announceChange(std::function<void()> announcement)
{
    announceCommitted();
    if (!announcement) {
        return;
    }
    // A change still in the open transaction is not what other connections read yet: a reader
    // told of it now would read the state before it, and nobody would tell it again.
    if (m_scopes && m_scopes->hasWritten(handle())) {
        m_scopes->holdUntilCommitted(std::move(announcement));
        return;
    }
    announcement();
}

void DatabaseSession::announceCommitted() noexcept
{
    if (!m_scopes) {
        return;
    }
    for (const std::function<void()>& announcement : m_scopes->takeCommitted(handle())) {
        try {
            announcement();
        } catch (const std::exception& error) {
            try {
                Logger::Error("Session '{}' could not announce a committed change: {}", m_name, error.what());
            } catch (...) {
                // The other announcements run whether or not this one could be logged.
            }
        }
    }
}

void DatabaseSession::rollback()
{
    refuseWhileSavepointOpen("roll back");
    Poco::Data::Session::rollback();
}

void DatabaseSession::rollBackFailedCommit() noexcept
{
    try {
        Logger::Warning("The commit of session '{}' failed; its transaction is rolled back.", m_name);
        if (sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(*this)) == 0) {
            rollback();
        }
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Session '{}' could not roll back its transaction.", m_name);
    } catch (...) {
        Logger::Warning("Session '{}' could not roll back its transaction.", m_name);
    }
}

std::multimap<std::string, std::string> DatabaseSession::runningSessions()
{
    return registry().snapshot();
}

DatabaseStream DatabaseSession::operator<<(const Entity& entity)
{
    DatabaseStream stream(*this);
    std::move(stream) << entity;
    return stream;
}

DatabaseStream DatabaseSession::operator>>(Entity& entity)
{
    DatabaseStream stream(*this);
    std::move(stream) >> entity;
    return stream;
}

DatabaseStream DatabaseSession::operator<<(DatabaseStream& (*manipulator)(DatabaseStream&))
{
    DatabaseStream stream(*this);
    manipulator(stream);
    return stream;
}

DatabaseStream DatabaseSession::operator>>(DatabaseStream& (*manipulator)(DatabaseStream&))
{
    return *this << manipulator;
}

DatabaseSession& DatabaseSession::insertNonEntity(const std::function<void(Poco::Data::Session&)>& write)
{
    const std::function<DatabaseSession&()> attempt = [this, &write]() -> DatabaseSession& {
        internals::runUnderWriteLock(
            *this, "Releasing Non-Entity Write Lock for session " + m_name,
            [this] { Logger::Debug("Locking non-entity write statement guard for '{}'.", m_name); },
            [this] { Logger::Debug("Released non-entity write lock for session '{}'.", m_name); },
            [this, &write] { write(*this); });
        return *this;
    };
    return fundamentals::retry<DatabaseSession&, Poco::Data::SQLite::DBLockedException>(
        "Non-entity Stream Insertion: " + m_name, nonEntityMaxRetries, attempt);
}

DatabaseSession& DatabaseSession::extractNonEntity(const std::function<void(Poco::Data::Session&)>& read)
{
    const std::function<DatabaseSession&()> attempt = [this, &read]() -> DatabaseSession& {
        read(*this);
        return *this;
    };
    return fundamentals::retry<DatabaseSession&, Poco::Data::SQLite::DBLockedException>(
        "Non-entity Stream Extraction: " + m_name, nonEntityMaxRetries, attempt);
}

}  // namespace tolvan::sql_fundamentals
