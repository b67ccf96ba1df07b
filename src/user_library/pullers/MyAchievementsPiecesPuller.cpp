/*
 * Asks the achievements service for the user's achievements, with either one request per release
 * or one per platform. getDataFor returns the collection unfilled if the user is not signed in and
 * online, settles Generic releases without that service, and passes the achievement pieces to
 * pullAchievements, which counts them per platform to choose the way. Both ways fill a piece
 * through an AchievementsVisitor, then extract the pieces from the platform processor and report
 * them to the listener.
 */
#include "user_library/pullers/MyAchievementsPiecesPuller.h"

#include "authentication/UserOnlineState.h"
#include "backend_apis/AchievementsTrackingApi.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/internals/NullifyGamePiecesVisitor.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

namespace {

// Gives one piece the user's list; the list is moved into the value, so one visitor fills one
// piece. A partial flag of 0 seals the list as complete.
class AchievementsVisitor final : public GamePieceVisitor {
public:
    // The list is taken by value and moved on, so a caller that passes a temporary or moves its
    // own list pays for no copy.
    AchievementsVisitor(std::uint64_t userId, std::vector<client_base::Achievement> achievements, std::uint32_t partial)
        : m_userId(userId), m_achievements(std::move(achievements)), m_partial(partial)
    {
    }

    using GamePieceVisitor::visit;
    // The seal has to follow setValue, which supplies the value to seal. With partial 0 the list
    // is closed; with 1 it can still be completed.
    void visit(MyAchievementsGamePiece& piece) override
    {
        piece.setUserId(m_userId);
        piece.setValue(std::move(m_achievements));
        if (m_partial == 0) {
            piece.value()->seal();
        }
    }

private:
    std::uint64_t m_userId;
    std::vector<client_base::Achievement> m_achievements;
    std::uint32_t m_partial;
};

}  // namespace

// Only references are kept, so the signal and the environment must outlive the puller.
MyAchievementsPiecesPuller::MyAchievementsPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                       PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

void MyAchievementsPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // No request is tried without a signed-in, online user: the pieces go back as they came and no
    // error is logged. An empty collection takes the same path, so the listener still hears of it.
    if (collection.empty() || !m_environment.onlineState().isUserLoggedInAndOnline()) {
        listener.onProcessingDone(collection, std::type_index(typeid(*this)));
        return;
    }
    // Taken out first, so that the counts and requests for the other platforms do not include
    // Generic releases.
    GamePiecesCollection generic = collection.extract([](const std::unique_ptr<GamePiece>& piece) {
        return piece->key().platform() == fundamentals::known_platform::Generic;
    });
    if (!generic.empty()) {
        pullGenericPieces(generic, listener);
    }
    // AchievementsVisitor writes this one piece type, so only pieces of that type are passed on.
    GamePiecesCollection achievements = collection.extractTypes({myAchievementsGamePieceName});
    if (!achievements.empty()) {
        pullAchievements(achievements, listener);
    }
}

void MyAchievementsPiecesPuller::pullGenericPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // The user id is read once here and serves the whole group.
    NullifyGamePiecesVisitor(m_environment.userIdProvider()()).process(m_abortSignal, collection);
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

void MyAchievementsPiecesPuller::pullAchievements(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // Each processor covers the pieces of one platform, so one request can mix both ways: per game
    // for one platform, per platform for another.
    auto processors = collection.allPlatformProcessors();
    std::unordered_map<fundamentals::SupportedPlatform, std::uint32_t> piecesPerPlatform;
    for (const auto& [platform, processor] : processors) {
        // Each platform starts at 0, so at() below finds an entry for it.
        piecesPerPlatform.emplace(platform, 0);
    }
    // The count must be complete even during an abort: one cut short could fall below the
    // threshold and choose the wrong way.
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                            [&piecesPerPlatform](const std::unique_ptr<GamePiece>& piece) {
                                ++piecesPerPlatform[piece->key().platform()];
                            });
    for (auto& [platform, processor] : processors) {
        const std::uint32_t count = piecesPerPlatform.at(platform);
        // With the threshold at 2, a platform with 1 piece is asked per game, while one with 2 or
        // 200 pieces is covered by a single request.
        if (count < perPlatformThreshold) {
            service_library::Logger::Debug(
                "Pulling all achievements per game for platform '{}' because the collection has {} elements.", platform,
                count);
            pullMyAchievementsPerGame(processor, listener);
        } else {
            service_library::Logger::Debug(
                "Pulling all achievements for platform '{}' because the collection has {} elements.", platform, count);
            pullMyAchievementsPerPlatform(processor, listener);
        }
    }
}

