/*
 * Exercises the import state machine that compares what a platform reports with the stored library
 * and subscription rows, together with the held-releases store, the library watcher and the
 * enumeration texts it works with. A collector goes from Start, through an optional owned import,
 * to the subscription import and then to End, and its finishing call returns the change sets. The
 * fixture feeds it from two independent sources: database rows for library and subscriptions, and
 * m_held for who owns what. Tests that touch process-wide singletons put them back in order
 * themselves, since nothing in the fixture does it for them.
 */
#include "user_library/internals/GameImportCollector.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/SubscriptionVisibilityManipulator.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/internals/HeldReleases.h"
#include "user_library/internals/LibraryWatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::LicenseInfo;
using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionName;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using Held = std::vector<std::pair<GameReleaseKey, bool>>;
using Names = GameImportCollector::SubscriptionNames;

// The same id must be used for the stored rows and the collector; it also appears literally as
// "user ID=31" in the log line checked further down.
constexpr unsigned long long collectorUser = 31;

// The result serves as a map key in the expectations, so two calls with the same names must
// compare equal.
Names collectorNames(std::initializer_list<const char*> names)
{
    Names result;
    for (const char* name : names) {
        result.emplace(name);
    }
    return result;
}

// The title is derived from the key, so "steam_9" gives "title of steam_9" and a test can check
// that titles travel with their games. Repeated keys stay repeated in the vector, which the owned
// import test relies on.
std::vector<ImportedGame> importedGames(std::initializer_list<const char*> keys)
{
    std::vector<ImportedGame> games;
    for (const char* key : keys) {
        games.emplace_back(GameReleaseKey(key), std::string("title of ") + key, fundamentals::nullOpt, LicenseInfo{});
    }
    return games;
}

// Uses the same title scheme as importedGames(), so an expected game can be rebuilt from its key
// alone.
std::vector<SubscriptionGame> subscriptionGames(std::initializer_list<const char*> keys)
{
    std::vector<SubscriptionGame> games;
    for (const char* key : keys) {
        games.emplace_back(GameReleaseKey(key), std::string("title of ") + key);
    }
    return games;
}

// A multiset ignores order but keeps repetitions, so a game imported twice must show up twice in
// the comparison.
std::multiset<std::string> importedKeys(const std::vector<ImportedGame>& games)
{
    std::multiset<std::string> keys;
    for (const auto& game : games) {
        keys.insert(game.releaseKey.str());
    }
    return keys;
}

// Order is dropped and duplicates collapse here: a key returned twice would still compare equal to
// a set that has it once.
std::set<std::string> releaseKeyTexts(const std::vector<GameReleaseKey>& keys)
{
    std::set<std::string> texts;
    for (const auto& key : keys) {
        texts.insert(key.str());
    }
    return texts;
}

// Subscription sets to the keys of their games.
std::map<Names, std::set<std::string>> gamesBySubscriptionsKeys(const GameImportCollector::GamesBySubscriptions& games)
{
    std::map<Names, std::set<std::string>> keys;
    for (const auto& [names, list] : games) {
        for (const auto& game : list) {
            // The entry for a set of names is created by its first game. A set of names with an
            // empty list therefore leaves no trace in the result, and a comparison cannot reveal
            // one.
            keys[names].insert(game.key.str());
        }
    }
    return keys;
}

std::string collectorErrorText(const std::exception& error)
{
    return error_handling::shortErrorMessage(error);
}

class GameImportCollectorTest : public test_support::MainDatabaseTest {
protected:
    // The lookup returns a copy of m_held as it is at the time of the call, whatever user id is
    // passed. It captures the fixture, so the collector must not outlive the test. An assignment
    // to m_held after construction is still seen by later lookups.
    GameImportCollector collector(const char* platform, Names retained = {})
    {
        return GameImportCollector(
            SupportedPlatform(platform), collectorUser, [this](unsigned long long) { return m_held; },
            std::move(retained));
    }

    // Being in the library says nothing about ownership: a key stored here without an entry in
    // m_held is neither owned nor held through a subscription.
    void libraryHolds(std::initializer_list<const char*> keys)
    {
        std::vector<GameReleaseKey> releases;
        for (const char* key : keys) {
            releases.emplace_back(key);
        }
        sql_fundamentals::storeLibraryReleases(session(), collectorUser, releases);
    }

