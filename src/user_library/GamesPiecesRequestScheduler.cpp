/*
 * Serves requests for game pieces by sending them through fillers, puller threads and a cacher,
 * and hands the outcome to the sink. The constructor builds the puller threads, gives the fillers
 * their dependencies, connects the slots and only then starts the threads. An action picks a
 * filler, which works from an empty collection made for the request. The answer returns as a
 * signal: pieces stored, skipped, already up to date or not filled, each with its own rule for
 * what reaches the sink. Overrides go another way, as a task for the subsystem controller.
 */
#include "user_library/GamesPiecesRequestScheduler.h"

#include "analytics/Analytics.h"
#include "client_base/GameDataChangedReason.h"
#include "data_pieces/DataIds.h"
#include "error_handling/TracedError.h"
#include "fundamentals/TimePointToString.h"
#include "fundamentals/ToString.h"
#include "fundamentals/TypeName.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_management/InstalledProduct.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesActions.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/GamePiecesSink.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/PiecesByPuller.h"
#include "user_library/internals/PushGamePiecesTask.h"
#include "user_library/pullers/AchievementStatsPuller.h"
#include "user_library/pullers/AchievementsPuller.h"
#include "user_library/pullers/AvailableOperationsPiecesPuller.h"
#include "user_library/pullers/CachedPiecesPuller.h"
#include "user_library/pullers/CatalogPuller.h"
#include "user_library/pullers/ExternalPlatformPiecesPuller.h"
#include "user_library/pullers/FriendsOwningPiecesPuller.h"
#include "user_library/pullers/GamePlayPiecesPuller.h"
#include "user_library/pullers/GameReleaseKeyPiecesPuller.h"
#include "user_library/pullers/GameTouchesPuller.h"
#include "user_library/pullers/GamesDbPiecesPullerByRelease.h"
#include "user_library/pullers/GenericGamesPiecesPuller.h"
#include "user_library/pullers/LegacyProductDetailsPuller.h"
#include "user_library/pullers/LibraryPiecesPuller.h"
#include "user_library/pullers/LocalPiecesPuller.h"
#include "user_library/pullers/MyAchievementsPiecesPuller.h"
#include "user_library/pullers/NotOwnedReleasesLibraryPiecesPuller.h"
#include "user_library/pullers/PluginPiecesPuller.h"
#include "user_library/pullers/PricesPuller.h"
#include "user_library/pullers/ProductDetailsPuller.h"
#include "user_library/pullers/RemoteConfigPiecesPuller.h"
#include "user_library/pullers/ReviewPuller.h"

#include <Poco/AutoPtr.h>

#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <utility>

