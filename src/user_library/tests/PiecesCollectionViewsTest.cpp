/*
 * Checks how a collection of game pieces is cut by type, by predicate and by key, and how the two
 * fillers report pieces that nothing can fill. The view tests start from one small mix of pieces
 * and look at both sides of a cut: what came out and what stayed in the source. The filler test
 * gives its fillers no routes, so the failure signals arrive during the calls that cause them and
 * the game queue stays empty.
 */
#include "data_pieces/DataPiecesCacher.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesFiller.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/QueryPiece.h"
#include "user_library/internals/QueryPiecesFiller.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/PiecesFrameworkTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using framework_test::pieceNames;

const fundamentals::GameReleaseKey viewsTestKey7("qov_7");
const fundamentals::GameReleaseKey viewsTestKey8("qov_8");

// Two types under one key and a single type under a second key, so that a cut by type and a cut by
// key give different results. A new collection is built for each call because the tests empty
// theirs by extracting.
GamePiecesCollection viewsTestSummaryAndTitles()
{
    GamePiecesCollection collection;
    collection.add(std::make_unique<SummaryGamePiece>(viewsTestKey7));
    collection.add(std::make_unique<TitleGamePiece>(viewsTestKey7));
    collection.add(std::make_unique<TitleGamePiece>(viewsTestKey8));
    return collection;
}

TEST(GamePiecesCollectionViews, TypesAndPredicatesCutTheCollection)
{
    GamePiecesCollection collection = viewsTestSummaryAndTitles();
    // No piece has the type price, and asking for it does no harm: the result holds the summary
    // alone, and both titles stay behind in the source.
    const GamePiecesCollection summaries = collection.extractTypes({"summary", "price"});
    EXPECT_THAT(pieceNames(summaries), ::testing::ElementsAre("summary/qov_7"));
    EXPECT_THAT(pieceNames(collection), ::testing::ElementsAre("title/qov_7", "title/qov_8"));

    GamePiecesCollection source = viewsTestSummaryAndTitles();
    // The two extremes of a predicate: refusing each piece leaves all three in place, accepting
    // each piece leaves the source empty.
    EXPECT_TRUE(source.extract([](const std::unique_ptr<GamePiece>&) { return false; }).empty());
    EXPECT_EQ(source.size(), 3U);
    const GamePiecesCollection all = source.extract([](const std::unique_ptr<GamePiece>&) { return true; });
    EXPECT_EQ(all.size(), 3U);
    EXPECT_TRUE(source.empty());
}

TEST(GamePiecesCollectionViews, AKeysViewSeesAndTakesOnlyThePiecesOfItsKey)
{
    GamePiecesCollection collection = viewsTestSummaryAndTitles();
    collection.add(std::make_unique<ImagesGamePiece>(viewsTestKey7));
    auto processors = collection.allKeyProcessors();
    ASSERT_EQ(processors.size(), 2U);
    EXPECT_EQ(processors.begin()->first, viewsTestKey7);

    auto& qov7 = processors.at(viewsTestKey7);
    std::vector<std::string> seen;
    qov7.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                      [&](const std::unique_ptr<GamePiece>& piece) { seen.push_back(piece->identifier()); });
    // The pieces were added as summary, title, images, but are visited in the order of their
    // identifiers.
    EXPECT_THAT(seen, ::testing::ElementsAre("images", "summary", "title"));
    EXPECT_FALSE(qov7.anyPiece([](const std::unique_ptr<GamePiece>& piece) { return piece->key() == viewsTestKey8; }));
    fundamentals::AbortSignal raised;
    // The signal is raised before the visit starts, so not even the first piece may reach the
    // callback.
    raised.signal(fundamentals::AbortReason::ClientShutdown);
    qov7.foreachPiece(raised, [&](std::unique_ptr<GamePiece>&) { ADD_FAILURE() << "visited after the signal"; });

    // The title of qov_7 has the same type and must survive this cut; the extraction of qov_7
    // below still finds it.
    const GamePiecesCollection titles =
        processors.at(viewsTestKey8).extract([](const std::unique_ptr<GamePiece>& piece) {
            return piece->identifier() == "title";
        });
    EXPECT_THAT(pieceNames(titles), ::testing::ElementsAre("title/qov_8"));

    // Three types of one key: all three go and so do the groups they leave empty.
    const GamePiecesCollection taken = qov7.extract();
    EXPECT_THAT(pieceNames(taken), ::testing::ElementsAre("images/qov_7", "summary/qov_7", "title/qov_7"));
    EXPECT_TRUE(collection.empty());
    EXPECT_TRUE(collection.groups().empty());
}

