#include "sql_fundamentals/key_value_storage/KeyValueStorageDb.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"
#include "sql_fundamentals/key_value_storage/internals/PrefixLock.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace tolvan::sql_fundamentals::key_value_storage {
namespace {

using service_library::Logger;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds busyRetryTimeout = 15000ms;
std::atomic<std::chrono::milliseconds::rep> busyRetryTimeoutInUse{busyRetryTimeout.count()};

std::unique_ptr<DatabaseSession> openSession(std::string name, const std::string& prefix, internals::PrefixLock& lock)
{
    try {
        return std::make_unique<DatabaseSession>(std::move(name), keyValueStorageDbFile(prefix),
                                                 std::chrono::milliseconds(busyRetryTimeoutInUse.load()));
    } catch (const std::exception& error) {
        lock.unlock();
        throw error_handling::TracedError("Creating key value storage DB session failed", error);
    }
}

internals::PrefixLock& lockedPrefix(const std::string& prefix)
{
    internals::PrefixLock& lock = internals::PrefixLock::of(prefix);
    lock.lock();
    return lock;
}

}  // namespace

KeyValueStorageDb::KeyValueStorageDb(std::string name, const std::string& prefix)
    : m_lock(lockedPrefix(prefix)), m_holdsLock(true), m_session(openSession(std::move(name), prefix, m_lock))
{
    Logger::Debug("Taking lock for session {}.", m_session->name());
}

KeyValueStorageDb::KeyValueStorageDb(const std::string& prefix, std::unique_ptr<DatabaseSession> session)
    : m_lock(lockedPrefix(prefix)), m_holdsLock(true), m_session(std::move(session))
{
    Logger::Debug("Taking lock for fake session {}.", m_session ? m_session->name() : std::string());
}

KeyValueStorageDb::~KeyValueStorageDb()
{
    try {
        if (m_session) {
            m_session->close();
            Logger::Debug("Releasing lock for session {}.", m_session->name());
            m_session.reset();
        }
    } catch (const std::exception& error) {
        Logger::Error("Closing the key value storage DB session failed. {}", error.what());
    }
    if (m_holdsLock) {
        try {
            m_lock.unlock();
        } catch (const std::system_error& error) {
            Logger::Error("Releasing the key value storage DB lock failed. {}", error.what());
        }
    }
}

DatabaseSession& KeyValueStorageDb::session()
{
    return *m_session;
}

void KeyValueStorageDb::setBusyTimeoutForTesting(std::chrono::milliseconds timeout)
{
    busyRetryTimeoutInUse.store(timeout.count());
}

void KeyValueStorageDb::release()
{
    if (!m_holdsLock) {
        Logger::Debug("Unlocking already unlocked session {}.", m_session->name());
        return;
    }
    try {
        m_lock.unlock();
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::operation_not_permitted) {
            Logger::Debug("Unlocking already unlocked session {}", m_session->name());
            return;
        }
        throw error_handling::TracedError(
            fmt::format("Unable to early release lock for session {}. Error code: {}", m_session->name(), error.what()),
            error);
    }
    m_holdsLock = false;
    Logger::Debug("Early releasing lock for session {}.", m_session->name());
}

void KeyValueStorageDb::reacquire()
{
    if (m_holdsLock) {
        Logger::Debug("Locking already locked session {}.", m_session->name());
        return;
    }
    try {
        m_lock.lock();
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::resource_deadlock_would_occur) {
            Logger::Debug("Locking already locked session {}.", m_session->name());
            return;
        }
        throw error_handling::TracedError(
            fmt::format("Unable to retake lock for session {}. Error code: {}", m_session->name(), error.what()),
            error);
    }
    m_holdsLock = true;
    Logger::Debug("Retaking lock for session {}.", m_session->name());
}

}  // namespace tolvan::sql_fundamentals::key_value_storage
