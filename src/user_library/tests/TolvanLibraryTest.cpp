#include "user_library/TolvanLibrary.h"

#include "backend_apis/CachedItemsProviders.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platform_actions/ImportActions.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "test_support/LoggedLines.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/internals/HeldReleases.h"
#include "user_library/internals/TolvanLibraryApi.h"
#include "user_library/tests/LibraryLockWaiting.h"
#include "user_library/tests/LibrarySynchronizerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library {
namespace {

using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::LicenseInfo;
using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionName;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using internals::HeldReleases;
using test_support::BackendRoutes;

// Both ends are included: (1, 450) gives 450 games, (4, 4) gives just steam_4, and a first above
// last gives an empty list.
std::vector<ImportedGame> libraryTestGames(int first, int last)
{
    std::vector<ImportedGame> games;
    for (int number = first; number <= last; ++number) {
        games.emplace_back(GameReleaseKey("steam_" + std::to_string(number)), "Game " + std::to_string(number),
                           fundamentals::nullOpt, LicenseInfo{});
    }
    return games;
}

// Counts the releases in a request body by plain text search for their id field, without parsing
// the JSON. Searching on from at + 1 makes the loop move past each match and end at npos.
std::size_t libraryTestEntries(const std::string& body)
{
    std::size_t count = 0;
    for (std::size_t at = body.find("external_id"); at != std::string::npos; at = body.find("external_id", at + 1)) {
        ++count;
    }
    return count;
}

// What the synchroniser and its operations announce.
class TolvanLibraryAnnouncements : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // One announcement cut down to what the tests compare: the user, the number of keys and the
    // flag, which is isOwned() in the owned list and inSubscription() in the subscribed one.
    struct KeysChange {
        std::uint64_t userId;
        std::size_t keys;
        bool value;
    };

    // The action calls back the visit overload for its own type. The using-declaration keeps the
    // base's remaining overloads visible, which the overrides below would otherwise hide.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const communication::OwnedGameReleaseKeysChangedAction& action) override
    {
        owned.push_back({action.userId(), action.keys().size(), action.isOwned()});
    }
    void visit(const communication::SubscribedGameReleaseKeysChangedAction& action) override
    {
        subscribed.push_back({action.userId(), action.keys().size(), action.inSubscription()});
    }
    void visit(const external_platforms::SubscriptionLibraryOperationsFinishedAction& action) override
    {
        finished.push_back(action.platform().str());
    }
    void visit(const external_platforms::OwnedGamesImportedAction&) override { ++ownedImports; }

    std::vector<KeysChange> owned;
    std::vector<KeysChange> subscribed;
    std::vector<std::string> finished;
    int ownedImports = 0;
};

class TolvanLibraryTest : public testing_support::LibrarySynchronizerTest {
protected:
    // The held releases live in a singleton that outlasts the fixture, so they are cleared on both
    // sides: nothing comes in from an earlier test and nothing is left for the next.
    TolvanLibraryTest() { HeldReleases::Instance().clearForTesting(); }
    ~TolvanLibraryTest() override { HeldReleases::Instance().clearForTesting(); }

    // Delivers what was published and runs the synchroniser's operations to their end.
    void settle()
    {
        // The first service call hands over published actions, processData advances the operations
        // they start, and the second call delivers what those operations announce. The body runs
        // before the idle check because a library whose action is still in the queue already
        // counts as idle.
        do {
            registry().serviceCalls();
            m_library->processData();
            registry().serviceCalls();
        } while (!m_library->isIdle());
    }
    void deliverToLibrary(const communication::Action& action)
    {
        // A clone is published, so the caller keeps its action and may pass a temporary.
        m_publisher.publishAction(action.clone());
        settle();
    }

    // The text is pasted in after FROM, so a condition can follow the table name, as in
    // "LibraryReleases WHERE releaseKey = 'steam_4'".
    std::size_t countOf(const std::string& table) { return std::stoul(rows("SELECT COUNT(*) FROM " + table).front()); }