namespace tolvan::user_library {

using data_pieces::DataPieceQuerySource;
using internals::GamePiece;
using internals::GamePiecesCollection;

namespace {

// Made on the puller's thread; the connection is that of a database thread, null on a simple one.
using ConnectedPullerMaker = std::function<std::unique_ptr<internals::GamePiecesPuller>(
    const fundamentals::AbortSignal&, PullerEnvironmentInterface&, sql_fundamentals::DatabaseSession*)>;

// Gives the map entry for a puller built from signal, environment and connection, in that order.
// The connection is dereferenced without a test, so such a puller's table row must be of the
// Database kind: on a simple thread the pointer is null.
template <typename Puller>
std::pair<const std::type_index, ConnectedPullerMaker> schedulerDatabaseMaker()
{
    return {typeid(Puller),
            [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
               sql_fundamentals::DatabaseSession* database) -> std::unique_ptr<internals::GamePiecesPuller> {
                return std::make_unique<Puller>(abortSignal, environment, *database);
            }};
}

// A backend puller that adds the sibling pieces of what it answers.
template <typename Puller>
std::pair<const std::type_index, ConnectedPullerMaker> schedulerSynthesizingMaker()
{
    return {typeid(Puller),
            [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
               sql_fundamentals::DatabaseSession*) -> std::unique_ptr<internals::GamePiecesPuller> {
                // The switch is set through the concrete type, before the pointer is turned into
                // one to the common base and leaves this function.
                auto puller = std::make_unique<Puller>(abortSignal, environment);
                puller->setShouldSynthesizeDataPieces(true);
                return puller;
            }};
}

// A puller made from its thread's abort signal and the environment alone.
template <typename Puller>
std::pair<const std::type_index, ConnectedPullerMaker> schedulerEnvironmentMaker()
{
    return {typeid(Puller),
            [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
               sql_fundamentals::DatabaseSession*) -> std::unique_ptr<internals::GamePiecesPuller> {
                return std::make_unique<Puller>(abortSignal, environment);
            }};
}

// A database puller that adds the sibling pieces of what it answers.
template <typename Puller>
std::pair<const std::type_index, ConnectedPullerMaker> schedulerSynthesizingDatabaseMaker()
{
    return {typeid(Puller),
            [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
               sql_fundamentals::DatabaseSession* database) -> std::unique_ptr<internals::GamePiecesPuller> {
                auto puller = std::make_unique<Puller>(abortSignal, environment, *database);
                puller->setShouldSynthesizeDataPieces(true);
                return puller;
            }};
}

// The pullers whose sources are connected: each is made on its thread from the thread's abort
// signal (and connection, on a database thread) and the scheduler's environment.
const std::map<std::type_index, ConnectedPullerMaker>& schedulerConnectedMakers()
{
    // Built on the first call and only read afterwards. The makers capture nothing; signal,
    // environment and connection come in as arguments, so one entry can serve several schedulers.
    static const std::map<std::type_index, ConnectedPullerMaker> makers = {
        schedulerDatabaseMaker<internals::AvailableOperationsPiecesPuller>(),
        {typeid(internals::CachedPiecesPuller),
         [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
            sql_fundamentals::DatabaseSession* database) -> std::unique_ptr<internals::GamePiecesPuller> {
             // This constructor takes the connection before the environment, so the database
             // helper above cannot build it.
             return std::make_unique<internals::CachedPiecesPuller>(abortSignal, *database, environment);
         }},
        schedulerDatabaseMaker<internals::GamePlayPiecesPuller>(),
        schedulerDatabaseMaker<internals::LocalPiecesPuller>(),
        schedulerSynthesizingMaker<internals::LegacyProductDetailsPuller>(),
        schedulerSynthesizingDatabaseMaker<internals::GamesDbPiecesPullerByRelease>(),
        schedulerSynthesizingMaker<internals::LibraryPiecesPuller>(),
        {typeid(internals::NotOwnedReleasesLibraryPiecesPuller),
         [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
            sql_fundamentals::DatabaseSession*) -> std::unique_ptr<internals::GamePiecesPuller> {
             return std::make_unique<internals::NotOwnedReleasesLibraryPiecesPuller>(abortSignal, environment);
         }},
        schedulerSynthesizingMaker<internals::ProductDetailsPuller>(),
        {typeid(internals::GameReleaseKeyPiecesPuller),
         [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface&,
            sql_fundamentals::DatabaseSession*) -> std::unique_ptr<internals::GamePiecesPuller> {
             return std::make_unique<internals::GameReleaseKeyPiecesPuller>(abortSignal);
         }},
        {typeid(internals::GenericGamesPiecesPuller),
         [](const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
            sql_fundamentals::DatabaseSession* database) -> std::unique_ptr<internals::GamePiecesPuller> {
             return std::make_unique<internals::GenericGamesPiecesPuller>(abortSignal, *database, environment);
         }},
        schedulerEnvironmentMaker<internals::AchievementStatsPuller>(),
        schedulerEnvironmentMaker<internals::AchievementsPuller>(),
        schedulerEnvironmentMaker<internals::CatalogPuller>(),
        schedulerEnvironmentMaker<internals::GameTouchesPuller>(),
        schedulerEnvironmentMaker<internals::MyAchievementsPiecesPuller>(),
        schedulerEnvironmentMaker<internals::PricesPuller>(),
        schedulerEnvironmentMaker<internals::ReviewPuller>(),
        schedulerDatabaseMaker<internals::ExternalPlatformPiecesPuller>(),
        schedulerDatabaseMaker<internals::FriendsOwningPiecesPuller>(),
        schedulerDatabaseMaker<internals::PluginPiecesPuller>(),
        schedulerDatabaseMaker<internals::RemoteConfigPiecesPuller>(),
    };
    return makers;
}

// The thread object keeps the maker and calls it later with its own abort signal. The environment
// is captured by reference, so it may still be unconstructed when this function runs, but it must
// exist before the thread starts and outlast it.
std::unique_ptr<GamesPiecesRequestScheduler::PullerThread>
schedulerConnectedPullerThread(const std::string& name, internals::PullerThreadKind kind, ConnectedPullerMaker maker,
                               PullerEnvironmentInterface& environment)
{
    if (kind == internals::PullerThreadKind::Database) {
        return std::make_unique<data_pieces::DataPiecesDbAccessingPullerThread<internals::GamePiecesPuller>>(
            name, [maker = std::move(maker), &environment](sql_fundamentals::DatabaseSession& database,
                                                           const fundamentals::AbortSignal& abortSignal) {
                return maker(abortSignal, environment, &database);
            });
    }
    // A simple thread has no connection to offer, so the maker gets null; only makers that ignore
    // that argument may come with this kind.
    return std::make_unique<data_pieces::DataPiecesSimplePullerThread<internals::GamePiecesPuller>>(
        name, [maker = std::move(maker), &environment](const fundamentals::AbortSignal& abortSignal) {
            return maker(abortSignal, environment, nullptr);
        });
}

// For makers handed in from outside, which take no arguments. Signal and connection are ignored,
// but the thread is still of the kind asked for, so a replacement runs on the same kind of thread
// as the puller it stands in for.
std::unique_ptr<GamesPiecesRequestScheduler::PullerThread>
schedulerPullerThread(const std::string& name, internals::PullerThreadKind kind,
                      GamesPiecesRequestScheduler::PullerMaker maker)
{
    using Puller = internals::GamePiecesPuller;
    if (kind == internals::PullerThreadKind::Database) {
        return std::make_unique<data_pieces::DataPiecesDbAccessingPullerThread<Puller>>(
            name, [maker = std::move(maker)](sql_fundamentals::DatabaseSession&, const fundamentals::AbortSignal&) {
                return maker();
            });
    }
    return std::make_unique<data_pieces::DataPiecesSimplePullerThread<Puller>>(
        name, [maker = std::move(maker)](const fundamentals::AbortSignal&) { return maker(); });
}

// "GamePieceId: {...}, GamePieceId: {...}", in collection order.
std::string stringifyCollection(const GamePiecesCollection& collection)
{
    std::string text;
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&text](const std::unique_ptr<GamePiece>& piece) {
        if (!text.empty()) {
            text += ", ";
        }
        text += fmt::format("{}", piece->fullId());
    });
    return text;
}