    // Writes the subscription names of one release for collectorUser. It does not add the release
    // to the library, so tests call libraryHolds() for the same key as well.
    void storeSubscriptions(const char* key, Names names)
    {
        session() << SubscriptionRelease(GameReleaseKey(key), collectorUser, std::move(names));
    }

    // True marks an owned release, false one that is held through a subscription without being
    // owned.
    Held m_held;
    // A member rather than a local, so that the registration spans the whole test body, including
    // the database writes made through the helpers.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

// Checks that a refused call throws with the transition and state in its text and leaves the state
// as it was, so the collector can go on with a permitted call afterwards.
TEST_F(GameImportCollectorTest, RefusedTransitionsThrowAndKeepTheState)
{
    // The name is the transition as the error text spells it, not the method name. Every callable
    // takes the session, needed or not, so that one signature fits all rows.
    struct RefusedCall {
        const char* name;
        std::function<void(GameImportCollector&, sql_fundamentals::DatabaseSession&)> call;
    };
    const RefusedCall calls[] = {
        {"ImportedSubscriptionReleases",
         [](GameImportCollector& c, sql_fundamentals::DatabaseSession&) {
             c.importedSubscriptionReleases(SubscriptionName("GP"), subscriptionGames({"steam_1"}));
         }},
        {"ImportingSubscriptionReleasesFinished",
         [](GameImportCollector& c, sql_fundamentals::DatabaseSession& s) {
             static_cast<void>(c.importingSubscriptionReleasesFinished(s));
         }},
        {"ImportingSubscriptionsNotSupported",
         [](GameImportCollector& c, sql_fundamentals::DatabaseSession&) {
             static_cast<void>(c.importingSubscriptionsNotSupported());
         }},
    };
    for (const auto& refused : calls) {
        // Each row gets its own collector, so the expected text can name 'Start' without depending
        // on the rows before it.
        GameImportCollector fresh = collector("steam");
        try {
            refused.call(fresh, session());
            // Reached when nothing was thrown. ADD_FAILURE does not leave the function, so the
            // state is still checked and the remaining rows still run.
            ADD_FAILURE() << refused.name << " was accepted";
        } catch (const InvalidGameImportCollectorTransition& error) {
            EXPECT_EQ(collectorErrorText(error),
                      fmt::format("Invalid GameImportCollector transition '{}' from state 'Start'", refused.name));
        }
        // A transition that changed the state before throwing would be caught here.
        EXPECT_EQ(fresh.state(), GameImportCollectorState::Start);
    }

    GameImportCollector owned = collector("steam");
    // The first owned import moves the collector from Start to PendingSubscriptionsImport, where a
    // second one is no longer permitted.
    static_cast<void>(owned.importedOwnedReleases(importedGames({"steam_1"}), session()));
    try {
        static_cast<void>(owned.importedOwnedReleases(importedGames({"steam_1"}), session()));
        ADD_FAILURE() << "a second owned import was accepted";
    } catch (const InvalidGameImportCollectorTransition& error) {
        EXPECT_EQ(collectorErrorText(error), "Invalid GameImportCollector transition 'ImportedOwnedReleases' from "
                                             "state 'PendingSubscriptionsImport'");
    }
    EXPECT_EQ(owned.state(), GameImportCollectorState::PendingSubscriptionsImport);
    // The refused call did no harm: the pending import can still be closed without subscriptions,
    // which leads straight to End. The library is empty in this test, so there is no owned release
    // to report as missing.
    EXPECT_TRUE(owned.importingSubscriptionsNotSupported().empty());
    EXPECT_EQ(owned.state(), GameImportCollectorState::End);
    // A failed subscription is accepted in every state, also at the start and the end.
    owned.importingSubscriptionReleasesFailed(SubscriptionName("GP"));
    GameImportCollector fresh = collector("steam");
    // This call does not count as a transition: the state stays Start afterwards.
    fresh.importingSubscriptionReleasesFailed(SubscriptionName("GP"));
    EXPECT_EQ(fresh.state(), GameImportCollectorState::Start);
    // The third argument is an empty lookup function, which the constructor rejects at once. The
    // empty set of retained names after it is valid, as collector() passes the same by default.
    EXPECT_THROW(GameImportCollector(SupportedPlatform("steam"), collectorUser, {}, {}), std::invalid_argument);
}

// The held flag decides where an imported game goes: steam_1 is owned already and appears in
// neither list, steam_2 was held by subscription and becomes nowOwned, steam_9 is unknown and
// becomes newlyOwned. Owned releases that the import lacks are handed out by the next transition,
// not by this one.
TEST_F(GameImportCollectorTest, OwnedImportSortsTheGamesAgainstTheLibrary)
{
    libraryHolds({"steam_1", "steam_2", "steam_3", "gog_1", "steam_4"});
    m_held = {{GameReleaseKey("steam_1"), true},
              {GameReleaseKey("steam_2"), false},
              {GameReleaseKey("steam_3"), true},
              {GameReleaseKey("gog_1"), true}};
    GameImportCollector steam = collector("steam");
    const auto changes =
        steam.importedOwnedReleases(importedGames({"steam_1", "steam_2", "steam_9", "steam_9"}), session());
    // steam_4 is in the library without being held: not owned, so it is not missing from the import.
    EXPECT_EQ(importedKeys(changes.newlyOwned), (std::multiset<std::string>{"steam_9", "steam_9"}));
    // steam_2 has the flag false before the import, so it is known but its ownership is new.
    EXPECT_EQ(importedKeys(changes.nowOwned), (std::multiset<std::string>{"steam_2"}));
    EXPECT_EQ(changes.newlyOwned.front().title, fundamentals::Optional<std::string>("title of steam_9"));
    // steam_3 is owned but was not imported, so it is missing. gog_1 is owned and not imported
    // either, yet it belongs to another platform and must stay out of the answer.
    EXPECT_EQ(releaseKeyTexts(steam.importingSubscriptionsStarted()), (std::set<std::string>{"steam_3"}));
    EXPECT_EQ(steam.state(), GameImportCollectorState::ImportingSubscriptions);

    // The database and m_held still contain the steam and gog entries; the library is empty merely
    // from the point of view of an epic collector. Both imported games are therefore newly owned
    // and none is missing.
    GameImportCollector emptyLibrary = collector("epic");
    const auto all = emptyLibrary.importedOwnedReleases(importedGames({"epic_1", "epic_2"}), session());
    EXPECT_EQ(importedKeys(all.newlyOwned), (std::multiset<std::string>{"epic_1", "epic_2"}));
    EXPECT_TRUE(all.nowOwned.empty());
    EXPECT_TRUE(emptyLibrary.importingSubscriptionsNotSupported().empty());
}

// Covers the outcomes for one subscription: steam_2 is reported and already stored under GP, so it
// is unchanged; steam_5 is new; steam_1 loses GP but stays because it is owned; steam_3 loses GP
// and has nothing else to hold it, so it is removed. gog_7 is not reported either, but belongs to
// another platform and is left alone.
TEST_F(GameImportCollectorTest, FinishedImportGivesTheExactChangeSets)
{
    libraryHolds({"steam_1", "steam_2", "steam_3", "gog_7"});
    storeSubscriptions("steam_1", collectorNames({"GP"}));
    storeSubscriptions("steam_2", collectorNames({"GP"}));
    storeSubscriptions("steam_3", collectorNames({"GP"}));
    storeSubscriptions("gog_7", collectorNames({"GP"}));
    m_held = {{GameReleaseKey("steam_1"), true},
              {GameReleaseKey("steam_2"), false},
              {GameReleaseKey("steam_3"), false},
              {GameReleaseKey("gog_7"), false}};
    GameImportCollector steam = collector("steam");
    // Accepted directly from Start, so an owned import is not a precondition. Ownership then comes
    // from the held releases alone, which makes steam_1 count as owned.
    static_cast<void>(steam.importingSubscriptionsStarted());
    steam.importedSubscriptionReleases(SubscriptionName("GP"), subscriptionGames({"steam_2", "steam_5"}));
    const ChangedSubscriptionReleases changes = steam.importingSubscriptionReleasesFinished(session());

    EXPECT_EQ(gamesBySubscriptionsKeys(changes.newlySubscribed),
              (std::map<Names, std::set<std::string>>{{collectorNames({"GP"}), {"steam_5"}}}));
    // The whole game is compared here, title included, which the key comparison above leaves out.
    EXPECT_EQ(changes.newlySubscribed.begin()->second.front(),
              SubscriptionGame(GameReleaseKey("steam_5"), std::string("title of steam_5")));
    // Would hold library games whose set of names changed but is not empty. steam_2 had GP and
    // still has exactly GP, so it is not listed.
    EXPECT_TRUE(changes.subscribed.empty());
    EXPECT_EQ(releaseKeyTexts(changes.notSubscribed), (std::set<std::string>{"steam_1"}));
    EXPECT_EQ(releaseKeyTexts(changes.removed), (std::set<std::string>{"steam_3"}));
    EXPECT_EQ(steam.state(), GameImportCollectorState::End);
}

// The names a release ends up with are its stored names that are retained or failed, plus those
// that reported it now. For steam_3 that is A from storage, with B and C reporting it, hence {A,
// B, C}. Stored names outside these groups, such as "Gone", are dropped.
TEST_F(GameImportCollectorTest, RetainedAndFailedSubscriptionsKeepTheirStoredNames)
{
    libraryHolds({"steam_1", "steam_2", "steam_3", "steam_4", "steam_6", "steam_7", "steam_8"});
    storeSubscriptions("steam_1", collectorNames({"Kept"}));       // dontSync, not reported: unchanged
    storeSubscriptions("steam_2", collectorNames({"A", "B"}));     // A failed, B reported it: unchanged
    storeSubscriptions("steam_3", collectorNames({"A"}));          // A failed, B reported it: {A, B}
    storeSubscriptions("steam_4", collectorNames({"A", "Gone"}));  // not reported: only A remains
    storeSubscriptions("steam_6", collectorNames({"Gone"}));       // owned, but missing from the owned import
    // steam_8 is owned and also imported below, without subscriptions before or after, so it
    // appears in none of the change sets.
    m_held = {{GameReleaseKey("steam_6"), true}, {GameReleaseKey("steam_8"), true}};
    // steam_7: held by nothing, no subscriptions: removed though no subscription ever reported it.

    GameImportCollector steam = collector("steam", collectorNames({"Kept"}));
    static_cast<void>(steam.importedOwnedReleases(importedGames({"steam_8"}), session()));
    // steam_6 was owned but is absent from the owned import, so from here on it counts as not
    // owned, despite its flag in m_held.
    EXPECT_EQ(releaseKeyTexts(steam.importingSubscriptionsStarted()), (std::set<std::string>{"steam_6"}));
    // From now on a stored "A" is treated like a retained name. Without this call steam_2 would
    // shrink to {B} and steam_4 would lose its last name and be removed.
    steam.importingSubscriptionReleasesFailed(SubscriptionName("A"));
    steam.importedSubscriptionReleases(SubscriptionName("B"), subscriptionGames({"steam_2", "steam_3"}));
    // A second report for steam_3 adds to the first one instead of replacing it.
    steam.importedSubscriptionReleases(SubscriptionName("C"), subscriptionGames({"steam_3", "epic_1"}));
    const ChangedSubscriptionReleases changes = steam.importingSubscriptionReleasesFinished(session());

    EXPECT_EQ(gamesBySubscriptionsKeys(changes.subscribed),
              (std::map<Names, std::set<std::string>>{{collectorNames({"A", "B", "C"}), {"steam_3"}},
                                                      {collectorNames({"A"}), {"steam_4"}}}));
    // No platform filter applies to reported games: the other platform's game is a new one.
    EXPECT_EQ(gamesBySubscriptionsKeys(changes.newlySubscribed),
              (std::map<Names, std::set<std::string>>{{collectorNames({"C"}), {"epic_1"}}}));
    // steam_6 loses its last name, but an owned release would be needed to land here; with its
    // ownership gone it is removed instead.
    EXPECT_TRUE(changes.notSubscribed.empty());
    EXPECT_EQ(releaseKeyTexts(changes.removed), (std::set<std::string>{"steam_6", "steam_7"}));
}

// Goes through emplaceCollector() instead of the fixture's collector(), so the retained names come
// from the visibility preferences and ownership from the HeldReleases singleton. m_held plays no
// part here.
TEST_F(GameImportCollectorTest, ANewCollectorRetainsDontSyncAndAsksTheHeldReleases)
{
    external_platforms::SubscriptionVisibilityManipulator(preferences::Preferences::Instance(), collectorUser)
        .setSubscriptionVisibility(
            SupportedPlatform("xbox"),
            {{SubscriptionName("Hidden"), external_platforms::SubscriptionVisibility::DontSync},
             {SubscriptionName("Shown"), external_platforms::SubscriptionVisibility::ForceEnable}});
    // The second argument lists the owned releases, the third those held by subscription.
    HeldReleases::Instance().replaceFor(collectorUser, {GameReleaseKey("xbox_1")}, {GameReleaseKey("xbox_2")});
    libraryHolds({"xbox_1", "xbox_2", "xbox_3"});
    storeSubscriptions("xbox_2", collectorNames({"Shown"}));
    storeSubscriptions("xbox_3", collectorNames({"Hidden"}));

    GameImportCollectors collectors;
    GameImportCollector& made = emplaceCollector(collectors, SupportedPlatform("xbox"), collectorUser);
    static_cast<void>(made.importingSubscriptionsStarted());
    // A second request for the same platform must return the running collector, not replace it:
    // the import started above would otherwise be lost and the state would be back at Start.
    GameImportCollector& again = emplaceCollector(collectors, SupportedPlatform("xbox"), collectorUser);
    EXPECT_EQ(&made, &again);
    EXPECT_EQ(again.state(), GameImportCollectorState::ImportingSubscriptions);
    const auto changes = made.importingSubscriptionReleasesFinished(session());
    // xbox_1 owned, no subscriptions: untouched; xbox_2 subscription only, none left: removed;
    // xbox_3 only under the retained "Hidden": untouched.
    EXPECT_TRUE(changes.subscribed.empty());
    EXPECT_TRUE(changes.notSubscribed.empty());
    // "Shown" is set to ForceEnable, which does not retain its stored name, so xbox_2 loses its
    // last subscription.
    EXPECT_EQ(releaseKeyTexts(changes.removed), (std::set<std::string>{"xbox_2"}));

    // Preferences and held releases outlive the fixture, so leftovers would leak into later tests
    // of the same process. The checks above use EXPECT, which lets this run even after a failed
    // one.
    external_platforms::SubscriptionVisibilityManipulator(preferences::Preferences::Instance(), collectorUser)
        .removeVisibilitySetting(SupportedPlatform("xbox"));
    HeldReleases::Instance().clearForTesting();
}

TEST_F(GameImportCollectorTest, TheFinishLogsWhatItReadAndWhatItLeaves)
{
    libraryHolds({"steam_1", "steam_2"});
    storeSubscriptions("steam_2", collectorNames({"B", "A"}));
    m_held = {{GameReleaseKey("steam_1"), true}};
    // Starts before the collector exists, so its construction line is captured too.
    service_library::LogCapture capture;
    {
        GameImportCollector steam = collector("steam");
        // The copy logs its destruction but not its creation, which is why one construction line
        // stands against two destruction lines below. The inner block makes sure both objects are
        // gone before the lines are counted.
        const GameImportCollector copy = steam;
        static_cast<void>(steam.importingSubscriptionsStarted());
        static_cast<void>(steam.importingSubscriptionReleasesFinished(session()));
    }
    EXPECT_EQ(capture.count("GameImportCollector constructed for platform 'steam'."), 1U);
    EXPECT_EQ(capture.count("GameImportCollector destroyed for platform 'steam'."), 2U);
    // Stored as B, A and logged as A, B: the names come out in sorted order. The number in
    // brackets is the size of the list that follows.
    EXPECT_TRUE(capture.contains("GameImportCollector:: retrieved subscribed(1): GRK=steam_2, user ID=31, "
                                 "subscriptions=('A', 'B')"));
    // steam_1 has no subscription row, so it is left over once the subscribed releases are dealt
    // with; being owned, it needs no change.
    EXPECT_TRUE(capture.contains("GameImportCollector:: leftover libraryReleases(1): steam_1 true"));
    EXPECT_TRUE(capture.contains("GameImportCollector:: 'do nothing' releases(1): steam_1"));
}

// A release can be held in two ways at once, and the flag is true as long as ownership is one of
// them. Losing one way must not drop a release that still has the other.
TEST(HeldReleasesTest, ChangesOfOwnershipAndSubscriptionsAreKeptPerUser)
{
    HeldReleases& held = HeldReleases::Instance();
    // The store is a singleton, so entries of earlier tests must go before exact contents can be
    // checked.
    held.clearForTesting();
    held.replaceFor(7, {GameReleaseKey("steam_1"), GameReleaseKey("steam_2")},
                    {GameReleaseKey("steam_2"), GameReleaseKey("steam_3")});
    // steam_2 is in both lists, and ownership wins.
    EXPECT_EQ(held.find(7, GameReleaseKey("steam_2")), fundamentals::Optional<bool>(true));
    EXPECT_EQ(held.find(7, GameReleaseKey("steam_3")), fundamentals::Optional<bool>(false));
    EXPECT_FALSE(held.find(8, GameReleaseKey("steam_1")).hasValue());

    // steam_1 was owned only and disappears, while steam_2 is still subscribed and stays with the
    // flag false.
    held.ownedReleasesChanged(7, {GameReleaseKey("steam_2"), GameReleaseKey("steam_1")}, false);
    held.subscribedReleasesChanged(7, {GameReleaseKey("steam_3")}, false);
    held.ownedReleasesChanged(7, {GameReleaseKey("gog_5")}, true);
    // A change creates the entry for user 8, who had none before, and must not touch user 7.
    held.subscribedReleasesChanged(8, {GameReleaseKey("steam_1")}, true);

    auto releases = held.releasesOf(7);
    // Sorted so that the check does not depend on the order in which the store returns its
    // entries.
    std::sort(releases.begin(), releases.end());
    EXPECT_EQ(releases, (Held{{GameReleaseKey("gog_5"), true}, {GameReleaseKey("steam_2"), false}}));
    EXPECT_EQ(held.releasesOf(8), (Held{{GameReleaseKey("steam_1"), false}}));
    EXPECT_TRUE(held.releasesOf(9).empty());
    held.clearForTesting();
}

TEST(GameImportCollectorTextsTest, EnumerationTexts)
{
    // The format letters choose the text: f gives number and name, r the number, n the name, and
    // no letter the name as well.
    EXPECT_EQ(fmt::format("{:f}", GameImportCollectorState::End), "3 (End)");
    EXPECT_EQ(fmt::format("{:r}", GameImportCollectorState::End), "3");
    EXPECT_EQ(fmt::format("{}", GameImportCollectorTransition::ImportingSubscriptionReleasesFinished),
              "ImportingSubscriptionReleasesFinished");
    EXPECT_EQ(fmt::format("{:n}", GameImportCollectorState::PendingSubscriptionsImport), "PendingSubscriptionsImport");
    // The numbers 5 and 4 name no enumerator. The casts themselves are valid, so the failure must
    // come from the conversion to text, and its message includes the number.
    const struct {
        std::function<std::string()> convert;
        const char* message;
    } outside[] = {
        {[] { return fmt::format("{}", static_cast<GameImportCollectorTransition>(5)); },
         "Unrecognised conversion of the strong enumeration type GameImportCollectorTransition(5) to its weak type "
         "mapping."},
        {[] { return fmt::format("{}", static_cast<GameImportCollectorState>(4)); },
         "Unrecognised conversion of the strong enumeration type GameImportCollectorState(4) to its weak type "
         "mapping."},
    };
    for (const auto& value : outside) {
        try {
            static_cast<void>(value.convert());
            ADD_FAILURE() << value.message;
        } catch (const std::logic_error& error) {
            // Reached for std::logic_error and its subclasses. A fmt::format_error derives from
            // std::runtime_error and would escape the loop, failing the test.
            EXPECT_EQ(std::string(error.what()), value.message);
        }
    }
}

// Collects the platforms of finished subscription operations. An incoming action calls back into
// the visitor through execute(), which selects the visit() overload for its concrete type.
// Declaring one overload would hide the inherited ones, hence the using declaration.
class WatcherFinishedRecorder : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const external_platforms::SubscriptionLibraryOperationsFinishedAction& action) override
    {
        platforms.push_back(action.platform().str());
    }

    std::vector<std::string> platforms;
};

// The announcement is tied to the end of the watcher's life, so holders sharing it delay the
// announcement until the last of them lets go.
TEST(LibraryWatcherTest, TheLastHolderPublishesOnce)
{
    WatcherFinishedRecorder recorder;
    service_library::LogCapture capture;
    auto first = std::make_shared<LibraryWatcher>(SupportedPlatform("steam"));
    // Copies the pointer, not the watcher: there is still one object, now with two holders.
    auto second = first;
    first.reset();
    // Pending calls are run before the check, so an action published too early would already be in
    // the recorder.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_TRUE(recorder.platforms.empty());
    second.reset();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(recorder.platforms, std::vector<std::string>{"steam"});
    EXPECT_EQ(capture.count("Library watcher will publish SubscriptionLibraryOperationsFinishedAction for platform "
                            "'steam'."),
              1U);
}

}  // namespace
}  // namespace tolvan::user_library::internals
