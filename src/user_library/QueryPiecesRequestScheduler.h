#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "data_pieces/DataPiecesRequestScheduler.h"
#include "fundamentals/ConcurrentQueue.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "user_library/internals/NonEmptyFunction.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPieceFactory.h"
#include "user_library/internals/QueryPiecesCacher.h"
#include "user_library/internals/QueryPiecesFiller.h"
#include "user_library/internals/QueryPiecesPullerEnvironment.h"
#include "user_library/internals/QueryPiecesPullerTypes.h"
#include "website_data/StoreLocale.h"

#include <QObject>

#include <functional>
#include <memory>
#include <typeindex>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::authentication {
class UserOnlineState;
}

namespace tolvan::user_library {

class GetCachedQueryPiecesAction;
class FetchQueryPiecesAction;

// The request framework for the pages' query pieces (news, recently popular games, scoreboards,
// store locale): three puller threads and the cacher thread. "GetCached" is answered from the query
// cache and local state, "Fetch" from the backend and local state; what the backend answered is
// cached. Every piece asked for comes back exactly once, filled or not, into the pending queue, which
// the main thread empties in sendPendingPieces(), one SendQueryPiecesAction per piece. Actions
// arrive on the main thread; the slots run on the thread that reports (a puller thread, the cacher
// thread or, for a piece no puller takes, the main thread). The threads run from the end of
// construction.
class QueryPiecesRequestScheduler
    : public QObject,
      public data_pieces::DataPiecesRequestScheduler<internals::QueryPiecesPuller, internals::QueryPiecesCacher>,
      public communication::ActionVisitor,
      public communication::ActionMonitor,
      public communication::ActionPublisher {
    Q_OBJECT

public:
    using Framework =
        data_pieces::DataPiecesRequestScheduler<internals::QueryPiecesPuller, internals::QueryPiecesCacher>;

    QueryPiecesRequestScheduler(
        http::AuthenticatedRequestSender& sender, authentication::UserOnlineState& onlineState,
        std::function<unsigned long long()> userIdProvider,
        internals::NonEmptyFunction<fundamentals::language::Language()> clientLanguage,
        internals::NonEmptyFunction<fundamentals::Optional<website_data::StoreLocale>()> storeLocale);
    ~QueryPiecesRequestScheduler() override;

    // The three threads, not started; each makes its puller with the environment when it starts, so
    // the environment must outlive them.
    static PullerThreads createPullerThreads(internals::QueryPiecesPullerEnvironmentInterface& environment);
    // The piece names each puller answers.
    static const SupportedPieces& supportedPiecesByPuller();

    internals::QueryPiecesFiller::Dependencies createGetCachedFillerDependencies() const;
    internals::QueryPiecesFiller::Dependencies createFetchFillerDependencies() const;
    // Throws std::out_of_range for a puller missing from the table or the threads.
    void createPullerDependencyEntry(internals::QueryPiecesFiller::Dependencies& dependencies,
                                     const std::type_index& puller,
                                     const fundamentals::Optional<std::type_index>& dependsOn) const;

    void handleAction(const communication::Action& action) override;
    void visit(const FetchQueryPiecesAction& action) override;
    void visit(const GetCachedQueryPiecesAction& action) override;
    using communication::ActionVisitor::visit;

    // Publishes every pending piece, also those that arrive meanwhile, in the order they arrived.
    // Main thread only.
    void sendPendingPieces();

public slots:
    void onGamePiecesFillingFailed(tolvan::user_library::internals::QueryPiecesCollection& collection);
    void onCachingSkipped(tolvan::user_library::internals::QueryPiecesCollection& collection);
    void onCacheUpdated(tolvan::user_library::internals::QueryPiecesCollection& collection);
    void onCacheUpToDate(tolvan::user_library::internals::QueryPiecesCollection& collection);
    void addQueryPiecesToPending(tolvan::user_library::internals::QueryPiecesCollection& collection);

private:
    void fillRequest(const QueryPiecesPullRequest& request, internals::QueryPiecesFiller& filler);

    internals::QueryPiecesPullerEnvironment m_environment;
    internals::QueryPieceFactory m_pieceFactory;
    internals::QueryPiecesFiller m_cachedFiller;
    internals::QueryPiecesFiller m_fetchFiller;
    fundamentals::ConcurrentQueue<std::unique_ptr<internals::QueryPiece>> m_pendingPieces;
};

}  // namespace tolvan::user_library
