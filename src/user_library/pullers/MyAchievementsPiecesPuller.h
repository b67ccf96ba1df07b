#pragma once

#include "fundamentals/AbortSignal.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// Fills "myAchievements" in bulk for a signed-in, online user: releases without a store get an
// empty list at once; a platform with one requested release gets that release's complete list,
// sealed; a platform with several gets the user's unlocked achievements of the whole platform in
// one request, each list left open for the per-release puller after it. Runs on its puller thread.
class MyAchievementsPiecesPuller final : public GamePiecesPuller {
public:
    // From this many pieces of one platform on, the whole platform is asked at once.
    static constexpr unsigned int perPlatformThreshold = 2;

    MyAchievementsPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

    void pullGenericPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void pullAchievements(GamePiecesCollection& collection, GamePiecesPullerListener& listener);
    void pullMyAchievementsPerGame(GamePiecesCollection::GamePiecesOfPlatformProcessor& processor,
                                   GamePiecesPullerListener& listener);
    void pullMyAchievementsPerPlatform(GamePiecesCollection::GamePiecesOfPlatformProcessor& processor,
                                       GamePiecesPullerListener& listener);

private:
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