void logDiscardedPiecesAnalytics(const GamePiecesCollection& collection)
{
    const auto now = std::chrono::system_clock::now();
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&now](const std::unique_ptr<GamePiece>& piece) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - piece->creationTime()).count();
        analytics::registerSample<long long>(
            "gamePieceProcessingTime", static_cast<long long>(age),
            {{"grk", piece->key().str()},
             {"type", piece->identifier()},
             {"source", fundamentals::string_algorithms::toString(piece->querySource())},
             {"outcome", "discard"},
             {"isSynthesized", piece->isSynthesized() ? "true" : "false"},
             {"dataId", std::to_string(piece->serialNumber())},
             {"creationTime", fundamentals::string_algorithms::toString(piece->creationTime())}});
    });
}

// Only image and meta pieces can give true. A partly filled one whose value is missing, or holds
// no image or no value, gives false, so true means that some content arrived and the piece is
// still incomplete.
bool isPartiallyFilledWithContent(const GamePiece& piece)
{
    if (const auto* images = dynamic_cast<const internals::ImagesGamePiece*>(&piece)) {
        return images->isPartiallyFilled() && images->value() != nullptr && images->value()->hasAnyImage();
    }
    if (const auto* meta = dynamic_cast<const internals::MetaGamePiece*>(&piece)) {
        return meta->isPartiallyFilled() && meta->value() != nullptr && meta->value()->hasAnyValue();
    }
    return false;
}

}  // namespace

