/*
 * Runs the caching of pulled pieces: it visits them under a database write lock, commits, and
 * splits them into skipped, updated and remaining ones. The image pieces are visited first,
 * outside the lock, and the other pieces follow inside one transaction. A PiecesVisitor does the
 * writing and collects the marks by which resultOf() sorts the pieces. The serial numbers of
 * updated pieces are remembered across calls, but only after the commit, so that a rolled back
 * write never makes a later piece look outdated.
 */
#include "user_library/internals/GamePiecesCacher.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ToString.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/GamePieceNames.h"

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

GamePiecesCacherInterface::~GamePiecesCacherInterface() = default;

// The signal carries a reference to this by-value parameter, which is gone once the call returns.
// A receiver therefore has to run during the emit and move out whatever it wants to keep; the two
// functions below work the same way.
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

// The reference is kept, so the environment has to outlive its use here. Each caching call hands
// its visitor the environment known when the call starts; until one is set, no pictures are
// requested.
void GamePiecesCacher::setPullerEnvironment(PullerEnvironmentInterface& environment)
{
    m_environment = fundamentals::Optional<PullerEnvironmentInterface&>(environment);
}

// The predicate must not be an empty function, since calling one throws std::bad_function_call.
bool GamePiecesCacher::shouldCachePuller(const std::type_index& puller)
{
    return m_shouldCache(puller);
}

// The signal is the one cacheAll() passes to foreachPiece(), so a running pass ends early and the
// pieces it did not reach stay unmarked.
void GamePiecesCacher::shutdown()
{
    m_abortSignal.signal(fundamentals::AbortReason::ClientShutdown);
}

GamePiecesCacher::CacheResult GamePiecesCacher::cache(GamePiecesCollection collection)
{
    // The visitor lives for one call, so its marks never mix with those of an earlier attempt.
    PiecesVisitor visitor(m_session, m_environment);
    // Visiting images may start downloads, which should not happen while the write lock is held,
    // so they are taken out and handled before the guard is created.
    GamePiecesCollection images = collection.extractTypes({std::string(imagesGamePieceName)});
    CachedIdSlots idSlots;
    idSlots.reserve(collection.size() + images.size());
    try {
        cacheAll(images, visitor, idSlots);
        sql_fundamentals::DatabaseSessionLockGuard guard("GamePiecesCacher session unlock", m_session);
        // The visits above only noted the releases without pictures; their records are written
        // now, as part of this transaction.
        visitor.writeEmptyImages();
        cacheAll(collection, visitor, idSlots);
        // Committing here, not in the guard's destructor, lets a failed commit reach this function.
        guard.release();
    } catch (const std::exception& error) {
        // The pieces go on as not cached, so that the pages still receive what was pulled for them.
        service_library::Logger::Error("Caching of {} game piece(s) failed, all are passed on uncached: {}",
                                       collection.size() + images.size(), error.what());
        collection.mergeIntoSelf(std::move(images));
        return {std::move(collection), GamePiecesCollection(), GamePiecesCollection()};
    }
    // Reached only after a successful commit. After a failure the old serial numbers stand, and
    // the same pieces can be cached again.
    setCachedIds(visitor, idSlots);
    return resultOf(visitor, std::move(collection), std::move(images));
}

