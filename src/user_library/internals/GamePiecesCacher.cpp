#include "user_library/internals/GamePiecesCacher.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ToString.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/GamePieceNames.h"

#include <exception>
#include <string>
#include <utility>

namespace tolvan::user_library::internals {

GamePiecesCacherInterface::~GamePiecesCacherInterface() = default;

void GamePiecesCacherInterface::onCachingSkipped(GamePiecesCollection collection)
{
    emit cachingSkipped(collection);
}

void GamePiecesCacherInterface::onCacheUpdated(GamePiecesCollection collection)
{
    emit cacheUpdated(collection);
}

void GamePiecesCacherInterface::onCacheUpToDate(GamePiecesCollection collection)
{
    emit cacheUpToDate(collection);
}

GamePiecesCacher::GamePiecesCacher(sql_fundamentals::DatabaseSession& session, CachingPredicate shouldCache)
    : m_session(session), m_shouldCache(std::move(shouldCache))
{
}

GamePiecesCacher::~GamePiecesCacher() = default;

void GamePiecesCacher::setPullerEnvironment(PullerEnvironmentInterface& environment)
{
    m_environment = fundamentals::Optional<PullerEnvironmentInterface&>(environment);
}

bool GamePiecesCacher::shouldCachePuller(const std::type_index& puller)
{
    return m_shouldCache(puller);
}

void GamePiecesCacher::shutdown()
{
    m_abortSignal.signal(fundamentals::AbortReason::ClientShutdown);
}

GamePiecesCacher::CacheResult GamePiecesCacher::cache(GamePiecesCollection collection)
{
    PiecesVisitor visitor(m_session, m_environment);
    GamePiecesCollection images = collection.extractTypes({std::string(imagesGamePieceName)});
    try {
        cacheAll(images, visitor);
        sql_fundamentals::DatabaseSessionLockGuard guard("GamePiecesCacher session unlock", m_session);
        cacheAll(collection, visitor);
        // Committing here, not in the guard's destructor, lets a failed commit reach this function.
        guard.release();
    } catch (const std::exception& error) {
        // The pieces go on as not cached, so that the pages still receive what was pulled for them.
        service_library::Logger::Error("Caching of {} game piece(s) failed, all are passed on uncached: {}",
                                       collection.size() + images.size(), error.what());
        collection.mergeIntoSelf(std::move(images));
        return {std::move(collection), GamePiecesCollection(), GamePiecesCollection()};
    }
    collection.mergeIntoSelf(std::move(images));
    GamePiecesCollection skipped = visitor.extractCacheSkipped(collection);
    GamePiecesCollection updated = visitor.extractCacheUpdated(collection);
    updated.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) {
        m_lastCachedDataIds[piece->fullId()] = piece->serialNumber();
    });
    return {std::move(skipped), std::move(updated), std::move(collection)};
}

void GamePiecesCacher::cacheAll(GamePiecesCollection& collection, PiecesVisitor& visitor)
{
    collection.foreachPiece(m_abortSignal,
                            [this, &visitor](std::unique_ptr<GamePiece>& piece) { cachePiece(piece, visitor); });
}

void GamePiecesCacher::cachePiece(std::unique_ptr<GamePiece>& piece, PiecesVisitor& visitor)
{
    if (!piece->hasValue()) {
        // Only filled pieces reach the cacher; one that is not cannot be stored, but the page that
        // asked for it still gets its answer.
        service_library::Logger::Error("Requested caching of empty game piece of type '{}'.", piece->identifier());
        visitor.markSkipped(*piece);
        return;
    }
    const GamePieceFullId fullId = piece->fullId();
    const auto lastCached = m_lastCachedDataIds.find(fullId);
    if (lastCached != m_lastCachedDataIds.end() && piece->serialNumber() < lastCached->second) {
        service_library::Logger::ChannelDebug(
            gamePiecesChannel,
            "Skipping caching following GamePiece, as it is 'outdated': '{}'. Source: {}, isSynthesized: {}", fullId,
            fundamentals::string_algorithms::toString(piece->querySource()), piece->isSynthesized());
        return;
    }
    try {
        visitor.process(*piece);
    } catch (const std::exception& error) {
        service_library::Logger::Warning("There was an exception while caching {} game piece. Error: {}",
                                         piece->identifier(), error.what());
    }
}

}  // namespace tolvan::user_library::internals
