#pragma once

#include "sql_fundamentals/DatabaseOperationResult.h"

#include <set>
#include <string>

namespace tolvan::sql_fundamentals {

class DatabaseSession;
class Entity;

// Stores and retrieves entities through a session for one expression. Each store attempt holds
// the session's write lock (unless the session already holds it); attempts are retried while the
// database is locked; database exceptions become GeneralDatabaseError or MalformedImageError, and
// failed results become GeneralDatabaseError unless a no-throw manipulator declared them
// acceptable, in which case they are recorded on the session until its reset().
// Used on the thread that owns the session.
class DatabaseStream {
public:
    using Manipulator = DatabaseStream& (*)(DatabaseStream&);

    explicit DatabaseStream(DatabaseSession& session);

    DatabaseStream& operator<<(const Entity& entity) &;
    DatabaseStream&& operator<<(const Entity& entity) &&;
    DatabaseStream& operator>>(Entity& entity) &;
    DatabaseStream&& operator>>(Entity& entity) &&;
    DatabaseStream& operator<<(Manipulator manipulator) &;
    DatabaseStream&& operator<<(Manipulator manipulator) &&;
    DatabaseStream& operator>>(Manipulator manipulator) &;
    DatabaseStream&& operator>>(Manipulator manipulator) &&;

    // One attempt each, without retries.
    void store(const Entity& entity);
    void retrieve(Entity& entity);

    // Throws GeneralDatabaseError for a failure outside the no-throw set; records anything else.
    void handleError(DatabaseOperationResult result, std::string message);
    bool shouldFailureThrow(DatabaseOperationResult result) const;
    // Success values are ignored.
    void addNoThrow(DatabaseOperationResult result);

private:
    // The retry's log name is the operation followed by the session's name, made only when a
    // failure is logged.
    void storeRetried(const char* operation, const Entity& entity);
    void retrieveRetried(const char* operation, Entity& entity);

    DatabaseSession& m_session;
    std::set<DatabaseOperationResult> m_noThrow;
};

DatabaseStream& noThrowMissingEntity(DatabaseStream& stream);
DatabaseStream& noThrowNoRecordsModified(DatabaseStream& stream);
DatabaseStream& noThrowInvalidData(DatabaseStream& stream);

}  // namespace tolvan::sql_fundamentals
