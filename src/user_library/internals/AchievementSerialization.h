#pragma once

#include "client_base/Achievement.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "sql_fundamentals/Entity.h"

#include <string>

namespace tolvan::user_library::internals {

// One achievement of one user: its shared row in Achievements, its texts per language in
// LocalizedAchievements and the user's state in UserAchievements. Read back only in bulk.
class AchievementSerialization : public sql_fundamentals::Entity {
public:
    AchievementSerialization(fundamentals::GameReleaseKey key, unsigned long long userId,
                             client_base::Achievement achievement);
    // Only the key of the achievement, for exists and remove.
    AchievementSerialization(fundamentals::GameReleaseKey key, unsigned long long userId, std::string apiKey);
    ~AchievementSerialization() override;

    // The first reason the data cannot be stored, if any.
    fundamentals::Optional<std::string> tryFindErrorInData() const;

    // Always throws: achievements are read in bulk.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Deletes the user's state, and the shared rows once no user has the achievement.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::GameReleaseKey m_key;
    unsigned long long m_userId;
    client_base::Achievement m_achievement;
};

}  // namespace tolvan::user_library::internals
