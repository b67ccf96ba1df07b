/*
 * Runs the operations that are the same for every entity type: walking or deleting all rows with
 * the SQL of the type's trait, and testing, reading or deleting one entity through its own virtual
 * methods. Deletions run under the session's write lock and turn Poco exceptions into database
 * errors. The existence test takes no lock here and answers false on a Poco exception, whereas the
 * row walk lets every exception through.
 */
#include "sql_fundamentals/EntryOperations.h"

#include "sql_fundamentals/DatabaseStream.h"

#include "fundamentals/Optional.h"
#include "fundamentals/Retry.h"
#include "fundamentals/ScopeTimer.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/DatabaseExceptionRule.h"
#include "sql_fundamentals/internals/WriteLockScope.h"

#include <Poco/Data/SQLite/SQLiteException.h>

namespace tolvan::sql_fundamentals {

using service_library::Logger;
using namespace Poco::Data::Keywords;

namespace internals {

void forEachEntryRow(DatabaseSession& session, const std::string& type, const std::string& sql,
                     const std::function<void(Poco::Data::Row&)>& onRow)
{
    const fundamentals::ScopeTimer timer("allEntries (" + type + ")");
    ReadStatement statement(session);
    statement >> sql, sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    for (auto& row : records) {
        onRow(row);
    }
}

void deleteAllEntryRows(DatabaseSession& session, const std::string& type, const std::string& sql)
{
    const fundamentals::ScopeTimer timer("deleteAllEntries (" + type + ")");
    try {
        // The guard is empty when the session already holds the lock; releasing it is then left to
        // whoever took it.
        auto guard = DatabaseSessionLockGuard::lockIfUnlocked(
            "Releasing Store Write Lock for session " + session.name(), session);
        WriteStatement statement(session);
        statement << sql, sql_fundamentals::now;
        if (guard) {
            // Released inside the try block, so that a Poco exception from the release is
            // translated like one from the statement.
            guard->release();
        }
    } catch (const Poco::Exception& error) {
        throwDatabaseError(session, "deleteAll", error, "Malformed DB error while deleting all " + type + ".",
                           "Unexpected DB error while deleting all " + type);
    }
}

}  // namespace internals

bool retrieveIfStored(DatabaseSession& session, Entity& entity)
{
    // The session still holds an earlier failure. Its state could not tell a missing entity from
    // that failure, and the reset() below would wipe what the caller has yet to see. So existence
    // is asked first, and the retrieve runs without an accepted failure.
    if (!session) {
        if (!hasEntry(session, entity)) {
            return false;
        }
        session >> entity;
        return true;
    }
    // The manipulator acts on the stream of this expression only. A missing entity then leaves the
    // session in its failed state instead of throwing, which the next test reads.
    session >> noThrowMissingEntity >> entity;
    if (session) {
        return true;
    }
    // The stream records nothing but the missing entity it was told to accept.
    session.reset();
    return false;
}

// Because a failure also answers false, false alone does not prove that the entry is absent. The
// catch takes Poco exceptions only: the std::logic_error of a class without its own exists() is
// not turned into false here.
bool hasEntry(DatabaseSession& session, const Entity& entity)
{
    try {
        // A locked database is waited out like the streams do: it does not mean the entry is missing.
        return fundamentals::retry<bool, Poco::Data::SQLite::DBLockedException>(
            "hasEntry " + session.name(), 5, std::function<bool()>([&] { return entity.exists(session); }));
    } catch (const Poco::Exception& error) {
        internals::reportDatabaseProblem(session.name(), "hasEntry", error);
        if (isErrorImageMalformed(error)) {
            Logger::ExceptionError(error, "Malformed DB error while testing for existence of '{}'.",
                                   entityTypeName(entity));
        } else {
            Logger::ExceptionError(error, "Unexpected DB error while testing for existence of '{}'.",
                                   entityTypeName(entity));
        }
        return false;
    }
}

void deleteEntry(DatabaseSession& session, const Entity& entity)
{
    try {
        internals::runUnderWriteLock(
            session, "Releasing Delete Write Lock for session " + session.name(),
            [&] { Logger::ChannelInfo(databaseChannel, "Taking delete write lock for session '{}'.", session.name()); },
            [&] {
                Logger::ChannelInfo(databaseChannel, "Released delete write lock for session '{}'.", session.name());
            },
            [&] { entity.remove(session); });
    } catch (const Poco::Exception& error) {
        const std::string type = entityTypeName(entity);
        internals::throwDatabaseError(session, "delete", error, "Malformed DB error while deleting " + type + ".",
                                      "Unexpected DB error while deleting " + type);
    }
    // Stands after the try block, so that a removal that throws announces nothing.
    session.announceChange(entity.changeAnnouncement());
}

}  // namespace tolvan::sql_fundamentals
