#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "data_pieces/DataPiecesRequestScheduler.h"
#include "fundamentals/Optional.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/GamePiecesCacher.h"
#include "user_library/internals/GamePiecesFiller.h"
#include "user_library/internals/GamePiecesPublisher.h"
#include "user_library/internals/GamePiecesPullerTypes.h"
#include "user_library/internals/NonEmptyFunction.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/PullerEnvironment.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

namespace tolvan::scheduling {
class SubSystemController;
class OperationExecutor;
class JobStateMonitorInterface;
}  // namespace tolvan::scheduling

namespace tolvan::user_library {

class GamePiecesSink;
class FillGamePiecesAction;
class OverrideGamePiecesAction;
class RefreshGamePiecesAction;
class UpdateGamePiecesAction;
class UpdateExternallyCachedGamePiecesAction;
class UpdateNonGamesDbGamePiecesAction;

// The request framework for game pieces: one thread per puller, the cacher thread and five fillers.
// A request action becomes one empty piece per release and type, routed through the pullers that
// fill its types; what they filled is cached, and what the pages should see goes to the sink. An
// override action becomes one push task. Actions arrive on the main thread; the slots run on the
// thread that reports (a puller thread or the cacher thread). Nothing here changes after
// construction.
class GamesPiecesRequestScheduler
    : public QObject,
      public data_pieces::DataPiecesRequestScheduler<internals::GamePiecesPuller, internals::GamePiecesCacher>,
      public communication::ActionMonitor,
      public communication::ActionVisitor,
      public internals::GamePiecesPublisher {
    Q_OBJECT

public:
    using Framework = data_pieces::DataPiecesRequestScheduler<internals::GamePiecesPuller, internals::GamePiecesCacher>;
    using PullerMaker = std::function<std::unique_ptr<internals::GamePiecesPuller>()>;
    // Pullers to run in place of the one a slot would run (or, for a type without a slot, on a thread
    // of their own), by the slot's puller type.
    using PullerMakers = std::map<std::type_index, PullerMaker>;

    // Starts every thread; throws, with no thread started, when a puller is unknown to the cacher or
    // missing from the tables.
    GamesPiecesRequestScheduler(
        http::AuthenticatedRequestSender& sender, scheduling::SubSystemController& subSystemController,
        fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&> externalPlatformsController,
        PullerEnvironmentInterface::InstalledProductsFiller installedProductsFiller,
        PullerEnvironmentInterface::AutoUpdatesEnabledFiller autoUpdatesEnabledFiller,
        const game_tracking::GameTrackerInterface& gameTracker,
        website_data::WebCacheDownloaderInterface& webCacheDownloader, scheduling::OperationExecutor& executor,
        cloud_storage::CloudSavesSynchronizerInterface& cloudSavesSynchronizer, GamePiecesSink& sink,
        authentication::UserOnlineState& onlineState, PullerEnvironmentInterface::UserIdProvider userIdProvider,
        const scheduling::JobStateMonitorInterface& jobStateMonitor,
        internals::NonEmptyFunction<fundamentals::language::Language()> clientLanguage,
        internals::NonEmptyFunction<fundamentals::Optional<website_data::StoreLocale>()> storeLocaleProvider,
        PullerMakers pullerMakers = {});
    ~GamesPiecesRequestScheduler() override;

    // The threads of the pullers of the table, the one of other platforms only when asked for; with
    // the given makers in place of the slots' pullers. The pullers of the library database use the
    // environment once their threads start (without one, starting them throws). Throws TracedError
    // for a puller the cacher knows nothing about.
    static PullerThreads createPullerThreads(bool withExternalPlatforms, const PullerMakers& pullerMakers = {},
                                             PullerEnvironmentInterface* environment = nullptr);

    internals::GamePiecesFiller::Dependencies createRequestRespondingFillerDependencies() const;
    internals::GamePiecesFiller::Dependencies createRefreshRequestFillerDependencies() const;
    internals::GamePiecesFiller::Dependencies createCacheInvalidatingFillerDependencies() const;
    internals::GamePiecesFiller::Dependencies createNonGamesDbCacheInvalidatingFillerDependencies() const;
    void createPullerDependencyEntry(internals::GamePiecesFiller::Dependencies& dependencies,
                                     const std::type_index& puller,
                                     const fundamentals::Optional<std::type_index>& dependsOn) const;

    void handleAction(const communication::Action& action) override;
    void visit(const FillGamePiecesAction& action) override;
    void visit(const OverrideGamePiecesAction& action) override;
    void visit(const RefreshGamePiecesAction& action) override;
    void visit(const UpdateGamePiecesAction& action) override;
    void visit(const UpdateExternallyCachedGamePiecesAction& action) override;
    void visit(const UpdateNonGamesDbGamePiecesAction& action) override;

public slots:
    void onGamePiecesFillingFailed(tolvan::user_library::internals::GamePiecesCollection& collection);
    void onNonGamesDbGamePiecesFillingFailed(tolvan::user_library::internals::GamePiecesCollection& collection);
    void onCachingSkipped(tolvan::user_library::internals::GamePiecesCollection& collection);
    void onCacheUpdated(tolvan::user_library::internals::GamePiecesCollection& collection);
    void onCacheUpToDate(tolvan::user_library::internals::GamePiecesCollection& collection);

private:
    internals::GamePiecesFiller::Dependencies dependenciesOf(const internals::GamePiecesFillerList& list) const;
    void connectToCacher();
    void connectToFillers();
    void fillRequest(const char* actionName, const internals::GamesPiecesPullRequest& request,
                     internals::GamePiecesFiller& filler);

    http::AuthenticatedRequestSender& m_sender;
    scheduling::SubSystemController& m_subSystemController;
    const bool m_withExternalPlatforms;
    internals::GamePieceFactory m_pieceFactory;
    internals::GamePieceSynthesizer m_synthesizer;
    internals::PullerEnvironment m_environment;
    internals::GamePiecesFiller m_requestRespondingFiller;
    internals::GamePiecesFiller m_refreshFiller;
    internals::GamePiecesFiller m_cacheInvalidatingFiller;
    internals::GamePiecesFiller m_externallyCachedFiller;
    internals::GamePiecesFiller m_nonGamesDbCacheInvalidatingFiller;
    GamePiecesSink& m_sink;
};

}  // namespace tolvan::user_library
