#include "user_library/pullers/GameTouchesPuller.h"

#include "authentication/UserOnlineState.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "error_handling/TracedError.h"
#include "http/ResponseFetcher.h"
#include "service_library/Logger.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/WholeLibraryAnswers.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

using GameTouchVisitor = MovedUserValueVisitor<MyLastPlayedDateGamePiece, MyLastPlayedDateGamePieceValue,
                                               fundamentals::Optional<backend_apis::GameTimePoint>>;

}  // namespace

GameTouchesPuller::GameTouchesPuller(const fundamentals::AbortSignal& abortSignal,
                                     PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

void GameTouchesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    GamePiecesCollection touches = collection.extractTypes({myLastPlayedDateGamePieceName});
    if (!collection.empty()) {
        listener.onProcessingDone(collection, std::type_index(typeid(*this)));
    }
    pullTouches(touches, listener);
}

void GameTouchesPuller::pullTouches(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    if (collection.empty()) {
        return;
    }
    const std::type_index self(typeid(*this));
    const auto source = collection.firstPieceSource();
    const backend_apis::CachedItemsPolicy policy = cachedItemsPolicyFor(source);
    if (policy == backend_apis::CachedItemsPolicy::ForceRefresh && m_environment.onlineState().isOffline()) {
        service_library::Logger::Info("Client is offline. GameTouchesPuller won't try to download data.");
        listener.onProcessingDone(collection, self);
        return;
    }
    std::unordered_map<fundamentals::GameReleaseKey, backend_apis::GameTouchEntry> entries;
    try {
        backend_apis::GameTimeTrackingApi api(m_abortSignal, m_environment.sender());
        entries = api.allTouchEntries(policy);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error while retrieving game touches, error {}.", backendFailureText(error));
        listener.onProcessingDone(collection, self);
        return;
    }
    const std::uint64_t userId = m_environment.userIdProvider()();
    const auto fill = [this, userId](GamePiecesCollection& release, backend_apis::GameTouchEntry* entry) {
        GameTouchVisitor visitor(userId, entry != nullptr ? std::move(entry->dateTouched)
                                                          : fundamentals::Optional<backend_apis::GameTimePoint>());
        release.foreachPiece(m_abortSignal, [&visitor](std::unique_ptr<GamePiece>& piece) { piece->accept(visitor); });
    };
    reportWholeLibraryAnswer(m_abortSignal, m_environment.gamePieceSynthesizer(), self, collection, entries, fill,
                             listener);
}

}  // namespace tolvan::user_library::internals