// The base is built first, so it gets the address of an environment that does not exist yet; until
// then the address may be stored but not used. Members are then set up in the order of their
// declaration, not of this list: the fillers' dependencies read m_withExternalPlatforms, so it has
// to be declared ahead of them.
GamesPiecesRequestScheduler::GamesPiecesRequestScheduler(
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
    PullerMakers pullerMakers)
    // The pullers are made when their threads start, in the body, once the environment exists.
    : Framework("game pieces", sender,
                createPullerThreads(externalPlatformsController.hasValue(), pullerMakers, &m_environment),
                internals::GamePiecesCacher::CachingPredicate(&internals::isPullerResultForCaching)),
      m_sender(sender), m_subSystemController(subSystemController),
      m_withExternalPlatforms(externalPlatformsController.hasValue()),
      m_synthesizer(internals::synthesizedPiecesByPullerType(), m_pieceFactory),
      m_environment(subSystemController, sender, externalPlatformsController, std::move(installedProductsFiller),
                    std::move(autoUpdatesEnabledFiller), gameTracker, webCacheDownloader, executor,
                    cloudSavesSynchronizer, onlineState, std::move(userIdProvider), jobStateMonitor, m_synthesizer,
                    std::move(clientLanguage), std::move(storeLocaleProvider)),
      m_requestRespondingFiller(cacherQueue(), createRequestRespondingFillerDependencies()),
      m_refreshFiller(cacherQueue(), createRefreshRequestFillerDependencies()),
      m_cacheInvalidatingFiller(cacherQueue(), createCacheInvalidatingFillerDependencies()),
      m_externallyCachedFiller(cacherQueue(), createRefreshRequestFillerDependencies()),
      m_nonGamesDbCacheInvalidatingFiller(cacherQueue(), createNonGamesDbCacheInvalidatingFillerDependencies()),
      m_sink(sink)
{
    // The slots and the cacher's environment are in place before the first thread runs; a signal
    // emitted earlier would find no receiver and its pieces would be lost.
    connectToCacher();
    connectToFillers();
    startThreads();
}

// Members are destroyed after this body and before the base class, so a stop left to the base's
// destructor would come after the fillers and the environment are gone.
GamesPiecesRequestScheduler::~GamesPiecesRequestScheduler()
{
    // The threads report to the fillers and the slots below; they stop before those go.
    shutdown();
}

// Goes over the fixed table first and then over the makers handed in. A table puller takes the
// maker handed in if there is one, otherwise its connected source; a maker whose puller has no
// thread yet gets a simple one named after its type. A combination that cannot work throws here,
// while the scheduler is being constructed and before a thread has been started.
GamesPiecesRequestScheduler::PullerThreads
GamesPiecesRequestScheduler::createPullerThreads(bool withExternalPlatforms, const PullerMakers& pullerMakers,
                                                 PullerEnvironmentInterface* environment)
{
    PullerThreads threads;
    for (const auto& entry : internals::pullerThreadTable()) {
        // Leaving the row out does not bar the puller: without external platforms but with a maker
        // handed in for it, the second loop still gives it a thread, of the simple kind.
        if (entry.needsExternalPlatforms && !withExternalPlatforms) {
            continue;
        }
        const auto replaced = pullerMakers.find(entry.puller);
        const auto connected = schedulerConnectedMakers().find(entry.puller);
        // A maker handed in wins over the connected source. The environment is demanded only on
        // this branch, so a caller that replaces the connected pullers may pass null.
        if (replaced == pullerMakers.end() && connected != schedulerConnectedMakers().end()) {
            if (environment == nullptr) {
                throw error_handling::TracedError(
                    fmt::format("Puller '{}' needs the puller environment.", fundamentals::typeName(entry.puller)));
            }
            threads.emplace(entry.puller, schedulerConnectedPullerThread(entry.threadName, entry.kind,
                                                                         connected->second, *environment));
            continue;
        }
        // Every slot's source is connected; only a maker handed in replaces one.
        if (replaced == pullerMakers.end()) {
            throw error_handling::TracedError(
                fmt::format("Puller '{}' has no source.", fundamentals::typeName(entry.puller)));
        }
        threads.emplace(entry.puller, schedulerPullerThread(entry.threadName, entry.kind, replaced->second));
    }
    for (const auto& [puller, maker] : pullerMakers) {
        if (threads.count(puller) == 0) {
            threads.emplace(puller, schedulerPullerThread(fundamentals::typeName(puller) + "Thread",
                                                          internals::PullerThreadKind::Simple, maker));
        }
    }
    // Checked over the finished map, so it covers table pullers and extra ones alike. A new puller
    // must be entered on one of the cacher's lists as well, or the scheduler cannot be
    // constructed.
    for (const auto& entry : threads) {
        if (!internals::isPullerKnownToCacher(entry.first)) {
            throw error_handling::TracedError(
                fmt::format("Puller '{}' is unknown to cacher. Add it to either 'cached' or 'not cached' list.",
                            fundamentals::typeName(entry.first)));
        }
    }
    return threads;
}

