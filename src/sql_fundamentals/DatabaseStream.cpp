#include "sql_fundamentals/DatabaseStream.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Retry.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/internals/DatabaseExceptionRule.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace tolvan::sql_fundamentals {
namespace {

constexpr unsigned char streamMaxRetries = 5;

// Runs one try of a stream's store or read. Once a stop's bound has passed, each new wait for the
// busy file is cut to a tenth of the bound: a try that then meets another program's lock fails as
// locked for good, instead of being tried again five times at a tenth each while the stop waits.
void streamTry(const DatabaseSession& session, const std::function<void()>& attempt)
{
    // Without the library's error as its root, which would make the retry take it again.
    const auto lockedForGood = [&session](const std::string& error) {
        return DatabaseLockedError(
            fmt::format("Session '{}' is not tried again: the client is stopping. {}", session.name(), error));
    };
    const auto stopping = [] { return isDatabaseWaitPastTheStopBound(std::chrono::steady_clock::time_point()); };
    try {
        attempt();
    } catch (const Poco::Data::SQLite::DBLockedException& error) {
        if (stopping()) {
            throw lockedForGood(error.displayText());
        }
        throw;
    } catch (const error_handling::TracedError& error) {
        const auto& roots = error.rootTypes();
        if (std::find(roots.begin(), roots.end(), std::type_index(typeid(Poco::Data::SQLite::DBLockedException))) !=
                roots.end() &&
            stopping()) {
            throw lockedForGood(error.what());
        }
        throw;
    }
}

}  // namespace

DatabaseStream::DatabaseStream(DatabaseSession& session) : m_session(session) {}

DatabaseStream& DatabaseStream::operator<<(const Entity& entity) &
{
    storeRetried("DatabaseStream::store ", entity);
    return *this;
}

DatabaseStream&& DatabaseStream::operator<<(const Entity& entity) &&
{
    storeRetried("DatabaseStream::store(move) ", entity);
    return std::move(*this);
}

DatabaseStream& DatabaseStream::operator>>(Entity& entity) &
{
    retrieveRetried("DatabaseStream::retrieve ", entity);
    return *this;
}

DatabaseStream&& DatabaseStream::operator>>(Entity& entity) &&
{
    retrieveRetried("DatabaseStream::retrieve(move) ", entity);
    return std::move(*this);
}

DatabaseStream& DatabaseStream::operator<<(Manipulator manipulator) &
{
    return manipulator(*this);
}

DatabaseStream&& DatabaseStream::operator<<(Manipulator manipulator) &&
{
    manipulator(*this);
    return std::move(*this);
}

DatabaseStream& DatabaseStream::operator>>(Manipulator manipulator) &
{
    return manipulator(*this);
}

DatabaseStream&& DatabaseStream::operator>>(Manipulator manipulator) &&
{
    manipulator(*this);
    return std::move(*this);
}

void DatabaseStream::storeRetried(const char* operation, const Entity& entity)
{
    fundamentals::retryNamedOnFailure<void, Poco::Data::SQLite::DBLockedException>(
        [this, operation] { return operation + m_session.name(); }, streamMaxRetries,
        std::function<void()>([this, &entity] { streamTry(m_session, [this, &entity] { store(entity); }); }));
}

void DatabaseStream::retrieveRetried(const char* operation, Entity& entity)
{
    fundamentals::retryNamedOnFailure<void, Poco::Data::SQLite::DBLockedException>(
        [this, operation] { return operation + m_session.name(); }, streamMaxRetries,
        std::function<void()>([this, &entity] { streamTry(m_session, [this, &entity] { retrieve(entity); }); }));
}

void DatabaseStream::store(const Entity& entity)
{
    try {
        // The guard's name is made only where a lock is taken: most stores run under a lock
        // their caller holds already.
        auto guard = m_session.isWriteLocked()
                         ? fundamentals::Optional<DatabaseSessionLockGuard>()
                         : DatabaseSessionLockGuard::lockIfUnlocked(
                               "Releasing Store Write Lock for session " + m_session.name(), m_session);
        auto [result, message] = entity.store(m_session);
        if (isFailure(result)) {
            handleError(result, std::move(message));
        }
        if (guard) {
            // Committed here rather than at the end of the scope, so that a failed commit reaches
            // the caller (and the retry) instead of being logged; only a change that is on disk
            // is announced, and one written in the caller's transaction once that commits.
            guard->release();
        }
        if (isModified(result)) {
            m_session.announceChange(entity.changeAnnouncement());
        }
    } catch (const Poco::Exception& error) {
        const std::string type = entityTypeName(entity);
        internals::throwDatabaseError(m_session, "store", error, "Malformed DB error while storing " + type + ".",
                                      "Unexpected DB error while storing " + type + ".");
    }
}

void DatabaseStream::retrieve(Entity& entity)
{
    try {
        auto [result, message] = entity.retrieve(m_session);
        if (isFailure(result)) {
            handleError(result, std::move(message));
        }
    } catch (const Poco::Exception& error) {
        const std::string type = entityTypeName(entity);
        internals::throwDatabaseError(m_session, "retrieve", error, "Malformed DB error while retrieving " + type + ".",
                                      "Unexpected DB error while retrieving " + type + ".");
    }
}

void DatabaseStream::handleError(DatabaseOperationResult result, std::string message)
{
    if (shouldFailureThrow(result)) {
        throw GeneralDatabaseError(std::move(message));
    }
    m_session.recordError(result, std::move(message));
}

bool DatabaseStream::shouldFailureThrow(DatabaseOperationResult result) const
{
    return isFailure(result) && !m_noThrow.contains(result);
}

void DatabaseStream::addNoThrow(DatabaseOperationResult result)
{
    if (isFailure(result)) {
        m_noThrow.insert(result);
    }
}

DatabaseStream& noThrowMissingEntity(DatabaseStream& stream)
{
    stream.addNoThrow(DatabaseOperationResult::MissingEntity);
    return stream;
}

DatabaseStream& noThrowNoRecordsModified(DatabaseStream& stream)
{
    stream.addNoThrow(DatabaseOperationResult::NoRecordsModified);
    return stream;
}

DatabaseStream& noThrowInvalidData(DatabaseStream& stream)
{
    stream.addNoThrow(DatabaseOperationResult::InvalidData);
    return stream;
}

}  // namespace tolvan::sql_fundamentals