    // Declared ahead of m_library, so the queue is registered before the library is made and until
    // after it is destroyed.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    TolvanLibraryAnnouncements m_announcements;
    // Held by pointer so that a test can destroy the library while the rest of the fixture lives
    // on. The announcements monitor stands before it and so outlives it.
    std::unique_ptr<TolvanLibrary> m_library = std::make_unique<TolvanLibrary>(m_client.sender());
    const SupportedPlatform m_steam{"steam"};
};

// 450 games make batches of 200, 200 and 50. When the second is refused, the third is not sent and
// nothing is announced, although the first batch was accepted.
TEST_F(TolvanLibraryTest, NewlyOwnedGamesGoInBatchesOfTwoHundredAndAreAnnouncedOnce)
{
    struct Row {
        const char* name;
        int failingStatus;
        std::size_t posts;
    };
    for (const Row& row : {Row{"all accepted", 0, 3}, Row{"second batch refused", 500, 2}}) {
        SCOPED_TRACE(row.name);
        // Both rows use the same fixture, so the failing answer and the recorded announcements of
        // one row must not carry over into the next.
        m_routes.restore();
        m_announcements.owned.clear();
        m_announcements.subscribed.clear();
        if (row.failingStatus != 0) {
            // Counted from the hits already made: with 3 earlier hits the second batch of this row
            // is hit 5.
            const std::size_t secondHit = m_routes.hits("addReleases") + 2;
            // The hook sees the arriving request already counted, so the first batch gets the
            // normal answer and the failing one is put in place just as the second batch arrives.
            m_routes.onArrival("addReleases", [this, &row, secondHit](const test_support::RecordedRequest&) {
                if (m_routes.hits("addReleases") == secondHit) {
                    m_routes.answer("addReleases", row.failingStatus, "{}");
                }
            });
        }
        const std::size_t before = m_routes.hits("addReleases");
        service_library::LogCapture capture;
        m_library->addNewlyOwnedGames(m_steam, libraryTestGames(1, 450));
        settle();

        const auto requests = m_routes.requestsOf("addReleases");
        // An assertion rather than an expectation: with fewer requests the indexing below would
        // run past the end of the list.
        ASSERT_EQ(requests.size() - before, row.posts);
        const std::vector<std::size_t> expected{200, 200, 50};
        for (std::size_t index = 0; index < row.posts; ++index) {
            EXPECT_EQ(libraryTestEntries(requests[before + index].body), expected[index]) << index;
        }
        // The batches keep the order of the games: the first holds id 1 and the second holds id
        // 201. The quotes in the search text keep "1" from matching inside 10 or 201.
        EXPECT_NE(requests[before].body.find("\"1\""), std::string::npos);
        EXPECT_NE(requests[before + 1].body.find("\"201\""), std::string::npos);
        if (row.failingStatus == 0) {
            EXPECT_EQ(capture.count("Finished uploading ownership of GRKs: 'steam_1', 'steam_2', "), 1U);
            // One announcement covers the 450 keys of the three batches, not one for each batch.
            ASSERT_EQ(m_announcements.owned.size(), 1U);
            EXPECT_EQ(m_announcements.owned.front().userId, BackendRoutes::userId);
            EXPECT_EQ(m_announcements.owned.front().keys, 450U);
            EXPECT_TRUE(m_announcements.owned.front().value);
        } else {
            // The text starts at steam_201, so the log names the batch that failed and not the
            // whole list.
            EXPECT_EQ(capture.count("Failed sending batch request to library backend: Error while uploading ownership "
                                    "of games in batch. Batch content: 'steam_201', "),
                      1U);
            EXPECT_EQ(capture.count("Finished uploading ownership"), 0U);
            EXPECT_TRUE(m_announcements.owned.empty());
        }
        EXPECT_TRUE(m_announcements.subscribed.empty());
    }
}

