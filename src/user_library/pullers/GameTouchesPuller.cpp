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

#include <cstdint>
#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

// Gives one piece the user's last-played date; the date is moved out, so one visitor fills one
// piece.
class GameTouchVisitor final : public GamePieceVisitor {
public:
    GameTouchVisitor(std::uint64_t userId, fundamentals::Optional<backend_apis::GameTimePoint> lastTouched)
        : m_userId(userId), m_lastTouched(std::move(lastTouched))
    {
    }

    using GamePieceVisitor::visit;
    void visit(MyLastPlayedDateGamePiece& piece) override
    {
        piece.setUserId(m_userId);
        piece.setValue(MyLastPlayedDateGamePieceValue(std::move(m_lastTouched)));
    }

private:
    std::uint64_t m_userId;
    fundamentals::Optional<backend_apis::GameTimePoint> m_lastTouched;
};

}  // namespace

backend_apis::CachedItemsPolicy cachedItemsPolicyFor(data_pieces::DataPieceQuerySource source)
{
    return data_pieces::isInvalidateSource(source) ? backend_apis::CachedItemsPolicy::ForceRefresh
                                                   : backend_apis::CachedItemsPolicy::UseCache;
}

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
    } catch (const http::ResponseFetcherError& error) {
        service_library::Logger::Error("Error while retrieving game touches, error {}.", error.message());
        listener.onProcessingDone(collection, self);
        return;
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error while retrieving game touches, error {}.",
                                       error_handling::shortErrorMessage(error));
        listener.onProcessingDone(collection, self);
        return;
    }
    const std::uint64_t userId = m_environment.userIdProvider()();
    auto requested = collection.allKeyProcessors();
    for (auto& [key, entry] : entries) {
        if (m_abortSignal) {
            return;
        }
        const auto found = requested.find(key);
        GamePiecesCollection release = found != requested.end() ? found->second.extract() : GamePiecesCollection();
        if (release.empty()) {
            m_environment.gamePieceSynthesizer().synthesizeGamePieces(self, key, source, release);
        }
        GameTouchVisitor visitor(userId, std::move(entry.dateTouched));
        release.foreachPiece(m_abortSignal, [&visitor](std::unique_ptr<GamePiece>& piece) { piece->accept(visitor); });
        listener.onProcessingDone(release, self);
    }
    for (auto& [key, processor] : requested) {
        if (m_abortSignal) {
            return;
        }
        GamePiecesCollection release = processor.extract();
        if (release.empty()) {
            continue;
        }
        GameTouchVisitor visitor(userId, fundamentals::nullOpt);
        release.foreachPiece(m_abortSignal, [&visitor](std::unique_ptr<GamePiece>& piece) { piece->accept(visitor); });
        listener.onProcessingDone(release, self);
    }
}

}  // namespace tolvan::user_library::internals
