/*
 * Reads a user's achievements from the database in bulk and deletes them by platform or by
 * release. Both reads build their SQL from the same fragments and turn each row into an
 * Achievement with one shared function, so the column list and that function's offsets must agree.
 * The deletes run under a session lock guard that may be empty, and release it only after their
 * last statement.
 */
#include "user_library/internals/AchievementsStore.h"

#include "fundamentals/Optional.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "user_library/internals/SqliteRows.h"

#include <chrono>

#include <cstdint>
#include <string>

namespace tolvan::user_library::internals {

namespace {

using client_base::Achievement;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;
using sql_fundamentals::bind;

// achievementFromRow reads these by offset: apikey is 0, unlockTime 5, raritySlug 11. A column
// added in the middle shifts all later offsets. STRFTIME with '%s' gives whole seconds since the
// Unix epoch and leaves NULL as NULL.
constexpr const char* achievementColumns =
    "a.apikey, backendId, name, description, isLocalized, STRFTIME('%s', unlockTime) AS unlockTime, "
    "imageUnlockedUrl, imageLockedUrl, isUnlocked, isVisible, rarity, raritySlug";

constexpr const char* achievementJoins =
    " FROM Achievements AS a INNER JOIN LocalizedAchievements AS la ON la.gameReleaseKey = a.gameReleaseKey AND "
    "la.apikey = a.apikey INNER JOIN UserAchievements AS ua ON ua.gameReleaseKey = a.gameReleaseKey AND ua.apikey = "
    "a.apikey WHERE ";

// A code missing from Languages makes the subquery NULL, so no row matches and the result is empty
// without an error. The semicolon must stay the last character, because the counting query cuts
// off exactly one.
constexpr const char* achievementUserAndLanguage =
    "ua.userId = :userId AND la.languageId = (SELECT id FROM Languages WHERE code = :language);";

fundamentals::Optional<std::string> optionalAchievementText(const SqliteRows& rows, int column)
{
    if (rows.isNull(column)) {
        return fundamentals::nullOpt;
    }
    return rows.text(column);
}

// The achievement of the row whose selected columns begin at `first`.
Achievement achievementFromRow(const SqliteRows& rows, int first, const fundamentals::language::Language& language)
{
    fundamentals::Optional<Achievement::TimePoint> unlockTime;
    // NULL leaves the optional empty instead of turning into the epoch itself; 86400 gives the
    // moment one day after it.
    if (!rows.isNull(first + 5)) {
        unlockTime = Achievement::TimePoint(std::chrono::seconds(rows.integer(first + 5)));
    }
    fundamentals::Optional<double> rarity;
    if (!rows.isNull(first + 10)) {
        rarity = rows.real(first + 10);
    }
    // The constructor's order is not the column order: backendId, at first + 1, goes last. With
    // first = 1, as in the read over all releases, name comes from column 3 and raritySlug from
    // column 12.
    return Achievement(rows.text(first), rows.text(first + 2), optionalAchievementText(rows, first + 3), language,
                       rows.integer(first + 4) != 0, unlockTime, optionalAchievementText(rows, first + 6),
                       optionalAchievementText(rows, first + 7), rows.integer(first + 8) != 0,
                       rows.integer(first + 9) != 0, rarity, optionalAchievementText(rows, first + 11),
                       optionalAchievementText(rows, first + 1));
}

}  // namespace

std::vector<Achievement> allAchievementsFor(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                                            const unsigned long long& userId,
                                            const fundamentals::language::Language& language)
{
    const std::string sql = std::string("SELECT ") + achievementColumns + achievementJoins +
                            "a.gameReleaseKey = :key AND " + achievementUserAndLanguage;
    const std::string keyText = key.str();
    const std::string code = language.code();
    std::vector<Achievement> achievements;
    {
        // Runs the same query once just to size the vector. The substr drops the final semicolon,
        // which cannot stand inside the parentheses.
        SqliteRows count(session, ("SELECT COUNT(*) FROM (" + sql.substr(0, sql.size() - 1) + ");").c_str());
        // SQLite numbers named parameters by first appearance: :key is 1, :userId 2, :language 3.
        // Reordering the fragments would change that.
        count.bind(1, keyText);
        count.bind(2, std::uint64_t{userId});
        count.bind(3, code);
        if (count.next()) {
            achievements.reserve(static_cast<std::size_t>(count.integer(0)));
        }
    }
    SqliteRows rows(session, sql.c_str());
    rows.bind(1, keyText);
    rows.bind(2, std::uint64_t{userId});
    rows.bind(3, code);
    while (rows.next()) {
        achievements.push_back(achievementFromRow(rows, 0, language));
    }
    return achievements;
}

std::unordered_map<fundamentals::GameReleaseKey, std::vector<Achievement>>
allAchievementsFor(DatabaseSession& session, const unsigned long long& userId,
                   const fundamentals::language::Language& language)
{
    const std::string sql =
        std::string("SELECT a.gameReleaseKey, ") + achievementColumns + achievementJoins + achievementUserAndLanguage;
    const std::string code = language.code();
    SqliteRows rows(session, sql.c_str());
    // Without :key in this query, :userId moves up to 1 and :language to 2.
    rows.bind(1, std::uint64_t{userId});
    rows.bind(2, code);
    // Grouping by the key's text builds a GameReleaseKey once per release, not once per row. Rows
    // of a release need not be adjacent.
    std::unordered_map<std::string, std::vector<Achievement>> byKeyText;
    while (rows.next()) {
        byKeyText[rows.text(0)].push_back(achievementFromRow(rows, 1, language));
    }
    std::unordered_map<fundamentals::GameReleaseKey, std::vector<Achievement>> achievements;
    achievements.reserve(byKeyText.size());
    for (auto& entry : byKeyText) {
        achievements.emplace(fundamentals::GameReleaseKey(entry.first), std::move(entry.second));
    }
    return achievements;
}

void removeAllAchievementsFor(DatabaseSession& session, const unsigned long long& userId,
                              const fundamentals::SupportedPlatform& platform)
{
    auto guard =
        sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("removeAllAchievementsFor session unlock", session);
    const std::string prefix = sql_fundamentals::releaseKeyPlatformPrefix(platform);
    int othersHoldingState = 0;
    {
        sql_fundamentals::ReadStatement statement(session);
        // LIMIT 1 ends the search at the first state of another user, so the count is 0 or 1. The
        // platform condition takes the prefix twice, after the user id.
        const std::string query = "SELECT COUNT(*) FROM (SELECT 1 FROM UserAchievements WHERE userId <> ? AND " +
                                  sql_fundamentals::releaseKeyOfPlatformCondition("gameReleaseKey") + " LIMIT 1);";
        statement >> query, bind(std::uint64_t{userId}), bind(prefix), bind(prefix), into(othersHoldingState),
            sql_fundamentals::now;
    }
    // The choice covers the platform as a whole: one state of another user in a single release
    // keeps the shared rows of all its releases, and just this user's states go.
    if (othersHoldingState != 0) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM UserAchievements WHERE userId = ? AND " +
                         sql_fundamentals::releaseKeyOfPlatformCondition("gameReleaseKey") + ";",
            bind(std::uint64_t{userId}), bind(prefix), bind(prefix), sql_fundamentals::now;
    } else {
        // Names Achievements alone, so the texts and states that go with it depend on the schema's
        // own rules.
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM Achievements WHERE " +
                         sql_fundamentals::releaseKeyOfPlatformCondition("gameReleaseKey") + ";",
            bind(prefix), bind(prefix), sql_fundamentals::now;
    }
    if (guard) {
        guard->release();
    }
}

void removeAllAchievementsForKey(DatabaseSession& session, const fundamentals::GameReleaseKey& key)
{
    auto guard = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
        "removeAllAchievementsForKey session unlock", session);
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM Achievements WHERE gameReleaseKey = :key;", bind(key.str()), sql_fundamentals::now;
    }
    if (guard) {
        guard->release();
    }
}

}  // namespace tolvan::user_library::internals