TEST_F(TolvanLibraryTest, KeyListTextQuotesEveryKey)
{
    // A single key gets no separator; with two keys the comma and space stand only between them.
    const std::vector<internals::GameReleaseInformation> one{internals::GameReleaseInformation(GameReleaseKey("a_1"))};
    EXPECT_EQ(grksListFromGris(one), "'a_1'");
    const std::vector<internals::GameReleaseInformation> two{internals::GameReleaseInformation(GameReleaseKey("a_1")),
                                                             internals::GameReleaseInformation(GameReleaseKey("b_2"))};
    EXPECT_EQ(grksListFromGris(two), "'a_1', 'b_2'");
}

// The request depends on how the release is held: an owned one needs none, one held only through a
// subscription is updated with the owned flag, and one not held is added.
TEST_F(TolvanLibraryTest, AnExternallyAddedGameIsSentOnlyWhenNotOwned)
{
    struct Row {
        const char* name;
        std::vector<GameReleaseKey> owned;
        std::vector<GameReleaseKey> subscribed;
        std::size_t posts;
        std::size_t puts;
        std::string putBody;
    };
    const GameReleaseKey four(BackendRoutes::releaseKey);
    const std::vector<Row> rows{
        {"held as owned", {four}, {}, 0, 0, ""},
        {"held through a subscription only", {}, {four}, 0, 1, R"({"owned":true})"},
        {"not held", {}, {}, 1, 0, ""},
    };
    // Made once, outside the loop: GCC takes the list of add-ons of a game made in the loop for
    // uninitialised when it is destroyed.
    const ImportedGame added(four, std::string("Four"), fundamentals::nullOpt, LicenseInfo{});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the user's held releases completely, so each row starts from its own state
        // whatever the previous row left.
        HeldReleases::Instance().replaceFor(BackendRoutes::userId, row.owned, row.subscribed);
        const std::size_t total = m_routes.totalHits();
        const std::size_t posts = m_routes.hits("addReleases");
        const std::size_t puts = m_routes.hits("updateRelease");
        deliverToLibrary(external_platforms::ExternalGameAddedAction(m_steam, added));
        EXPECT_EQ(m_routes.hits("addReleases") - posts, row.posts);
        EXPECT_EQ(m_routes.hits("updateRelease") - puts, row.puts);
        // The total has to grow by exactly the expected requests, which rules out a call to some
        // other route.
        EXPECT_EQ(m_routes.totalHits() - total, row.posts + row.puts);
        if (row.puts == 1) {
            EXPECT_EQ(m_routes.requestsOf("updateRelease").back().body, row.putBody);
        }
    }
}

