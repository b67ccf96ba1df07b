#include "user_library/internals/UserReleaseReferences.h"

#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/UserSerialization.h"

namespace tolvan::user_library::internals {

fundamentals::Optional<sql_fundamentals::DatabaseOperationOutcome>
storeUserReleaseReferences(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                           unsigned long long userId)
{
    const sql_fundamentals::GameReleaseKeySerialisation keyRow(key);
    const sql_fundamentals::UserSerialization userRow(userId);
    for (const sql_fundamentals::Entity* entity : {static_cast<const sql_fundamentals::Entity*>(&keyRow),
                                                   static_cast<const sql_fundamentals::Entity*>(&userRow)}) {
        session << sql_fundamentals::noThrowInvalidData << sql_fundamentals::noThrowNoRecordsModified << *entity;
        if (!session) {
            return sql_fundamentals::DatabaseOperationOutcome{session.errorType(), session.errorMessage()};
        }
    }
    return fundamentals::nullOpt;
}

}  // namespace tolvan::user_library::internals
