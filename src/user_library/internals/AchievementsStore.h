#pragma once

#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/SupportedPlatform.h"

#include <unordered_map>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// The achievements of one release that have a text in the language and a state of the user, in
// the order the database gives them.
std::vector<client_base::Achievement> allAchievementsFor(sql_fundamentals::DatabaseSession& session,
                                                         const fundamentals::GameReleaseKey& key,
                                                         const unsigned long long& userId,
                                                         const fundamentals::language::Language& language);

// The same for every release of the user, read with one statement; a release without such an
// achievement has no entry.
std::unordered_map<fundamentals::GameReleaseKey, std::vector<client_base::Achievement>>
allAchievementsFor(sql_fundamentals::DatabaseSession& session, const unsigned long long& userId,
                   const fundamentals::language::Language& language);

// Forgets the user's achievements of the platform's releases, and the achievements themselves with
// their texts when no other user has a state of them; under the session's write lock.
void removeAllAchievementsFor(sql_fundamentals::DatabaseSession& session, const unsigned long long& userId,
                              const fundamentals::SupportedPlatform& platform);

// Forgets every achievement of the release, with its texts and every user's state.
void removeAllAchievementsForKey(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key);

}  // namespace tolvan::user_library::internals