// Flattens a filler's list into dependency entries: first pullers without a parent, then each
// dependant with the puller it follows. One first puller with two dependants makes three entries;
// a puller listed under two parents is entered once for each.
internals::GamePiecesFiller::Dependencies
GamesPiecesRequestScheduler::dependenciesOf(const internals::GamePiecesFillerList& list) const
{
    internals::GamePiecesFiller::Dependencies dependencies;
    for (const auto& puller : list.firstPullers) {
        createPullerDependencyEntry(dependencies, puller, fundamentals::nullOpt);
    }
    for (const auto& [parent, dependants] : list.dependants) {
        for (const auto& dependant : dependants) {
            createPullerDependencyEntry(dependencies, dependant, fundamentals::Optional<std::type_index>(parent));
        }
    }
    return dependencies;
}

// The flag comes from the same argument that chose the puller threads, so the lists and the
// threads agree on whether external platforms take part. This holds for the three functions below
// as well.
internals::GamePiecesFiller::Dependencies GamesPiecesRequestScheduler::createRequestRespondingFillerDependencies() const
{
    return dependenciesOf(internals::requestRespondingFillerList(m_withExternalPlatforms));
}

// Serves two fillers, the refreshing one and the one for externally cached pieces. They are
// separate objects with equal dependencies, so a change to this list reaches both.
internals::GamePiecesFiller::Dependencies GamesPiecesRequestScheduler::createRefreshRequestFillerDependencies() const
{
    return dependenciesOf(internals::refreshFillerList(m_withExternalPlatforms));
}

internals::GamePiecesFiller::Dependencies GamesPiecesRequestScheduler::createCacheInvalidatingFillerDependencies() const
{
    return dependenciesOf(internals::cacheInvalidatingFillerList(m_withExternalPlatforms));
}

internals::GamePiecesFiller::Dependencies
GamesPiecesRequestScheduler::createNonGamesDbCacheInvalidatingFillerDependencies() const
{
    return dependenciesOf(internals::nonGamesDbCacheInvalidatingFillerList(m_withExternalPlatforms));
}

void GamesPiecesRequestScheduler::createPullerDependencyEntry(
    internals::GamePiecesFiller::Dependencies& dependencies, const std::type_index& puller,
    const fundamentals::Optional<std::type_index>& dependsOn) const
{
    addPullerDependencyEntry<internals::GamePiecesFiller>(dependencies, internals::supportedPiecesByPullerType(),
                                                          puller, dependsOn);
}

