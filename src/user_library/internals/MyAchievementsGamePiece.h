#pragma once

#include "client_base/Achievement.h"
#include "data_pieces/DataPieceValue.h"
#include "user_library/internals/GamePiece.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {

// The achievements of one release that its sources have reported so far, in the order they were
// added, and whether the list is final.
class MyAchievementsGamePieceValue : public data_pieces::DataPieceValue {
public:
    using Achievements = std::vector<client_base::Achievement>;

    explicit MyAchievementsGamePieceValue(Achievements achievements);

    const Achievements& achievements() const { return m_achievements; }
    // Appends the achievements whose identifier none of the held ones has; the held ones are never
    // changed, so the first source to report an achievement decides it. Only identifiers held
    // before the call count: two new ones of the same identifier are both appended. An
    // achievement with neither key nor name throws BadOptionalAccess, keeping what was appended.
    void mergeIntoSelf(const Achievements& others);
    void seal() { m_sealed = true; }
    bool isSealed() const { return m_sealed; }
    // Every achievement with both a key and a name; one without either is left out with a warning,
    // so that one bad record never blanks the page message.
    std::string serialized() const override;

private:
    Achievements m_achievements;
    bool m_sealed = false;
};

// The signed-in user's achievements of one release. Several sources fill it by merging their lists;
// it counts as filled only once one of them has sealed the list.
class MyAchievementsGamePiece : public UserGamePiece {
public:
    explicit MyAchievementsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    bool hasValue() const override;
    bool isPartiallyFilled() const;
    // Null when no value is held.
    MyAchievementsGamePieceValue* value() const { return typedValue<MyAchievementsGamePieceValue>(); }
    // A new unsealed list replaces whatever was held.
    void setValue(MyAchievementsGamePieceValue::Achievements achievements);
};

}  // namespace tolvan::user_library::internals
