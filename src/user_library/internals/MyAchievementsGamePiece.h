#pragma once

#include "user_library/internals/GamePiece.h"

#include <cstdint>
#include <string>

namespace tolvan::user_library::internals {

// The signed-in user's achievements of one release. It counts as filled only once a source has
// sealed the list, which none does yet: a list read back from a text is kept as that text and
// waits for its sources, so it is partially filled only.
class MyAchievementsGamePiece : public UserGamePiece {
public:
    explicit MyAchievementsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    bool hasValue() const override;
    bool isPartiallyFilled() const;
};

}  // namespace tolvan::user_library::internals
