#include "user_library/internals/AchievementsStore.h"

#include "fundamentals/Optional.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/RecordSet.h>

#include <cstdint>
#include <string>

namespace tolvan::user_library::internals {

namespace {

using client_base::Achievement;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

constexpr const char* achievementColumns =
    "a.apikey, backendId, name, description, isLocalized, STRFTIME('%s', unlockTime) AS unlockTime, "
    "imageUnlockedUrl, imageLockedUrl, isUnlocked, isVisible, rarity, raritySlug";

constexpr const char* achievementJoins =
    " FROM Achievements AS a INNER JOIN LocalizedAchievements AS la ON la.gameReleaseKey = a.gameReleaseKey AND "
    "la.apikey = a.apikey INNER JOIN UserAchievements AS ua ON ua.gameReleaseKey = a.gameReleaseKey AND ua.apikey = "
    "a.apikey WHERE ";

constexpr const char* achievementUserAndLanguage =
    "ua.userId = :userId AND la.languageId = (SELECT id FROM Languages WHERE code = :language);";

// The column's value, absent for SQL NULL.
template <typename T>
fundamentals::Optional<T> readNullableAchievementColumn(Poco::Data::Row& row, const std::string& column)
{
    try {
        if (row[column].isEmpty()) {
            return fundamentals::nullOpt;
        }
        return row[column].convert<T>();
    } catch (const Poco::Exception& error) {
        sql_fundamentals::internals::throwColumnReadError("Reading null-able", column, error);
    }
}

Achievement achievementFromRow(Poco::Data::Row& row, const fundamentals::language::Language& language)
{
    fundamentals::Optional<Achievement::TimePoint> unlockTime;
    if (auto seconds = readNullableAchievementColumn<Poco::Int64>(row, "unlockTime")) {
        unlockTime = Achievement::TimePoint(std::chrono::seconds(*seconds));
    }
    return Achievement(sql_fundamentals::readColumn<std::string>(row, "apikey"),
                       sql_fundamentals::readColumn<std::string>(row, "name"),
                       readNullableAchievementColumn<std::string>(row, "description"), language,
                       sql_fundamentals::readColumn<bool>(row, "isLocalized"), unlockTime,
                       readNullableAchievementColumn<std::string>(row, "imageUnlockedUrl"),
                       readNullableAchievementColumn<std::string>(row, "imageLockedUrl"),
                       sql_fundamentals::readColumn<bool>(row, "isUnlocked"),
                       sql_fundamentals::readColumn<bool>(row, "isVisible"),
                       readNullableAchievementColumn<double>(row, "rarity"),
                       readNullableAchievementColumn<std::string>(row, "raritySlug"),
                       readNullableAchievementColumn<std::string>(row, "backendId"));
}

}  // namespace

std::vector<Achievement> allAchievementsFor(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                                            const unsigned long long& userId,
                                            const fundamentals::language::Language& language)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> std::string("SELECT ") + achievementColumns + achievementJoins + "a.gameReleaseKey = :key AND " +
                     achievementUserAndLanguage,
        bind(key.str()), bind(std::uint64_t{userId}), bind(language.code()), now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<Achievement> achievements;
    achievements.reserve(records.rowCount());
    for (auto& row : records) {
        achievements.push_back(achievementFromRow(row, language));
    }
    return achievements;
}

std::unordered_map<fundamentals::GameReleaseKey, std::vector<Achievement>>
allAchievementsFor(DatabaseSession& session, const unsigned long long& userId,
                   const fundamentals::language::Language& language)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >>
        std::string("SELECT a.gameReleaseKey, ") + achievementColumns + achievementJoins + achievementUserAndLanguage,
        bind(std::uint64_t{userId}), bind(language.code()), now;
    Poco::Data::RecordSet records = statement.records();
    std::unordered_map<std::string, std::vector<Achievement>> byKeyText;
    for (auto& row : records) {
        byKeyText[sql_fundamentals::readColumn<std::string>(row, "gameReleaseKey")].push_back(
            achievementFromRow(row, language));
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
        statement >> "SELECT COUNT(*) FROM (SELECT 1 FROM UserAchievements WHERE userId <> ? AND " +
                         sql_fundamentals::releaseKeyOfPlatformCondition("gameReleaseKey") + " LIMIT 1);",
            bind(std::uint64_t{userId}), bind(prefix), bind(prefix), into(othersHoldingState), now;
    }
    if (othersHoldingState != 0) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM UserAchievements WHERE userId = ? AND " +
                         sql_fundamentals::releaseKeyOfPlatformCondition("gameReleaseKey") + ";",
            bind(std::uint64_t{userId}), bind(prefix), bind(prefix), now;
    } else {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM Achievements WHERE " +
                         sql_fundamentals::releaseKeyOfPlatformCondition("gameReleaseKey") + ";",
            bind(prefix), bind(prefix), now;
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
        statement << "DELETE FROM Achievements WHERE gameReleaseKey = :key;", bind(key.str()), now;
    }
    if (guard) {
        guard->release();
    }
}

}  // namespace tolvan::user_library::internals