// Direct connections run the slot inside the emit, on the emitting thread. The collection is
// passed by non-const reference and onCacheUpToDate takes pieces out of it, so the slots have to
// run while the emitter still holds it; a queued call would come too late.
void GamesPiecesRequestScheduler::connectToCacher()
{
    auto& pieceCacher = cacher();
    pieceCacher.setPullerEnvironment(m_environment);
    connect(&pieceCacher, &internals::GamePiecesCacherInterface::cachingSkipped, this,
            &GamesPiecesRequestScheduler::onCachingSkipped, Qt::DirectConnection);
    connect(&pieceCacher, &internals::GamePiecesCacherInterface::cacheUpToDate, this,
            &GamesPiecesRequestScheduler::onCacheUpToDate, Qt::DirectConnection);
    connect(&pieceCacher, &internals::GamePiecesCacherInterface::cacheUpdated, this,
            &GamesPiecesRequestScheduler::onCacheUpdated, Qt::DirectConnection);
}

// Of the five fillers, two have a slot here for pieces that stayed unfilled, each with its own
// rule: the one for FillGamePieces passes them on towards the pages, the one for
// UpdateNonGamesDbGamePieces uses them to announce changed games.
void GamesPiecesRequestScheduler::connectToFillers()
{
    connect(&m_requestRespondingFiller, &internals::GamePiecesFiller::failedToFillGamePieces, this,
            &GamesPiecesRequestScheduler::onGamePiecesFillingFailed, Qt::DirectConnection);
    connect(&m_nonGamesDbCacheInvalidatingFiller, &internals::GamePiecesFiller::failedToFillGamePieces, this,
            &GamesPiecesRequestScheduler::onNonGamesDbGamePiecesFillingFailed, Qt::DirectConnection);
}

// The action calls back the visit overload for its own type, so no type test is needed here.
void GamesPiecesRequestScheduler::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

// Turns a request into a collection of unfilled pieces and starts it on the filler's first-stage
// routes. Nothing is returned: the pieces come back through the slots below. The filler is the
// caller's choice and the only thing that sets the five kinds of pull request apart, as its
// dependencies decide which pullers are asked and which of them wait for others.
void GamesPiecesRequestScheduler::fillRequest(const char* actionName, const internals::GamesPiecesPullRequest& request,
                                              internals::GamePiecesFiller& filler)
{
    // The channel and the priority are tested first because writing out the whole request is
    // wasted work when the line is not logged.
    if (service_library::Logger::IsChannelEnabled(gamePiecesChannel) &&
        service_library::Logger::IsEnabled(service_library::Logger::PriorityInformation)) {
        service_library::Logger::ChannelInfo(gamePiecesChannel, "Received {} request, scheduling {}", actionName,
                                             fundamentals::string_algorithms::toString(request));
    }
    GamePiecesCollection collection = m_pieceFactory.createEmpty(request);
    filler.fill(collection, filler.pullerDependencies().firstStageRoutes);
}

void GamesPiecesRequestScheduler::visit(const FillGamePiecesAction& action)
{
    // This filler's unfilled pieces can still go to the sink, so a page can be answered even when
    // no puller had a value.
    fillRequest("FillGamePieces", action.request(), m_requestRespondingFiller);
}

void GamesPiecesRequestScheduler::visit(const RefreshGamePiecesAction& action)
{
    fillRequest("RefreshGamePieces", action.request(), m_refreshFiller);
}

void GamesPiecesRequestScheduler::visit(const UpdateGamePiecesAction& action)
{
    fillRequest("UpdateGamePieces", action.request(), m_cacheInvalidatingFiller);
}

void GamesPiecesRequestScheduler::visit(const UpdateExternallyCachedGamePiecesAction& action)
{
    // Uses the same dependencies as RefreshGamePieces but a filler of its own.
    fillRequest("UpdateExternallyCachedGamePieces", action.request(), m_externallyCachedFiller);
}

void GamesPiecesRequestScheduler::visit(const UpdateNonGamesDbGamePiecesAction& action)
{
    // Unfilled pieces of this filler can lead to a changed-data push for their games, see
    // onNonGamesDbGamePiecesFillingFailed.
    fillRequest("UpdateNonGamesDbGamePieces", action.request(), m_nonGamesDbCacheInvalidatingFiller);
}

