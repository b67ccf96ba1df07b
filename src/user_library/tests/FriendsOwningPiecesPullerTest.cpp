#include "user_library/pullers/FriendsOwningPiecesPuller.h"

#include "games_db_data/GamesDbIds.h"
#include "service_library/LogCapture.h"
#include "user_library/internals/GamesDb.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/RecordingPiecesListener.h"
#include "user_library/tests/StandInAvailableOperationsEnvironment.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using puller_test::RecordingPullerListener;
using test_support::BackendRoutes;

// A real main database with the release-to-game links, and the library and games-database
// services on the stand-in.
class FriendsOwningPiecesPullerTest : public testing_support::UserDataDatabaseTest {
protected:
    FriendsOwningPiecesPullerTest()
    {
        // Has to be stored before the pull: this link is what gives epic_9 its game.
        gamesdb::updateReleaseToGameMapping(GameReleaseKey("epic_9"), games_db_data::GameId("g1"), session());
    }

    void pull(const std::vector<std::string>& keys, RecordingPullerListener& listener)
    {
        GamePiecesCollection collection;
        for (const auto& key : keys) {
            collection.add(std::make_unique<FriendsOwningGamePiece>(GameReleaseKey(key)));
        }
        // A title is not this puller's to fill. Adding one to every pull checks that a foreign
        // piece is handed back as unfilled and not lost.
        collection.add(std::make_unique<TitleGamePiece>(GameReleaseKey("epic_9")));
        FriendsOwningPiecesPuller puller(abortSignal, environment, session());
        puller.getDataFor(collection, listener);
    }

    environment_test::StandInAvailableOperationsEnvironment environment;
    // Hits add up over the whole test, so a later check of the count covers the earlier pulls as
    // well.
    BackendRoutes routes{test_support::backendStandIn()};
    fundamentals::AbortSignal abortSignal;
};

// A release that cannot be resolved or downloaded must not hold back the others.
TEST_F(FriendsOwningPiecesPullerTest, EachReleaseWithAGameIsAskedForAndReportedOnItsOwn)
{
    const service_library::LogCapture capture;
    RecordingPullerListener listener;
    // epic_9 by its stored link, steam_4 by the games database, generic_g1 by its own key; the
    // games database knows no game of steam_5.
    pull({"steam_5", "epic_9", "steam_4", "generic_g1"}, listener);

    const std::string friends = "filled " + BackendRoutes::defaultBody("friendsOwning");
    EXPECT_EQ(listener.reports, (std::map<std::string, std::string>{
                                    {"epic_9 friendsOwning", friends},
                                    {"epic_9 title", "unfilled"},
                                    {"generic_g1 friendsOwning", friends},
                                    {"steam_4 friendsOwning", friends},
                                    {"steam_5 friendsOwning", "unfilled"},
                                }));
    // One report (or two, filled and not) per release, in the order of the keys.
    EXPECT_EQ(listener.pullers.size(), 5u);
    // Four releases but three requests, because steam_5 has no game to ask about.
    EXPECT_EQ(routes.hits("friendsOwning"), 3u);
    EXPECT_EQ(routes.hits("gamesDbExternalRelease"), 1u);

    // A failed answer leaves only that release unfilled.
    routes.answer("friendsOwning", 500, "");
    // A new listener, since the first one still holds the filled answer for epic_9.
    RecordingPullerListener failed;
    pull({"epic_9"}, failed);
    EXPECT_EQ(failed.reports.at("epic_9 friendsOwning"), "unfilled");
    // The capture has run since the start of the test, so a count of one also shows that the
    // first, successful pull of epic_9 logged no failure.
    EXPECT_EQ(capture.count("friendsOwning piece for GRK epic_9 failed to download from LibraryBackend, error: "), 1u);
}

TEST_F(FriendsOwningPiecesPullerTest, SignedOutOrOfflineNothingIsAskedAndEverythingGoesBackInOneReport)
{
    environment.online.offline = true;
    const service_library::LogCapture capture;
    RecordingPullerListener listener;
    pull({"steam_4", "epic_9", "generic_g1"}, listener);

    EXPECT_EQ(listener.reports, (std::map<std::string, std::string>{
                                    {"epic_9 friendsOwning", "unfilled"},
                                    {"epic_9 title", "unfilled"},
                                    {"generic_g1 friendsOwning", "unfilled"},
                                    {"steam_4 friendsOwning", "unfilled"},
                                }));
    // A single entry means that all four pieces went back in one call, unlike the online case with
    // its report per release.
    EXPECT_EQ(listener.pullers, std::vector<std::type_index>{typeid(FriendsOwningPiecesPuller)});
    EXPECT_EQ(capture.count("Client is offline and/or user is not logged in. FriendsOwningPiecesPuller won't try to "
                            "download data."),
              1u);
    EXPECT_EQ(routes.totalHits(), 0u);

    // Aborted, the walk stops at once and reports nothing more.
    environment.online.offline = false;
    // The client is online again at this point, so the abort alone has to stop the pull. Even the
    // title piece is not handed back then.
    abortSignal.signal(fundamentals::AbortReason::ClientShutdown);
    RecordingPullerListener aborted;
    pull({"steam_4", "epic_9"}, aborted);
    EXPECT_TRUE(aborted.pullers.empty());
    EXPECT_EQ(routes.totalHits(), 0u);

    // An empty request is neither reported nor logged.
    GamePiecesCollection empty;
    // Built by hand because pull adds a title piece to every collection and so cannot make an
    // empty request.
    FriendsOwningPiecesPuller puller(abortSignal, environment, session());
    RecordingPullerListener none;
    puller.getDataFor(empty, none);
    EXPECT_TRUE(none.pullers.empty());
}

}  // namespace
}  // namespace tolvan::user_library::internals