TEST(GamePiecesCollectionViews, OnlyGamePieceCollectionsHaveKeyViews)
{
    QueryPiecesCollection queries;
    queries.add(std::make_unique<NewsQueryPiece>(1, 5));
    // The views by key exist for game pieces; on a query collection the call ends in
    // std::bad_cast, while allKeys still works and gives string keys.
    EXPECT_THROW((void)queries.allKeyProcessors(), std::bad_cast);
    EXPECT_EQ(queries.allKeys(), std::set<std::string>{"news"});
}

TEST(PiecesFillers, TellUnknownPiecesAndReportWhatNoPullerIsLeftForThroughTheirSignal)
{
    fundamentals::ConcurrentQueue<data_pieces::DataPiecesCacherThreadInputElement<GamePiecesCollection>> gameQueue;
    fundamentals::ConcurrentQueue<data_pieces::DataPiecesCacherThreadInputElement<QueryPiecesCollection>> queryQueue;
    GamePiecesFiller gameFiller(gameQueue, {});
    QueryPiecesFiller queryFiller(queryQueue, {});

    EXPECT_TRUE(gameFiller.isDataPieceUnknown(UnknownGamePiece(viewsTestKey7, "achievementsRank")));
    EXPECT_FALSE(gameFiller.isDataPieceUnknown(TitleGamePiece(viewsTestKey7)));
    EXPECT_TRUE(queryFiller.isDataPieceUnknown(UnknownQueryPiece("weather", 3)));
    EXPECT_FALSE(queryFiller.isDataPieceUnknown(NewsQueryPiece(3, 5)));

    // By its interface name, a Qt cast finds the filler part.
    EXPECT_EQ(qobject_cast<GamePiecesDataFiller*>(&gameFiller), static_cast<GamePiecesDataFiller*>(&gameFiller));
    EXPECT_EQ(qobject_cast<QueryPiecesDataFiller*>(&queryFiller), static_cast<QueryPiecesDataFiller*>(&queryFiller));

    std::vector<std::string> failedGames;
    std::vector<std::string> failedQueries;
    // A direct connection runs the slot inside the emitting call, on the same thread, so
    // failedGames can be read as soon as fill returns and no event loop has to run.
    QObject::connect(
        &gameFiller, &GamePiecesFiller::failedToFillGamePieces, &gameFiller,
        [&](GamePiecesCollection& collection) { failedGames = pieceNames(collection); }, Qt::DirectConnection);
    QObject::connect(
        &queryFiller, &QueryPiecesFiller::failedToFillQueryPieces, &queryFiller,
        [&](QueryPiecesCollection& collection) { failedQueries.push_back(std::to_string(collection.size())); },
        Qt::DirectConnection);

    // Without routes everything fails at once; an empty report of a puller changes nothing.
    GamePiecesCollection games = viewsTestSummaryAndTitles();
    gameFiller.fill(games, {});
    EXPECT_THAT(failedGames, ::testing::ElementsAre("summary/qov_7", "title/qov_7", "title/qov_8"));
    GamePiecesCollection none;
    failedGames.clear();
    gameFiller.onPiecesNotFilled(none, typeid(TitleGamePiece));
    gameFiller.onPiecesFilled(none, typeid(TitleGamePiece));
    EXPECT_TRUE(failedGames.empty());
    EXPECT_EQ(gameQueue.size(), 0U);

    QueryPiecesCollection queries;
    queries.add(std::make_unique<NewsQueryPiece>(1, 5));
    // The query filler has no puller to try next either, so the one news piece is reported as
    // failed during this call; the slot records the collection's size, here 1.
    queryFiller.onPiecesNotFilled(queries, typeid(NewsQueryPiece));
    EXPECT_THAT(failedQueries, ::testing::ElementsAre("1"));
}

}  // namespace
}  // namespace tolvan::user_library::internals