// Makes pieces from the page's texts and hands them to a task, with the keys and the values to
// clear. Nothing is given to the sink from here. If all texts are left out, the task is still
// pushed, as the values to clear and the key list remain.
void GamesPiecesRequestScheduler::visit(const OverrideGamePiecesAction& action)
{
    const auto& request = action.request();
    // The texts come from a page: one that makes no piece is left out instead of failing the whole
    // command on the main thread.
    GamePiecesCollection pieces;
    for (const auto& [key, texts] : request.valuesToSet) {
        for (const auto& [identifier, text] : texts) {
            try {
                pieces.add(m_pieceFactory.createFilled(identifier, key, text));
            } catch (const std::exception& error) {
                service_library::Logger::Warning("Leaving out the override of '{}' of game '{}': {}", identifier,
                                                 key.str(), error_handling::shortErrorMessage(error));
            }
        }
    }
    // The AutoPtr takes over the reference the new task starts with, so the task is released here
    // if the controller keeps none. The pieces are moved in, which is why the warning below
    // gathers its names from the request.
    Poco::AutoPtr<scheduling::ClientTask> task(
        new internals::PushGamePiecesTask(m_sender, std::move(pieces), request.gameReleaseKeys, request.valuesToClear));
    const auto result = m_subSystemController.pushUniqueTask(task);
    if (result != scheduling::ETaskSchedulingResult::ScheduledOK) {
        // A set names each game once and in sorted order: a game with both a value to set and one
        // to clear appears a single time in the warning.
        std::set<std::string> keys;
        for (const auto& [key, values] : request.valuesToSet) {
            keys.insert(key.str());
        }
        for (const auto& [key, values] : request.valuesToClear) {
            keys.insert(key.str());
        }
        for (const auto& key : request.gameReleaseKeys) {
            keys.insert(key.str());
        }
        std::string names;
        for (const auto& key : keys) {
            names += (names.empty() ? "" : ", ") + key;
        }
        service_library::Logger::Warning("The overrides of game(s) [{}] were not scheduled for pushing: {}.", names,
                                         fundamentals::string_algorithms::toString(result));
    }
}

// Unfilled pieces reach the sink only when a frontend query asked for them directly. Take three:
// one from a frontend query, one synthesized and one from a cache invalidation. The first is sent
// on, the second dropped silently, the third dropped with a warning. Pieces of internal queries
// are dropped silently too.
void GamesPiecesRequestScheduler::onGamePiecesFillingFailed(GamePiecesCollection& collection)
{
    GamePiecesCollection dropped = collection.extract([](const std::unique_ptr<GamePiece>& piece) {
        return piece->querySource() != DataPieceQuerySource::FrontendQuery || piece->isSynthesized();
    });
    dropped.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [](const std::unique_ptr<GamePiece>& piece) {
        if (!piece->isSynthesized() && piece->querySource() != DataPieceQuerySource::InternalQuery) {
            service_library::Logger::Warning(
                "Game piece - type '{}', GRK '{}', source '{}' - wasn't filled and was about "
                "to be sent to frontend even though it shouldn't!",
                piece->identifier(), piece->key().str(),
                fundamentals::string_algorithms::toString(piece->querySource()));
        }
    });
    if (!collection.empty()) {
        m_sink.addToSink(collection);
    }
}

// Sends nothing to the sink. It picks the games that got part of their images or meta data during
// a cache invalidation and announces them as changed, under a reason of their own.
void GamesPiecesRequestScheduler::onNonGamesDbGamePiecesFillingFailed(GamePiecesCollection& collection)
{
    communication::message_queues::GameReleaseKeys keys;
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&keys](const std::unique_ptr<GamePiece>& piece) {
        // Both tests count: a partly filled piece from a page's query is no reason to announce the
        // game, nor is a piece from an invalidation that came back without content.
        if (piece->querySource() == DataPieceQuerySource::CacheInvalidation && isPartiallyFilledWithContent(*piece)) {
            service_library::Logger::ChannelDebug(
                gamePiecesChannel,
                "Will trigger cache invalidation hack for game '{}' due to partially filled '{}' game piece",
                piece->key().str(), piece->identifier());
            keys.insert(piece->key());
        }
    });
    communication::message_queues::pushGameDataChangedForGrks(client_base::GameDataChangedReason::CacheInvalidationHack,
                                                              keys);
}