// The service decides: after a 204 the release is gone from three local tables, after a 500 it
// stays in them.
TEST_F(TolvanLibraryTest, RemovedOwnershipLeavesTheLocalLibraryOnlyWhenTheServiceAccepted)
{
    const GameReleaseKey four(BackendRoutes::releaseKey);
    for (const int status : {204, 500}) {
        SCOPED_TRACE(status);
        m_routes.restore();
        // Stored again in each pass, because the 204 pass ends with the release removed.
        ASSERT_NO_THROW(sql_fundamentals::storeLibraryReleases(session(), BackendRoutes::userId, {four}));
        ASSERT_NO_THROW(session() << sql_fundamentals::ProductPurchaseDate(
                            four, BackendRoutes::userId, std::chrono::sys_seconds(std::chrono::seconds(100)),
                            std::chrono::sys_seconds(std::chrono::seconds(200))));
        // The parent rows stay from one pass to the next, so they are inserted only when absent.
        ASSERT_NO_THROW(execute("INSERT OR IGNORE INTO Platforms (name) VALUES ('steam')"));
        ASSERT_NO_THROW(execute("INSERT OR IGNORE INTO OsCompatibilities (compatibility) VALUES ('windows')"));
        ASSERT_NO_THROW(
            execute("INSERT INTO Plugins (pluginPlatformId, pluginUid) SELECT id, 'p' FROM Platforms WHERE name = "
                    "'steam' AND NOT EXISTS (SELECT 1 FROM Plugins)"));
        // A plain insert, unlike those above: the row of the first pass has to be gone by now, or
        // the count in the second pass would be 2 instead of 1.
        ASSERT_NO_THROW(
            execute("INSERT INTO ExternalGameCompatibilities (pluginId, gameReleaseKey, osCompatibilityId) SELECT "
                    "(SELECT MIN(id) FROM Plugins), 'steam_4', (SELECT MIN(id) FROM OsCompatibilities)"));
        // The test lets go of the database before the library works on it, then takes it back and
        // reopens it before counting rows.
        m_database->release();
        if (status != 204) {
            m_routes.answer("removeRelease", status, "");
        }
        const std::size_t before = m_routes.hits("removeRelease");
        service_library::LogCapture capture;
        deliverToLibrary(external_platforms::GameOwnershipRemovedAction(four));
        m_database->reacquire();
        ASSERT_NO_THROW(reopenDatabase());

        EXPECT_EQ(m_routes.hits("removeRelease") - before, 1U);
        // The same number holds for the three tables: 0 after the accepted removal, 1 after the
        // refused one.
        const std::size_t left = status == 204 ? 0 : 1;
        EXPECT_EQ(countOf("LibraryReleases WHERE releaseKey = 'steam_4'"), left);
        EXPECT_EQ(countOf("ProductPurchaseDates WHERE gameReleaseKey = 'steam_4'"), left);
        EXPECT_EQ(countOf("ExternalGameCompatibilities WHERE gameReleaseKey = 'steam_4'"), left);
        if (status == 204) {
            EXPECT_TRUE(capture.contains("Removed ownership from Library Backend for GRK: steam_4."));
        } else {
            EXPECT_TRUE(
                capture.contains("Failed to remove game ownership from Library Backend for GRK: steam_4. Error: "
                                 "Failed deleting release 'steam_4' from Tolvan Library with error code "
                                 "'500 - Internal Server Error'."));
            // Nothing removed this row in the failing pass, so the test clears it itself.
            execute("DELETE FROM ExternalGameCompatibilities");
        }
    }
}

TEST_F(TolvanLibraryTest, NothingToDoAndMissingCollectorsAreLogged)
{
    service_library::LogCapture capture;
    const std::size_t total = m_routes.totalHits();
    // An empty list starts no operation: the library is idle straight away, without settle.
    m_library->markGamesAsOwned(m_steam, {});
    EXPECT_TRUE(m_library->isIdle());
    // No ImportingSubscriptionsStartedAction came for epic, so there is no collector to take these
    // games; they are logged and dropped without a request.
    deliverToLibrary(external_platforms::ImportedSubscriptionGamesAction(
        SupportedPlatform("epic"), SubscriptionName("X"), {SubscriptionGame(GameReleaseKey("epic_1"))}));
    EXPECT_TRUE(capture.contains("No games on platform 'steam' need to be marked as owned."));
    EXPECT_TRUE(capture.contains("Received ImportedSubscriptionGamesAction for platform 'epic' but "
                                 "GameImportCollector for it doesn't exist: "));
    EXPECT_EQ(m_routes.totalHits(), total);
}

TEST_F(TolvanLibraryTest, AVisitFromAnotherThreadIsRefusedWithoutLeavingTheVisit)
{
    service_library::LogCapture capture;
    const std::size_t total = m_routes.totalHits();
    const external_platforms::OwnedGamesImportedAction action(m_steam, libraryTestGames(1, 2));
    // The visit runs on a thread other than the one the library was made on. Waiting with get()
    // keeps the captured action alive until the visit ends, and the inner expectation shows that
    // the refusal does not escape handleAction as an exception.
    std::async(std::launch::async, [this, &action] { EXPECT_NO_THROW(m_library->handleAction(action)); }).get();
    settle();
    EXPECT_TRUE(capture.contains("Not thread safe call 'TolvanLibrary::visit(OwnedGamesImportedAction)' was made "
                                 "from different thread than it was initially assigned to (TID "));
    // The refusal is also reported as a failed import, and no request goes out for the two games.
    EXPECT_TRUE(capture.contains("An error has occurred while importing owned games on platform 'steam': "));
    EXPECT_EQ(m_routes.totalHits(), total);
}

