/*
 * Two pullers that ask the backend about achievements, one request per release: the first for the
 * total count, the second for the full list. Both take the same path: getDataFor walks the
 * collection, accept leads back to the puller's visit, and visit calls the API and fills the
 * piece. A standard exception is caught per piece, so one failing release does not keep the others
 * from being filled. Offline the walk is skipped, but the listener is still told.
 */
#include "user_library/pullers/AchievementStatsPuller.h"
#include "user_library/pullers/AchievementsPuller.h"

#include "authentication/UserOnlineState.h"
#include "backend_apis/AchievementsTrackingApi.h"
#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/MyAchievementsGamePiece.h"

#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace tolvan::user_library::internals {

AchievementStatsPuller::AchievementStatsPuller(const fundamentals::AbortSignal& abortSignal,
                                               PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

void AchievementStatsPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // Tested once per collection. Going offline during the walk shows up as failing calls, which
    // visit handles.
    if (m_environment.onlineState().isOffline()) {
        service_library::Logger::Info(
            "Client is offline. AchievementStatsPuller won't try to download achievement count.");
    } else {
        // accept calls the visit overload for the piece's own type, so this class needs just the
        // overload it fills.
        collection.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) { piece->accept(*this); });
    }
    // Reached on the offline path too, so whoever waits for this puller gets its report; the type
    // index tells the listener which puller is done.
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

void AchievementStatsPuller::visit(MyAchievementsCountGamePiece& piece)
{
    try {
        backend_apis::AchievementsTrackingApi api(m_abortSignal, m_environment.sender());
        // Set before the request, so the piece names its user even when the call fails and no
        // value follows.
        piece.setUserId(m_environment.userIdProvider()());
        const backend_apis::AchievementCountEntry count = api.totalAchievementsCount(piece.key());
        if (m_abortSignal) {
            // The client answers an aborted call with no count: that is no total of 0.
            return;
        }
        // Only the total is used: a count.all of 42 becomes 0 unlocked of 42.
        piece.setValue(0U, static_cast<unsigned int>(count.all));
    } catch (const std::exception& error) {
        // Errors after an abort are expected fallout of the stopped call and would only clutter
        // the log.
        if (!m_abortSignal) {
            service_library::Logger::ChannelError(gamePiecesChannel,
                                                  "Error while filling MyAchievementsCountGamePiece: {}",
                                                  error_handling::shortErrorMessage(error));
        }
    }
}

AchievementsPuller::AchievementsPuller(const fundamentals::AbortSignal& abortSignal,
                                       PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

void AchievementsPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    if (m_environment.onlineState().isOffline()) {
        service_library::Logger::Info("Client is offline. AchievementsPuller won't try to download achievements.");
    } else {
        collection.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) { piece->accept(*this); });
    }
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

void AchievementsPuller::visit(MyAchievementsGamePiece& piece)
{
    try {
        backend_apis::AchievementsTrackingApi api(m_abortSignal, m_environment.sender());
        piece.setUserId(m_environment.userIdProvider()());
        auto achievements = api.allAchievements(piece.key(), m_environment.clientLanguage()());
        // A partial list is kept and completed in place; without one the downloaded list becomes
        // the value.
        if (piece.isPartiallyFilled()) {
            piece.value()->mergeIntoSelf(achievements);
        } else {
            piece.setValue(std::move(achievements));
        }
    } catch (const std::exception& error) {
        if (!m_abortSignal) {
            service_library::Logger::ChannelError(gamePiecesChannel, "Error while filling MyAchievementsGamePiece: {}",
                                                  error_handling::shortErrorMessage(error));
        }
        // Leaves before the seal: after a failed download the list must not be marked complete.
        return;
    }
    piece.value()->seal();
}

}  // namespace tolvan::user_library::internals