// Pieces the cacher did not store go out as they came, with the data ids they already have; only
// stored values get new ones, in onCacheUpdated.
void GamesPiecesRequestScheduler::onCachingSkipped(GamePiecesCollection& collection)
{
    if (!collection.empty()) {
        m_sink.addToSink(collection);
    }
}

// Say a refresh starts with data id 7, and a page then asks with id 10 and is given the old cached
// value. Sent as 7, the refreshed value would lose to 10; with an id taken after the store, for
// example 11, it wins.
void GamesPiecesRequestScheduler::onCacheUpdated(GamePiecesCollection& collection)
{
    if (collection.empty()) {
        return;
    }
    // A value that changed the cache is newer than every answer read from the cache before it was
    // stored, however long ago it was asked for: a page's request made while a refresh was under way
    // has the younger data id but the older value. The pages judge pieces by their data ids (the
    // sink keeps the younger, each sender drops the older), so the stored pieces leave with data
    // ids taken now, after the store. The cacher's own ids stay those of the requests.
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [](std::unique_ptr<GamePiece>& piece) {
        piece->setSerialNumber(data_pieces::nextDataId());
    });
    if (service_library::Logger::IsChannelEnabled(gamePiecesChannel)) {
        service_library::Logger::ChannelDebug(gamePiecesChannel,
                                              "Sending following GamePieces to frontend, as they got cached: '{}'.",
                                              stringifyCollection(collection));
    }
    m_sink.addToSink(collection);
}

// Handles pieces that left the cache unchanged. Synthesized ones are dropped first; the rest is
// dropped too, unless a query asked for it. Two synthesized pieces and one from a frontend query
// end as one piece in the sink and a warning, while a piece from a cache invalidation leaves at
// most an analytics sample.
void GamesPiecesRequestScheduler::onCacheUpToDate(GamePiecesCollection& collection)
{
    if (collection.empty()) {
        return;
    }
    // extract moves the pieces out, so from here on the collection holds only those that were not
    // synthesized. The others are discarded by going out of scope with this local.
    GamePiecesCollection synthesized =
        collection.extract([](const std::unique_ptr<GamePiece>& piece) { return piece->isSynthesized(); });
    if (!synthesized.empty()) {
        if (analytics::analyticsEnabled()) {
            logDiscardedPiecesAnalytics(synthesized);
        }
        if (service_library::Logger::IsChannelEnabled(gamePiecesChannel)) {
            service_library::Logger::ChannelDebug(gamePiecesChannel,
                                                  "Discarding synthesized pieces, as they seem up to date in cache. "
                                                  "Pieces: '{}'.",
                                                  stringifyCollection(synthesized));
        }
    }
    if (collection.empty()) {
        return;
    }
    DataPieceQuerySource source = DataPieceQuerySource::Unknown;
    // One piece's source decides for all that are left, so they are sent or dropped together. The
    // check above has ruled out an empty collection, so there is a piece to take it from.
    collection.anyPiece([&source](const std::unique_ptr<GamePiece>& piece) {
        source = piece->querySource();
        return true;
    });
    if (source == DataPieceQuerySource::FrontendQuery || source == DataPieceQuerySource::InternalQuery) {
        service_library::Logger::Warning(
            "Discarded game pieces: [ {} ], were result of a query of type {}! As part of a "
            "workaround they will be published anyway.",
            stringifyCollection(collection), fundamentals::string_algorithms::toString(source));
        m_sink.addToSink(collection);
        return;
    }
    // Reached by pieces that no frontend or internal query asked for. They are dropped, and the
    // samples are the only trace they leave.
    if (analytics::analyticsEnabled()) {
        logDiscardedPiecesAnalytics(collection);
    }
}

}  // namespace tolvan::user_library