TEST_F(TolvanLibraryTest, AUserChangeIsAnnouncedAlsoWithoutReleases)
{
    // The monitor has to exist before the change is announced, since it records only what is
    // delivered while it lives.
    struct UserSeen : communication::ActionMonitor, communication::ActionVisitor {
        void handleAction(const communication::Action& action) override { action.execute(*this); }
        using communication::ActionVisitor::visit;
        void visit(const communication::UserChangedAction& action) override { users.push_back(action.currentUser()); }
        std::vector<std::uint64_t> users;
    } seen;
    // Both release lists are empty, yet the change must still be told: listeners need to learn of
    // the user even when there is nothing in the library.
    m_library->notifyUserChanged(BackendRoutes::userId, {}, {});
    registry().serviceCalls();
    EXPECT_EQ(seen.users, std::vector<std::uint64_t>{BackendRoutes::userId});
}

// The signed-in user's releases come from the library service, every page of them, each release
// once; a failed fetch tells of no user change.
TEST_F(TolvanLibraryTest, TheUsersReleasesFromTheLibraryServiceAreAnnouncedAsTheUserChange)
{
    // Users are appended while the two lists are overwritten, so users counts the announcements
    // and the lists show the latest one.
    struct UserSeen : communication::ActionMonitor, communication::ActionVisitor {
        void handleAction(const communication::Action& action) override { action.execute(*this); }
        using communication::ActionVisitor::visit;
        void visit(const communication::UserChangedAction& action) override
        {
            users.push_back(action.currentUser());
            owned = action.ownedReleases();
            subscribed = action.subscriptionReleases();
        }
        std::vector<std::uint64_t> users;
        std::vector<GameReleaseKey> owned;
        std::vector<GameReleaseKey> subscribed;
    } seen;
    // Providers left by an earlier test are dropped before new ones are set up with this fixture's
    // sender. They are removed again at the end, because the sender goes away with the fixture.
    backend_apis::CachedItemsProviders::Instance().removeAll();
    initializeAllCachedItemsProviders(
        m_client.sender(), [] { return std::uint64_t{BackendRoutes::userId}; }, fundamentals::nullOpt);

    m_library->synchroniseUserReleases();
    settle();
    EXPECT_EQ(seen.users, std::vector<std::uint64_t>{BackendRoutes::userId});
    // The exact list is compared, so a release missing from a later page or told twice would fail
    // here.
    EXPECT_EQ(seen.owned, (std::vector<GameReleaseKey>{GameReleaseKey("steam_4"), GameReleaseKey("steam_5"),
                                                       GameReleaseKey("steam_6")}));
    EXPECT_TRUE(seen.subscribed.empty());

    // From here on the fetch fails. The earlier announcement stays recorded, so an unchanged count
    // of 1 shows that no second one was made.
    m_routes.answer("ownedReleases", 500, R"({"error": "unavailable"})");
    const service_library::LogCapture capture;
    m_library->synchroniseUserReleases();
    settle();
    EXPECT_EQ(seen.users.size(), 1U) << "no change is told after a failed fetch";
    EXPECT_TRUE(capture.contains("Failed to fetch the library releases of user"));
    backend_apis::CachedItemsProviders::Instance().removeAll();
}