std::vector<GamePiecesCacher::CacheResult> GamePiecesCacher::cacheInOrder(std::vector<GamePiecesCollection> collections)
{
    std::vector<CacheResult> results;
    results.reserve(collections.size());
    // A single collection gains nothing from sharing a transaction, and this also spares it a
    // second attempt after a failure.
    if (collections.size() == 1) {
        results.push_back(cache(std::move(collections.front())));
        return results;
    }
    // One visitor serves all collections, so its marks cover pieces of several of them; resultOf()
    // later picks out those of one collection at a time.
    PiecesVisitor visitor(m_session, m_environment);
    std::vector<GamePiecesCollection> images;
    images.reserve(collections.size());
    std::size_t pieces = 0;
    for (GamePiecesCollection& collection : collections) {
        images.push_back(collection.extractTypes({std::string(imagesGamePieceName)}));
        pieces += collection.size() + images.back().size();
    }
    CachedIdSlots idSlots;
    idSlots.reserve(pieces);
    try {
        // The images of every collection come before the lock, not just those of the first, so
        // that no image visit falls inside the transaction.
        for (GamePiecesCollection& collectionImages : images) {
            cacheAll(collectionImages, visitor, idSlots);
        }
        sql_fundamentals::DatabaseSessionLockGuard guard("GamePiecesCacher session unlock", m_session);
        visitor.writeEmptyImages();
        for (GamePiecesCollection& collection : collections) {
            cacheAll(collection, visitor, idSlots);
        }
        guard.release();
    } catch (const std::exception& error) {
        // Nothing of the transaction stayed: each collection is cached on its own, as it would have
        // been had it come alone.
        service_library::Logger::Warning("Caching {} game piece(s) of {} reports together failed, caching each "
                                         "report on its own: {}",
                                         pieces, collections.size(), error.what());
        // No results have been added yet, so the output keeps the order of the input. The images
        // go back first because cache() extracts them itself, and its new visitor ignores the
        // marks of the failed attempt.
        for (std::size_t index = 0; index < collections.size(); ++index) {
            collections[index].mergeIntoSelf(std::move(images[index]));
            results.push_back(cache(std::move(collections[index])));
        }
        return results;
    }
    setCachedIds(visitor, idSlots);
    for (std::size_t index = 0; index < collections.size(); ++index) {
        results.push_back(resultOf(visitor, std::move(collections[index]), std::move(images[index])));
    }
    return results;
}

void GamePiecesCacher::setCachedIds(const PiecesVisitor& visitor, const CachedIdSlots& idSlots)
{
    // The entries were found when the pieces were visited: one lookup of each piece's id per call.
    for (const auto& [piece, slot] : idSlots) {
        if (visitor.isCacheUpdated(*piece)) {
            *slot = piece->serialNumber();
        }
    }
}

GamePiecesCacher::CacheResult GamePiecesCacher::resultOf(PiecesVisitor& visitor, GamePiecesCollection collection,
                                                         GamePiecesCollection images)
{
    // The images have to be back before the split, or they would be missing from the results. What
    // carries neither mark stays in the collection and becomes the third group.
    collection.mergeIntoSelf(std::move(images));
    GamePiecesCollection skipped = visitor.extractCacheSkipped(collection);
    GamePiecesCollection updated = visitor.extractCacheUpdated(collection);
    return {std::move(skipped), std::move(updated), std::move(collection)};
}

void GamePiecesCacher::cacheAll(GamePiecesCollection& collection, PiecesVisitor& visitor, CachedIdSlots& idSlots)
{
    collection.foreachPiece(m_abortSignal, [this, &visitor, &idSlots](std::unique_ptr<GamePiece>& piece) {
        cachePiece(piece, visitor, idSlots);
    });
}

void GamePiecesCacher::cachePiece(std::unique_ptr<GamePiece>& piece, PiecesVisitor& visitor, CachedIdSlots& idSlots)
{
    if (!piece->hasValue()) {
        // Only filled pieces reach the cacher; one that is not cannot be stored, but the page that
        // asked for it still gets its answer.
        service_library::Logger::Error("Requested caching of empty game piece of type '{}'.", piece->identifier());
        visitor.markSkipped(*piece);
        return;
    }
    // An id not seen before starts at 0, below every piece's data id. Map entries stay where they
    // are while the map grows, so the slot stays valid until the call ends.
    const GamePieceFullId fullId = piece->fullId();
    // With 7 as the last cached number, a piece numbered 5 is dropped here and one numbered 7 or 8
    // is visited.
    std::uint64_t& lastCached = m_lastCachedDataIds.try_emplace(fullId, 0).first->second;
    if (piece->serialNumber() < lastCached) {
        service_library::Logger::ChannelDebug(
            gamePiecesChannel,
            "Skipping caching following GamePiece, as it is 'outdated': '{}'. Source: {}, isSynthesized: {}", fullId,
            fundamentals::string_algorithms::toString(piece->querySource()), piece->isSynthesized());
        return;
    }
    // Noted before the visit, but harmless if that fails: a piece that throws gets no updated
    // mark, so setCachedIds() leaves its slot alone.
    idSlots.emplace_back(piece.get(), &lastCached);
    // One failing piece must not end the transaction for the others, so its error stops here and
    // the piece ends among the remaining ones.
    try {
        visitor.process(*piece);
    } catch (const std::exception& error) {
        service_library::Logger::Warning("There was an exception while caching {} game piece. Error: {}",
                                         piece->identifier(), error.what());
    }
}

}  // namespace tolvan::user_library::internals