void MyAchievementsPiecesPuller::pullMyAchievementsPerGame(
    GamePiecesCollection::GamePiecesOfPlatformProcessor& processor, GamePiecesPullerListener& listener)
{
    processor.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) {
        // The try is inside the walk, so a release whose request fails stays unfilled and the walk
        // goes on to the next.
        try {
            backend_apis::AchievementsTrackingApi api(m_abortSignal, m_environment.sender());
            const std::uint64_t userId = m_environment.userIdProvider()();
            // The final 0 seals the list, because the service was asked for all achievements of
            // this release and nothing is left to add.
            AchievementsVisitor visitor(userId, api.allUserAchievements(piece->key(), m_environment.clientLanguage()()),
                                        0);
            piece->accept(visitor);
        } catch (const std::exception& error) {
            // A request that fails after an abort is expected to fail, so it is not logged as an
            // error.
            if (!m_abortSignal) {
                service_library::Logger::Error("Failed to retrieve achievements for game '{}': {}", piece->key().str(),
                                               error_handling::shortErrorMessage(error));
            }
        }
    });
    // Filled and unfilled pieces are taken alike and reported together.
    GamePiecesCollection done = processor.extract();
    listener.onProcessingDone(done, std::type_index(typeid(*this)));
}

void MyAchievementsPiecesPuller::pullMyAchievementsPerPlatform(
    GamePiecesCollection::GamePiecesOfPlatformProcessor& processor, GamePiecesPullerListener& listener)
{
    // Declared outside the try because the walk after it still needs the answer.
    std::unordered_map<fundamentals::GameReleaseKey, std::vector<client_base::Achievement>> unlocked;
    try {
        backend_apis::AchievementsTrackingApi api(m_abortSignal, m_environment.sender());
        unlocked =
            api.allUnlockedAchievements(processor.platform(), fundamentals::nullOpt, m_environment.clientLanguage()());
    } catch (const std::exception& error) {
        // After an abort the method ends at once, with neither a log entry nor a call to the
        // listener.
        if (m_abortSignal) {
            return;
        }
        service_library::Logger::Error("Failed to retrieve achievements for platform '{}': {}", processor.platform(),
                                       error_handling::shortErrorMessage(error));
        // The one request stands for the whole platform, so its failure returns all of the
        // platform's pieces unfilled.
        GamePiecesCollection failed = processor.extract();
        listener.onProcessingDone(failed, std::type_index(typeid(*this)));
        return;
    }
    processor.foreachPiece(m_abortSignal, [this, &unlocked](std::unique_ptr<GamePiece>& piece) {
        const std::uint64_t userId = m_environment.userIdProvider()();
        std::vector<client_base::Achievement> achievements;
        // A release missing from the answer has no unlocked achievements in it and gets an empty
        // list, not an error.
        if (const auto found = unlocked.find(piece->key()); found != unlocked.end()) {
            achievements = std::move(found->second);
        }
        // The 1 leaves the list open, since the answer holds unlocked achievements only: for a
        // release with 3 of 10 unlocked, the other 7 are still to be added.
        AchievementsVisitor visitor(userId, std::move(achievements), 1);
        piece->accept(visitor);
    });
    GamePiecesCollection done = processor.extract();
    listener.onProcessingDone(done, std::type_index(typeid(*this)));
}

}  // namespace tolvan::user_library::internals