// Requests to the library service that the client's stop refuses are no failure of the service's:
// an Info line says what each leaves undone, no Error line is made and the local library stays.
TEST_F(TolvanLibraryTest, RequestsTheStopRefusesAreNotDoneWithoutAnError)
{
    const GameReleaseKey four(BackendRoutes::releaseKey);
    // Stored before the stop, so that the end of the test can show that the refused removal left
    // it in place.
    ASSERT_NO_THROW(sql_fundamentals::storeLibraryReleases(session(), BackendRoutes::userId, {four}));
    m_database->release();
    // The user does not hold steam_7, so without the stop adding it would lead to a batch request.
    const ImportedGame added(GameReleaseKey("steam_7"), std::string("Seven"), fundamentals::nullOpt, LicenseInfo{});
    // The releases come through their cached items provider, which asks the library service.
    backend_apis::CachedItemsProviders::Instance().removeAll();
    initializeAllCachedItemsProviders(
        m_client.sender(), [] { return std::uint64_t{BackendRoutes::userId}; }, fundamentals::nullOpt);
    // The stop comes before the three operations, so each of them meets a sender that already
    // refuses.
    m_client.sender().abortAllRequests();
    const service_library::LogCapture capture;
    // There is no settle of its own here; the one inside the next deliverToLibrary brings this
    // fetch to its end.
    m_library->synchroniseUserReleases();
    deliverToLibrary(external_platforms::ExternalGameAddedAction(m_steam, added));
    deliverToLibrary(external_platforms::GameOwnershipRemovedAction(four));
    m_database->reacquire();
    backend_apis::CachedItemsProviders::Instance().removeAll();
    // Each says what is not done, with the refusal of its request as the cause.
    const std::vector<std::string> told = test_support::linesAt(capture, service_library::Logger::PriorityInformation);
    // Each text ends at the opening bracket, after which the line gives its cause; the loop checks
    // that the cause is the sender's refusal.
    for (const char* notDone :
         {"The library releases of user '31' are not fetched: the client stops (",
          "The batch request to library backend is not sent: the client stops (",
          "The game ownership of GRK steam_4 is not removed from Library Backend: the client stops ("}) {
        const auto line = std::find_if(told.begin(), told.end(), [notDone](const std::string& text) {
            return text.find(notDone) != std::string::npos;
        });
        ASSERT_NE(line, told.end()) << notDone;
        EXPECT_NE(line->find("takes no request any more"), std::string::npos) << *line;
    }
    EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{});
    // The requests are refused before they leave the client, so the routes see none of them.
    EXPECT_EQ(m_routes.totalHits(), 0U);
    EXPECT_EQ(countOf("LibraryReleases WHERE releaseKey = 'steam_4'"), 1U);
    EXPECT_TRUE(m_announcements.owned.empty());
}

}  // namespace
}  // namespace tolvan::user_library

namespace tolvan::user_library {
namespace {

// Sets up a subscription import in which each release takes a different way: steam_5 is new and is
// added, steam_2 stays as it is, steam_3 has left and is removed, and steam_4 has left but is
// owned, so it only loses its subscription.
class TolvanLibraryFlowTest : public TolvanLibraryTest {
protected:
    // The library holds steam_4 owned and in "GP", steam_2 and steam_3 only through "GP"; the
    // import reports steam_2 and steam_5 for "GP".
    void prepareSubscriptions()
    {
        const std::vector<GameReleaseKey> keys{GameReleaseKey("steam_2"), GameReleaseKey("steam_3"),
                                               GameReleaseKey("steam_4")};
        sql_fundamentals::storeLibraryReleases(session(), BackendRoutes::userId, keys);
        for (const GameReleaseKey& key : keys) {
            session() << SubscriptionRelease(key, BackendRoutes::userId, {SubscriptionName("GP")});
        }
        m_database->release();
        // The held releases have to agree with the database rows above: the three keys are in the
        // subscription and only steam_4 is owned as well.
        HeldReleases::Instance().replaceFor(BackendRoutes::userId, {GameReleaseKey("steam_4")}, keys);
        // Has to come before the imported games: it is what makes the platform's collector, and
        // games that find none are only logged.
        deliverToLibrary(external_platforms::ImportingSubscriptionsStartedAction(m_steam));
        deliverToLibrary(external_platforms::ImportedSubscriptionGamesAction(
            m_steam, SubscriptionName("GP"),
            {SubscriptionGame(GameReleaseKey("steam_2"), std::string("Two")),
             SubscriptionGame(GameReleaseKey("steam_5"), std::string("Five"))}));
    }

