/*
 * Routes page requests for query pieces to puller threads and brings the answers back to the main
 * thread. A request action is dispatched through visit() to one of two fillers, which hand an
 * empty piece to the pullers. Fillers and cacher then report through four slots, which all move
 * the pieces into one concurrent queue, and sendPendingPieces() drains that queue and publishes.
 * The connections must stand before the threads start.
 */
#include "user_library/QueryPiecesRequestScheduler.h"

#include "communication/Action.h"
#include "fundamentals/AbortSignal.h"
#include "user_library/QueryPiecesActions.h"
#include "user_library/pullers/BackendQueryPiecesPuller.h"
#include "user_library/pullers/CachedQueryPiecesPuller.h"

#include <set>
#include <string>
#include <utility>

namespace tolvan::user_library {

using internals::QueryPiece;
using internals::QueryPiecesCollection;

// The base receives a reference to m_environment before that member is constructed, so
// createPullerThreads() may store the reference but not call through it. The fillers can ask the
// base for cacherQueue() because bases are built before members. m_pendingPieces is declared last,
// yet it too is ready before the body starts a thread.
QueryPiecesRequestScheduler::QueryPiecesRequestScheduler(
    http::AuthenticatedRequestSender& sender, authentication::UserOnlineState& onlineState,
    std::function<unsigned long long()> userIdProvider,
    internals::NonEmptyFunction<fundamentals::language::Language()> clientLanguage,
    internals::NonEmptyFunction<fundamentals::Optional<website_data::StoreLocale>()> storeLocale)
    // The pullers are made when their threads start, at the end of the body, once the environment
    // exists.
    : Framework("query pieces", sender, createPullerThreads(m_environment),
                internals::QueryPiecesCacher::CachingPredicate(&internals::isQueryPiecesPullerResultForCaching)),
      m_environment(sender, onlineState, std::move(userIdProvider), std::move(clientLanguage), std::move(storeLocale)),
      m_cachedFiller(cacherQueue(), createGetCachedFillerDependencies()),
      m_fetchFiller(cacherQueue(), createFetchFillerDependencies())
{
    auto& pieceCacher = cacher();
    // Direct connections run the slot on the reporting thread, inside the emit. The slots take a
    // non-const reference and empty the collection, which a queued call could not deliver.
    connect(&pieceCacher, &internals::QueryPiecesCacherInterface::cachingSkipped, this,
            &QueryPiecesRequestScheduler::onCachingSkipped, Qt::DirectConnection);
    connect(&pieceCacher, &internals::QueryPiecesCacherInterface::cacheUpdated, this,
            &QueryPiecesRequestScheduler::onCacheUpdated, Qt::DirectConnection);
    connect(&pieceCacher, &internals::QueryPiecesCacherInterface::cacheUpToDate, this,
            &QueryPiecesRequestScheduler::onCacheUpToDate, Qt::DirectConnection);
    connect(&m_cachedFiller, &internals::QueryPiecesFiller::failedToFillQueryPieces, this,
            &QueryPiecesRequestScheduler::onGamePiecesFillingFailed, Qt::DirectConnection);
    connect(&m_fetchFiller, &internals::QueryPiecesFiller::failedToFillQueryPieces, this,
            &QueryPiecesRequestScheduler::onGamePiecesFillingFailed, Qt::DirectConnection);
    // Comes last so that no thread can report before its signal has a receiver; pieces reported
    // earlier would never reach the queue.
    startThreads();
}

QueryPiecesRequestScheduler::~QueryPiecesRequestScheduler()
{
    // The threads report to the fillers and the slots below; they stop before those go.
    shutdown();
}

// Static, so it can run while the base is still being set up. Each thread is keyed by its concrete
// puller type, the same key that supportedPiecesByPuller() and the filler dependencies use, so a
// new puller needs an entry in all of them.
QueryPiecesRequestScheduler::PullerThreads
QueryPiecesRequestScheduler::createPullerThreads(internals::QueryPiecesPullerEnvironmentInterface& environment)
{
    using Puller = internals::QueryPiecesPuller;
    PullerThreads threads;
    threads.emplace(typeid(internals::BackendQueryPiecesPuller),
                    std::make_unique<data_pieces::DataPiecesSimplePullerThread<Puller>>(
                        "BackendQueryPiecesPuller thread",
                        [&environment](const fundamentals::AbortSignal& abortSignal) -> std::unique_ptr<Puller> {
                            return std::make_unique<internals::BackendQueryPiecesPuller>(abortSignal, environment);
                        }));
    threads.emplace(typeid(internals::CachedQueryPiecesPuller),
                    std::make_unique<data_pieces::DataPiecesDbAccessingPullerThread<Puller>>(
                        "CachedQueryPiecesPuller thread",
                        [&environment](sql_fundamentals::DatabaseSession& session,
                                       const fundamentals::AbortSignal& abortSignal) -> std::unique_ptr<Puller> {
                            return std::make_unique<internals::CachedQueryPiecesPuller>(abortSignal, session,
                                                                                        environment);
                        }));
    threads.emplace(typeid(internals::LocalQueryPiecesPuller),
                    std::make_unique<data_pieces::DataPiecesSimplePullerThread<Puller>>(
                        "LocalQueryPiecesPuller thread",
                        [&environment](const fundamentals::AbortSignal& abortSignal) -> std::unique_ptr<Puller> {
                            return std::make_unique<internals::LocalQueryPiecesPuller>(abortSignal, environment);
                        }));
    return threads;
}

// The backend and cached pullers list the same three names, so the filler, not the name, decides
// which of them answers. The store locale belongs to the local puller alone, for both commands.
const QueryPiecesRequestScheduler::SupportedPieces& QueryPiecesRequestScheduler::supportedPiecesByPuller()
{
    static const SupportedPieces supported = {
        {typeid(internals::BackendQueryPiecesPuller),
         {internals::newsQueryPieceName, internals::recentlyPopularQueryPieceName,
          internals::scoreboardQueryPieceName}},
        {typeid(internals::CachedQueryPiecesPuller),
         {internals::newsQueryPieceName, internals::recentlyPopularQueryPieceName,
          internals::scoreboardQueryPieceName}},
        {typeid(internals::LocalQueryPiecesPuller), {internals::storeLocaleQueryPieceName}},
    };
    return supported;
}

void QueryPiecesRequestScheduler::createPullerDependencyEntry(
    internals::QueryPiecesFiller::Dependencies& dependencies, const std::type_index& puller,
    const fundamentals::Optional<std::type_index>& dependsOn) const
{
    addPullerDependencyEntry<internals::QueryPiecesFiller>(dependencies, supportedPiecesByPuller(), puller, dependsOn);
}

// Neither puller depends on the other: a news piece is for the cached one, a store locale piece
// for the local one.
internals::QueryPiecesFiller::Dependencies QueryPiecesRequestScheduler::createGetCachedFillerDependencies() const
{
    internals::QueryPiecesFiller::Dependencies dependencies;
    createPullerDependencyEntry(dependencies, typeid(internals::CachedQueryPiecesPuller), fundamentals::nullOpt);
    createPullerDependencyEntry(dependencies, typeid(internals::LocalQueryPiecesPuller), fundamentals::nullOpt);
    return dependencies;
}

// Differs from the cached table in the first entry only, so a news piece goes to the backend while
// a store locale piece is still answered locally.
internals::QueryPiecesFiller::Dependencies QueryPiecesRequestScheduler::createFetchFillerDependencies() const
{
    internals::QueryPiecesFiller::Dependencies dependencies;
    createPullerDependencyEntry(dependencies, typeid(internals::BackendQueryPiecesPuller), fundamentals::nullOpt);
    createPullerDependencyEntry(dependencies, typeid(internals::LocalQueryPiecesPuller), fundamentals::nullOpt);
    return dependencies;
}

// Double dispatch: execute() calls back visit() with the action's concrete type, and types without
// an overload here fall to those of ActionVisitor.
void QueryPiecesRequestScheduler::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

// Nothing is returned to the caller: the piece comes back through one of the slots below, on
// whichever thread reports it.
void QueryPiecesRequestScheduler::fillRequest(const QueryPiecesPullRequest& request,
                                              internals::QueryPiecesFiller& filler)
{
    QueryPiecesCollection collection = m_pieceFactory.createEmpty(request);
    filler.fill(collection, filler.pullerDependencies().firstStageRoutes);
}

void QueryPiecesRequestScheduler::visit(const GetCachedQueryPiecesAction& action)
{
    fillRequest(action.request(), m_cachedFiller);
}

void QueryPiecesRequestScheduler::visit(const FetchQueryPiecesAction& action)
{
    fillRequest(action.request(), m_fetchFiller);
}

void QueryPiecesRequestScheduler::sendPendingPieces()
{
    // The queue is locked only while one piece is taken out, never while it is published.
    for (auto piece = m_pendingPieces.tryPop(); piece.hasValue(); piece = m_pendingPieces.tryPop()) {
        // The piece leaves the queue before it is published, so an exception here drops this piece
        // and leaves the later ones for the next call. The action refuses null, so the queue must
        // hold real pieces.
        publishAction(std::make_unique<SendQueryPiecesAction>(std::move(*piece)));
    }
}

// The common end of all four outcomes, run on several threads. It takes no lock of its own because
// it touches only the caller's collection and the concurrent queue.
void QueryPiecesRequestScheduler::addQueryPiecesToPending(QueryPiecesCollection& collection)
{
    // Not abortable, because stopping part way would leave some requests without an answer.
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                            [this](std::unique_ptr<QueryPiece>& piece) { m_pendingPieces.emplace(std::move(piece)); });
    // The moves leave null pointers behind; a fresh collection keeps the reporter from meeting
    // them.
    collection = QueryPiecesCollection();
}

// A piece that could not be filled is sent too, so the page hears back instead of waiting.
void QueryPiecesRequestScheduler::onGamePiecesFillingFailed(QueryPiecesCollection& collection)
{
    addQueryPiecesToPending(collection);
}

void QueryPiecesRequestScheduler::onCachingSkipped(QueryPiecesCollection& collection)
{
    addQueryPiecesToPending(collection);
}

void QueryPiecesRequestScheduler::onCacheUpdated(QueryPiecesCollection& collection)
{
    addQueryPiecesToPending(collection);
}

void QueryPiecesRequestScheduler::onCacheUpToDate(QueryPiecesCollection& collection)
{
    addQueryPiecesToPending(collection);
}

}  // namespace tolvan::user_library
