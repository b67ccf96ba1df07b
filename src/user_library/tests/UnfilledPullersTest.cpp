#include "analytics/Analytics.h"
#include "data_pieces/DataPiecesPullerThread.h"
#include "data_pieces/DataPiecesRequestScheduler.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/AvailableOperationsChecker.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesFiller.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/PiecesByPuller.h"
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
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "user_library/tests/PiecesFrameworkTestSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeindex>

namespace tolvan::user_library::internals {
namespace {

using framework_test::FrameworkEvents;
using framework_test::RecordingTestCacher;
using UnfilledTestScheduler = data_pieces::DataPiecesRequestScheduler<GamePiecesPuller, RecordingTestCacher>;

template <typename Puller>
std::pair<std::type_index, std::function<std::unique_ptr<GamePiecesPuller>()>> unfilledTestMaker()
{
    return {typeid(Puller), [] { return std::make_unique<Puller>(); }};
}

// Stands in for a puller whose source is connected: it hands every piece back unfilled under that
// puller's class, so that the routes alone decide where a piece ends.
template <typename Puller>
class UnfilledStandIn final : public GamePiecesPuller {
public:
    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override
    {
        listener.onProcessingDone(collection, typeid(Puller));
    }
};

template <typename Puller>
std::pair<std::type_index, std::function<std::unique_ptr<GamePiecesPuller>()>> unfilledStandInMaker()
{
    return {typeid(Puller), [] { return std::make_unique<UnfilledStandIn<Puller>>(); }};
}

// Builds each of the pullers that are not connected yet by its class.
const std::map<std::type_index, std::function<std::unique_ptr<GamePiecesPuller>()>>& unfilledTestMakers()
{
    // Built on the first call and kept, so the returned reference stays valid.
    // AvailableOperationsPiecesPuller has no entry, since the test builds the real one itself.
    static const std::map<std::type_index, std::function<std::unique_ptr<GamePiecesPuller>()>> makers = {
        unfilledStandInMaker<GameReleaseKeyPiecesPuller>(),
        unfilledStandInMaker<CachedPiecesPuller>(),
        unfilledStandInMaker<LocalPiecesPuller>(),
        unfilledStandInMaker<ExternalPlatformPiecesPuller>(),
        unfilledStandInMaker<MyAchievementsPiecesPuller>(),
        unfilledStandInMaker<GamePlayPiecesPuller>(),
        unfilledStandInMaker<LibraryPiecesPuller>(),
        unfilledStandInMaker<NotOwnedReleasesLibraryPiecesPuller>(),
        unfilledStandInMaker<GamesDbPiecesPullerByRelease>(),
        unfilledStandInMaker<GenericGamesPiecesPuller>(),
        unfilledStandInMaker<LegacyProductDetailsPuller>(),
        unfilledStandInMaker<CatalogPuller>(),
        unfilledStandInMaker<ProductDetailsPuller>(),
        unfilledStandInMaker<AchievementStatsPuller>(),
        unfilledStandInMaker<FriendsOwningPiecesPuller>(),
        unfilledStandInMaker<AchievementsPuller>(),
        unfilledStandInMaker<RemoteConfigPiecesPuller>(),
        unfilledStandInMaker<PluginPiecesPuller>(),
        unfilledStandInMaker<GameTouchesPuller>(),
        unfilledStandInMaker<PricesPuller>(),
        unfilledStandInMaker<ReviewPuller>(),
    };
    return makers;
}

std::string currentSystemThreadName()
{
    // Linux limits thread names to 16 bytes with the closing zero, so this buffer holds any name
    // in full.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Every puller of the table on its own thread, database pullers on their own connections, and the
// request-responding routes: until the pullers are connected, each piece travels its whole path
// and fails once, on the thread of the last puller of its path.
TEST(UnfilledPullers, EveryPieceTravelsItsPathAndFailsOnceOnTheLastPullersThread)
{
    const test_support::MainDatabaseFolder database;
    test_support::UnusedRequestSender sender;
    analytics::SampleRecorder samples;
    // Declared before the scheduler, as are the sender and the environment, so they are destroyed
    // after it and the references given to it and its threads stay valid.
    FrameworkEvents events;
    UnfilledTestScheduler::PullerThreads threads;
    environment_test::AvailableOperationsTestEnvironment environment;
    for (const auto& entry : pullerThreadTable()) {
        if (entry.puller == std::type_index(typeid(AvailableOperationsPiecesPuller))) {
            // Connected, but with checkers that cannot be made, so that its pieces fail there too.
            threads.emplace(
                entry.puller,
                std::make_unique<data_pieces::DataPiecesDbAccessingPullerThread<GamePiecesPuller>>(
                    entry.threadName, [&environment](sql_fundamentals::DatabaseSession& session,
                                                     const fundamentals::AbortSignal& abortSignal) {
                        // The return type is spelled out because the body only throws: left to
                        // deduction it would be void, which does not fit a function that makes
                        // checkers.
                        const auto refuse =
                            [](const AvailableOperationsGamePiece&) -> std::unique_ptr<AvailableOperationsChecker> {
                            throw error_handling::TracedError("No checker in this test.");
                        };
                        return std::make_unique<AvailableOperationsPiecesPuller>(abortSignal, environment, session,
                                                                                 refuse, refuse, refuse);
                    }));
            continue;
        }
        const auto make = unfilledTestMakers().at(entry.puller);
        if (entry.kind == PullerThreadKind::Database) {
            threads.emplace(entry.puller,
                            std::make_unique<data_pieces::DataPiecesDbAccessingPullerThread<GamePiecesPuller>>(
                                entry.threadName, [make](sql_fundamentals::DatabaseSession&,
                                                         const fundamentals::AbortSignal&) { return make(); }));
        } else {
            threads.emplace(entry.puller,
                            std::make_unique<data_pieces::DataPiecesSimplePullerThread<GamePiecesPuller>>(
                                entry.threadName, [make](const fundamentals::AbortSignal&) { return make(); }));
        }
    }
    UnfilledTestScheduler scheduler("game pieces", sender, std::move(threads), events);
    const GamePiecesFillerList list = requestRespondingFillerList(true);
    GamePiecesFiller::Dependencies dependencies;
    // The first pullers are registered without a parent, which makes them the start of a path; the
    // loop after this one hangs the dependants under the puller that hands its unfilled pieces on
    // to them.
    for (const auto& puller : list.firstPullers) {
        scheduler.addPullerDependencyEntry<GamePiecesFiller>(dependencies, supportedPiecesByPullerType(), puller, {});
    }
    for (const auto& [parent, dependants] : list.dependants) {
        for (const auto& dependant : dependants) {
            scheduler.addPullerDependencyEntry<GamePiecesFiller>(dependencies, supportedPiecesByPullerType(), dependant,
                                                                 fundamentals::Optional<std::type_index>(parent));
        }
    }
    // The dependencies are moved in, so they have to be complete by now.
    GamePiecesFiller filler(scheduler.cacherQueue(), std::move(dependencies));
    // With a direct connection the slot runs on the thread that emits the signal, so the name read
    // in it is that of the thread where the piece failed. It also runs before the emit returns,
    // while the collection passed by reference is still there.
    QObject::connect(
        &filler, &GamePiecesFiller::failedToFillGamePieces, &filler,
        [&events](GamePiecesCollection& collection) {
            const std::string thread = currentSystemThreadName();
            collection.foreachPiece(
                fundamentals::AbortSignal::nonAbortable_,
                [&](const std::unique_ptr<GamePiece>& piece) { events.add(piece->identifier() + " on " + thread); });
        },
        Qt::DirectConnection);
    // Started only after the failure slot is connected, so no failure can go unrecorded.
    scheduler.startThreads();

    GamesPiecesPullRequest request;
    request.gameReleaseKeys = {fundamentals::GameReleaseKey("qov_7")};
    for (const auto& entry : supportedPiecesByPullerType()) {
        // A piece that several pullers support goes into the set once, so the size of the set is
        // the number of failures to expect.
        request.pieceIds.insert(entry.second.begin(), entry.second.end());
    }
    // No puller supports this piece, so it has no route and fails inside fill, on the thread of
    // the test.
    request.pieceIds.insert("unknown");
    GamePieceFactory factory;
    GamePiecesCollection collection = factory.createEmpty(request);
    filler.fill(collection, filler.pullerDependencies().firstStageRoutes);
    // The failures come from many threads, so the test waits until there are as many events as
    // pieces before it shuts the scheduler down.
    ASSERT_TRUE(events.waitForCount(request.pieceIds.size()));
    scheduler.shutdown();

    std::map<std::string, std::string> failedOn;
    for (const auto& event : events.events()) {
        // Events without this separator are not failures and are skipped. In "title on
        // GamesDBPiecesPu" it stands at 5, so the piece is the first 5 characters and the thread
        // name starts at 5 + 4 = 9.
        const auto at = event.find(" on ");
        if (at == std::string::npos) {
            continue;
        }
        // emplace reports false when the piece is already in the map, which is how a second
        // failure of the same piece shows up.
        EXPECT_TRUE(failedOn.emplace(event.substr(0, at), event.substr(at + 4)).second) << event << " twice";
    }
    EXPECT_EQ(failedOn.size(), request.pieceIds.size());
    // System thread names keep the first 15 bytes of the full names.
    EXPECT_EQ(failedOn.at("title"), "GamesDBPiecesPu");
    // The full name NotOwnedReleasesLibraryPiecesPullerThread is cut after 15 characters, which
    // leaves NotOwnedRelease.
    EXPECT_EQ(failedOn.at("myTags"), "NotOwnedRelease");
    EXPECT_EQ(failedOn.at("diskSize"), "ExternalPlatfor");
    EXPECT_EQ(failedOn.at("featureSettings"), "GenericGamesPie");
    EXPECT_EQ(failedOn.at("reviewScore"), "ReviewPullerThr");
    EXPECT_EQ(failedOn.at("myLastPlayedDate"), "GameTouchesPull");
    EXPECT_EQ(failedOn.at("price"), "PricesPullerThr");
    EXPECT_EQ(failedOn.at("unknown"), currentSystemThreadName()) << "no route lists it";
    // Every puller had its turn; the samples bear the full thread names.
    std::set<std::string> measured;
    // The set merges repeated samples of one puller, so its size counts pullers and not pulls.
    for (const auto& sample : samples.samples("pullerPullTime")) {
        measured.insert(sample.tags.at("puller"));
    }
    EXPECT_EQ(measured.size(), 22U);
    EXPECT_EQ(measured.count("NotOwnedReleasesLibraryPiecesPullerThread"), 1U);
}

}  // namespace
}  // namespace tolvan::user_library::internals