    // Runs the synchroniser until the condition holds; the worker threads get there on their own.
    void pumpUntil(const std::function<bool()>& reached)
    {
        // Unlike settle, this does not ask for an idle library, so it can stop in the middle of a
        // flow whose request is held at a gate. It has no time limit: a condition that never holds
        // keeps it looping.
        while (!reached()) {
            registry().serviceCalls();
            m_library->processData();
        }
    }

    // Counts the writers in the queue, without the one that holds the lock.
    static std::size_t waitingWriters() { return internals::TolvanLibraryApi::lockState().waitingWriters; }
};

TEST_F(TolvanLibraryFlowTest, AFinishedImportAppliesItsChangesUnderOneLockAndAnnouncesTheEndOnce)
{
    prepareSubscriptions();
    // Taken after the preparation, so the difference of 3 below covers only the finished import:
    // one POST, one DELETE and one PUT.
    const std::size_t total = m_routes.totalHits();
    deliverToLibrary(external_platforms::ImportingSubscriptionsFinishedAction(m_steam));

    const auto posts = m_routes.requestsOf("addReleases");
    const auto deletes = m_routes.requestsOf("removeReleases");
    const auto puts = m_routes.requestsOf("updateRelease");
    ASSERT_EQ(posts.size(), 1U);
    ASSERT_EQ(deletes.size(), 1U);
    ASSERT_EQ(puts.size(), 1U);
    EXPECT_EQ(m_routes.totalHits() - total, 3U);
    EXPECT_EQ(libraryTestEntries(posts.front().body), 1U);
    EXPECT_NE(posts.front().body.find("\"5\""), std::string::npos);
    EXPECT_NE(deletes.front().body.find("3"), std::string::npos);
    // This is steam_4: the user still owns it, so it is kept and only its subscriptions are
    // emptied.
    EXPECT_EQ(puts.front().body, R"({"subscriptions":[]})");
    // The update takes the lock itself, so it waits for the flow's own writes.
    EXPECT_GE(puts.front().arrivedAt, posts.front().arrivedAt);
    EXPECT_GE(puts.front().arrivedAt, deletes.front().arrivedAt);
    EXPECT_EQ(m_announcements.finished, std::vector<std::string>{"steam"});

    service_library::LogCapture capture;
    // The finished import took its collector with it, so games arriving afterwards are logged like
    // those of an import that never started.
    deliverToLibrary(external_platforms::ImportedSubscriptionGamesAction(m_steam, SubscriptionName("GP"), {}));
    EXPECT_TRUE(capture.contains("Received ImportedSubscriptionGamesAction for platform 'steam' but "
                                 "GameImportCollector for it doesn't exist: "));
}

TEST_F(TolvanLibraryFlowTest, AnUpdateFromAnotherThreadDuringTheFlowWaitsForTheFlowsWrites)
{
    prepareSubscriptions();
    testing_support::StandInGate gate;
    m_routes.onArrival("addReleases", gate.hook());
    // Published directly instead of through deliverToLibrary, whose settle would wait for an idle
    // library while the gate still holds the POST back.
    m_publisher.publishAction(std::make_unique<external_platforms::ImportingSubscriptionsFinishedAction>(m_steam));
    pumpUntil([this] { return m_routes.hits("addReleases") == 1; });

    // The flow holds the lock while its POST is held back; a page's change of two other games
    // comes from a thread of its own meanwhile.
    auto pageChange = std::async(std::launch::async, [this] {
        internals::TolvanLibraryApi api(m_client.sender(), fundamentals::AbortSignal::nonAbortable_);
        internals::GameReleaseInformation information(GameReleaseKey("steam_8"));
        information.hidden = {true, internals::GameReleaseInformation::Action::Set};
        // Two keys go out through the updateReleases route, while the flow's update of the single
        // steam_4 uses updateRelease, so the two can be counted apart.
        api.update({GameReleaseKey("steam_8"), GameReleaseKey("steam_9")}, information,
                   internals::GameInformationSource::Manual);
    });
    // Both it and the flow's own update of the games that left the subscription wait for the lock.
    pumpUntil([] { return waitingWriters() == 2; });
    // The page's change is queued for the lock at this point and must not have reached the
    // service.
    EXPECT_EQ(m_routes.hits("updateReleases"), 0U);
    gate.open();
    settle();
    // Collected after settle, when the flow has let go of the lock; get() would also rethrow an
    // exception from the update.
    pageChange.get();

    const auto posts = m_routes.requestsOf("addReleases");
    const auto deletes = m_routes.requestsOf("removeReleases");
    const auto pageUpdates = m_routes.requestsOf("updateReleases");
    ASSERT_EQ(posts.size(), 1U);
    ASSERT_EQ(deletes.size(), 1U);
    ASSERT_EQ(pageUpdates.size(), 1U);
    // The page's request arrives after both writes of the flow, not between them.
    EXPECT_GE(pageUpdates.front().arrivedAt, posts.front().arrivedAt);
    EXPECT_GE(pageUpdates.front().arrivedAt, deletes.front().arrivedAt);
    EXPECT_EQ(m_routes.hits("updateRelease"), 1U);
    EXPECT_EQ(m_announcements.finished, std::vector<std::string>{"steam"});
}

TEST_F(TolvanLibraryFlowTest, UpdatesWaitingForTheLockNeverStopTheFlowThatHoldsIt)
{
    prepareSubscriptions();
    testing_support::StandInGate gate;
    m_routes.onArrival("addReleases", gate.hook());
    m_publisher.publishAction(std::make_unique<external_platforms::ImportingSubscriptionsFinishedAction>(m_steam));
    pumpUntil([this] { return m_routes.hits("addReleases") == 1; });

    const std::size_t puts = m_routes.hits("updateRelease");
    // Six updates are one more than the executor has slots. If the flow needed a free slot for its
    // next write, it would wait for updates that themselves wait for its lock.
    for (int update = 0; update < 6; ++update) {
        m_library->markGamesAsOwned(m_steam, libraryTestGames(4, 4));
    }
    // Five take every slot of the executor waiting for the lock, the sixth is queued behind them.
    pumpUntil([] { return waitingWriters() == 5; });
    gate.open();
    settle();

    // Seven are the six markings made here and the flow's own update of steam_4.
    EXPECT_EQ(m_routes.hits("updateRelease") - puts, 7U);
    // The DELETE follows the POST that was held back, so its arrival shows that the flow went on
    // while the updates were waiting.
    EXPECT_EQ(m_routes.hits("removeReleases"), 1U);
    EXPECT_EQ(m_announcements.finished, std::vector<std::string>{"steam"});
}

TEST_F(TolvanLibraryFlowTest, DestroyingTheLibraryGivesUpWaitingForTheLock)
{
    internals::TolvanLibraryWriteLock held = internals::TolvanLibraryApi::lockForWriting();
    m_library->markGamesAsOwned(m_steam, libraryTestGames(4, 4));
    pumpUntil([] { return waitingWriters() == 1; });
    const std::size_t total = m_routes.totalHits();
    // Destroyed while the test still holds the lock: this returns only if the waiting update gives
    // up. Unlocking first would let the update take the lock and send its request.
    m_library.reset();
    held.unlock();
    EXPECT_EQ(m_routes.totalHits(), total);
    // A free lock shows that the abandoned update also left the queue of waiting writers.
    EXPECT_TRUE(internals::tests::libraryLockIsFree(internals::TolvanLibraryApi::lockState()));
}

}  // namespace
}  // namespace tolvan::user_library
