#include "user_library/internals/AchievementSerialization.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "user_library/RecentClientLanguage.h"

#include <Poco/Nullable.h>
#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace tolvan::user_library::internals {

using namespace Poco::Data::Keywords;
using fundamentals::Optional;
using sql_fundamentals::bind;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

Poco::Nullable<std::string> nullableAchievementText(const Optional<std::string>& text)
{
    return text ? Poco::Nullable<std::string>(*text) : Poco::Nullable<std::string>();
}

}  // namespace

AchievementSerialization::AchievementSerialization(fundamentals::GameReleaseKey key, unsigned long long userId,
                                                   client_base::Achievement achievement)
    : m_key(std::move(key)), m_userId(userId), m_achievement(std::move(achievement))
{
}

AchievementSerialization::AchievementSerialization(fundamentals::GameReleaseKey key, unsigned long long userId,
                                                   std::string apiKey)
    : AchievementSerialization(std::move(key), userId, client_base::Achievement(std::move(apiKey)))
{
}

AchievementSerialization::~AchievementSerialization() = default;

Optional<std::string> AchievementSerialization::tryFindErrorInData() const
{
    const auto& identifier = m_achievement.identifier();
    const auto reason = [&identifier](const char* what) {
        return fmt::format("Failed to store achievement '{}' due to invalid {}.", identifier, what);
    };
    if (sql_fundamentals::hasUnknownPlatform(m_key)) {
        return reason("platform");
    }
    if (m_key.platformProductId().empty()) {
        return reason("platform product identifier");
    }
    if (m_userId == 0) {
        return reason("user ID");
    }
    if (!m_achievement.backendId || m_achievement.backendId->empty()) {
        return reason("backend ID");
    }
    if (!m_achievement.apiKey || m_achievement.apiKey->empty()) {
        return reason("API key");
    }
    return {};
}

DatabaseOperationOutcome AchievementSerialization::retrieve(DatabaseSession&)
{
    throw error_handling::TracedError("Do not retrieve achievements one by one. Use allAchievementsFor instead.");
}

DatabaseOperationOutcome AchievementSerialization::store(DatabaseSession& session) const
{
    if (const Optional<std::string> error = tryFindErrorInData()) {
        return {DatabaseOperationResult::InvalidData, *error};
    }
    const client_base::Achievement& achievement = m_achievement;
    const std::string& name = achievement.name.value();
    const std::string key = m_key.str();
    const std::string& apiKey = *achievement.apiKey;
    sql_fundamentals::internals::Savepoint savepoint(session, "store_achievement");
    for (const DatabaseOperationOutcome& outcome : {sql_fundamentals::GameReleaseKeySerialisation(m_key).store(session),
                                                    sql_fundamentals::UserSerialization(m_userId).store(session),
                                                    RecentClientLanguage(achievement.language).store(session)}) {
        if (sql_fundamentals::isFailure(outcome.first)) {
            return outcome;
        }
    }
    const bool existed = exists(session);
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO Achievements (gameReleaseKey, apikey, backendId, imageUnlockedUrl, imageLockedUrl, "
                     "isVisible, rarity, raritySlug) VALUES(:grkA, :apikeyA, :backendId, :imageUnlockedUrl, "
                     ":imageLockedUrl, :isVisible, :rarity, :raritySlug) ON CONFLICT (gameReleaseKey, apikey) DO "
                     "UPDATE SET backendId = excluded.backendId, imageUnlockedUrl = excluded.imageUnlockedUrl, "
                     "imageLockedUrl = excluded.imageLockedUrl, isVisible = excluded.isVisible, rarity = "
                     "excluded.rarity, raritySlug = excluded.raritySlug;",
            bind(key), bind(apiKey), bind(nullableAchievementText(achievement.backendId)),
            bind(nullableAchievementText(achievement.imageUnlockedUrl)),
            bind(nullableAchievementText(achievement.imageLockedUrl)), bind(achievement.isVisible),
            bind(achievement.rarity ? Poco::Nullable<double>(*achievement.rarity) : Poco::Nullable<double>()),
            bind(nullableAchievementText(achievement.rarityLevelSlug)), sql_fundamentals::now;
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO LocalizedAchievements (gameReleaseKey, apikey, name, description, languageId, "
                     "isLocalized) VALUES(:grkLa, :apikeyLa, :name, :description, (SELECT id FROM Languages WHERE "
                     "code = :language), :isLocalized) ON CONFLICT (gameReleaseKey, apikey, languageId) DO UPDATE SET "
                     "name = excluded.name, description = excluded.description, isLocalized = excluded.isLocalized;",
            bind(key), bind(apiKey), bind(name), bind(nullableAchievementText(achievement.description)),
            bind(achievement.language.code()), bind(achievement.isLocalized), sql_fundamentals::now;
    }
    std::uint32_t changes = 0;
    {
        const Poco::Nullable<Poco::Int64> unlockTime =
            achievement.unlockTime ? Poco::Nullable<Poco::Int64>(
                                         static_cast<Poco::Int64>(achievement.unlockTime->time_since_epoch().count()))
                                   : Poco::Nullable<Poco::Int64>();
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO UserAchievements (gameReleaseKey, userId, apikey, unlockTime, isUnlocked) "
                     "VALUES(:grkUa, :userId, :apikeyUa, DATETIME(:unlockTime, 'unixepoch'), :isUnlocked) ON "
                     "CONFLICT (gameReleaseKey, apikey, userId) DO UPDATE SET unlockTime = excluded.unlockTime, "
                     "isUnlocked = excluded.isUnlocked; SELECT CHANGES();",
            bind(key), bind(Poco::UInt64{m_userId}), bind(apiKey), bind(unlockTime), bind(achievement.isUnlocked),
            into(changes), sql_fundamentals::now;
    }
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("Failed to insert new achievement '{}' for game '{}', user '{}' and language '{}'.", apiKey,
                            m_key, m_userId, achievement.language.code())};
    }
    savepoint.release();
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void AchievementSerialization::remove(DatabaseSession& session) const
{
    const std::string& apiKey = m_achievement.apiKey.value();
    const std::string key = m_key.str();
    sql_fundamentals::internals::Savepoint savepoint(session, "remove_achievement");
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM UserAchievements WHERE gameReleaseKey = :grk AND userId = :userId AND apikey = "
                     ":apikey",
            bind(key), bind(Poco::UInt64{m_userId}), bind(apiKey), sql_fundamentals::now;
    }
    std::uint32_t left = 0;
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT COUNT(*) FROM UserAchievements WHERE gameReleaseKey = :grk AND apikey = :apikey",
            bind(key), bind(apiKey), into(left), sql_fundamentals::now;
    }
    if (left == 0) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM Achievements WHERE gameReleaseKey = :grk AND apikey = :apikey", bind(key),
            bind(apiKey), sql_fundamentals::now;
    }
    savepoint.release();
}

bool AchievementSerialization::exists(DatabaseSession& session) const
{
    const std::string& apiKey = m_achievement.apiKey.value();
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM UserAchievements WHERE gameReleaseKey = :grk AND userId = :userId AND apikey "
                 "= :apikey LIMIT 1",
        bind(m_key.str()), bind(Poco::UInt64{m_userId}), bind(apiKey), into(count), sql_fundamentals::now;
    return count != 0;
}

}  // namespace tolvan::user_library::internals
