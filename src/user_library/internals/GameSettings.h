#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductSettings.h"
#include "sql_fundamentals/PlayTask.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The two steps of applying the settings a game's page sends; both run inside the caller's
// main-database transaction, which the caller commits, or rolls back when either throws.
namespace tolvan::user_library::internals {

// Outer value absent: unchanged; present and empty: cleared; present with a value: set.
template <typename T>
using SettingChange = fundamentals::Optional<fundamentals::Optional<T>>;
using PlayTaskSet = std::unordered_set<sql_fundamentals::PlayTask>;

// The settings the request makes of the game's current ones (the installed product's for an
// installed store game, else the stored row or the defaults). Choosing a build turns automatic
// updates off unless the request mentions them; turning them on drops a chosen build. Writes
// nothing.
product_management::ProductSettings
prepareGameSettings(const fundamentals::GameReleaseKey& key, const SettingChange<std::uint64_t>& selectedBuild,
                    const SettingChange<std::string>& branch, const SettingChange<std::string>& branchPassword,
                    const fundamentals::Optional<bool>& overlay, const fundamentals::Optional<bool>& playTasksEnabled,
                    const fundamentals::Optional<bool>& cloudStorage, const fundamentals::Optional<bool>& autoUpdate,
                    sql_fundamentals::DatabaseSession& session);

// Writes the settings, the user's play tasks of the game and, for an installed store game, the
// installed record (under the product's lock, taken before the first write), the marks of
// deselected DLCs and the removal of a postponed automatic update; returns the build to update
// the game to, or nothing when no update is needed. Play tasks of another user or game, and
// custom tasks whose file may not be run, refuse the whole request (TracedError) before anything
// is written. The installed record is written last, as it also changes the in-memory set.
fundamentals::Optional<product_management::ProductBuildIdentification>
applyGameSettings(const fundamentals::GameReleaseKey& key, unsigned long long userId,
                  const product_management::ProductSettings& settings,
                  const SettingChange<std::uint64_t>& selectedBuild, const SettingChange<std::string>& branch,
                  const fundamentals::Optional<bool>& autoUpdatesEnabled,
                  const fundamentals::Optional<fundamentals::language::Language>& language,
                  const fundamentals::Optional<std::set<fundamentals::ProductId>>& dlcs, bool automaticGameUpdates,
                  const fundamentals::Optional<PlayTaskSet>& playTasks, sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::user_library::internals
