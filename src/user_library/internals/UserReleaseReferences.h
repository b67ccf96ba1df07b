#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/DatabaseOperationResult.h"

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// Stores the release key's row of `ReleaseKeys` and the user's row of `Users`, which a user's
// properties of the release refer to, on the session's stream without throwing for a refusal;
// the session's recorded failure when either store failed.
fundamentals::Optional<sql_fundamentals::DatabaseOperationOutcome>
storeUserReleaseReferences(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                           unsigned long long userId);

}  // namespace tolvan::user_library::internals
