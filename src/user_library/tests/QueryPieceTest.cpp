#include "service_library/LogCapture.h"
#include "user_library/internals/QueryPieceFactory.h"
#include "website_data/StoreLocale.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace tolvan::user_library::internals {

namespace {

struct QueryPieceFailureCase {
    std::string name;
    QueryPieceParameters parameters;
    std::string logged;
};

}  // namespace

TEST(QueryPieceFactory, EveryFailureBecomesAnUnknownPieceOfTheRequestedNameWithOneErrorLine)
{
    const std::vector<QueryPieceFailureCase> cases = {
        {"news",
         {},
         "Failed to create query piece 'news'. Will create UnknownQueryPiece. Missing 'limit' parameter for news query "
         "piece"},
        {"news",
         {{"limit", Poco::Dynamic::Var("ten")}},
         "Failed to create query piece 'news'. Will create UnknownQueryPiece. "},
        {"scoreboards",
         {},
         "Failed to create query piece 'scoreboards'. Will create UnknownQueryPiece. Missing parameter 'period' for "
         "query piece 'scoreboards'"},
        {"friends",
         {{"limit", Poco::Dynamic::Var(3)}},
         "Unrecognized name 'friends' of piece. Will create UnknownQueryPiece."},
    };
    QueryPieceFactory factory;
    // The data ids of the process are consecutive however many pieces other cases made before.
    std::uint64_t serial = 0;
    for (const QueryPieceFailureCase& failure : cases) {
        SCOPED_TRACE(failure.logged);
        const service_library::LogCapture capture(3);
        const auto piece = factory.createEmpty(failure.name, 41, failure.parameters);
        EXPECT_NE(dynamic_cast<UnknownQueryPiece*>(piece.get()), nullptr);
        EXPECT_EQ(piece->identifier(), failure.name);
        EXPECT_EQ(piece->requestId(), 41u);
        if (serial != 0) {
            EXPECT_EQ(piece->serialNumber(), serial + 1);
        }
        serial = piece->serialNumber();
        EXPECT_EQ(capture.count(failure.logged), 1u);
        EXPECT_EQ(capture.lines().size(), 1u);
    }
}

TEST(QueryPieceFactory, ScoreboardsAlwaysAskForAllSixKindsWithoutAUserAndStringifySevenEntries)
{
    QueryPieceFactory factory;
    QueryPiecesPullRequest request{7,
                                   "scoreboards",
                                   {{"period", Poco::Dynamic::Var("week")}, {"types", Poco::Dynamic::Var("x")}},
                                   data_pieces::DataPieceQuerySource::FrontendRefresh};
    QueryPiecesCollection collection = factory.createEmpty(request);
    std::vector<const QueryPiece*> pieces;
    collection.foreachPiece(fundamentals::AbortSignal{},
                            [&pieces](const std::unique_ptr<QueryPiece>& piece) { pieces.push_back(piece.get()); });
    ASSERT_EQ(pieces.size(), 1u);
    const auto* scoreboard = dynamic_cast<const ScoreboardQueryPiece*>(pieces.front());
    ASSERT_NE(scoreboard, nullptr);
    EXPECT_EQ(scoreboard->types().size(), 6u);
    EXPECT_EQ(scoreboard->types().count(fundamentals::ScoreboardType::Unknown), 0u);
    EXPECT_EQ(scoreboard->userId(), 0u);
    EXPECT_EQ(scoreboard->period(), "week");
    EXPECT_EQ(scoreboard->responseStatus(), QueryPieceResponseStatus::NotImplemented);
    EXPECT_EQ(scoreboard->responseDate(), scoreboard->creationTime());
    EXPECT_EQ(scoreboard->querySource(), data_pieces::DataPieceQuerySource::FrontendRefresh);

    auto& filled = const_cast<ScoreboardQueryPiece&>(*scoreboard);
    filled.setValue("[1]");
    EXPECT_FALSE(filled.hasValue());
    filled.setUserId(5);
    EXPECT_TRUE(filled.hasValue());

    ParameterStringifyVisitor visitor;
    visitor.process(*scoreboard);
    EXPECT_EQ(visitor.parameters().size(), 7u);
    EXPECT_EQ(visitor.parameters().count("period"), 1u);
    std::unordered_set<std::string> types;
    const auto [begin, end] = visitor.parameters().equal_range("types");
    for (auto entry = begin; entry != end; ++entry) {
        types.insert(entry->second);
    }
    EXPECT_EQ(types, (std::unordered_set<std::string>{"gamesAcquired", "achievementsTotal", "achievements100",
                                                      "achievementsLegendary", "gameTimeTotal", "gameTime100H"}));

    ParameterStringifyVisitor news;
    news.process(*factory.createEmpty("news", 1, {{"limit", Poco::Dynamic::Var(10)}}));
    EXPECT_EQ(news.parameters(), (std::multimap<std::string, std::string>{{"itemLimit", "10"}}));
    ParameterStringifyVisitor none;
    none.process(*factory.createEmpty("recentlyPopular", 1, {{"limit", Poco::Dynamic::Var(10)}}));
    EXPECT_TRUE(none.parameters().empty());
}

TEST(QueryPieceFullId, ANameWithAUserIsAnotherIdentityThanTheNameAlone)
{
    const QueryPieceFullId shared{"scoreboards", {}};
    const QueryPieceFullId empty{"scoreboards", std::uint64_t{0}};
    const QueryPieceFullId user{"scoreboards", std::uint64_t{5}};
    EXPECT_FALSE(shared == empty);
    EXPECT_FALSE(empty == user);
    EXPECT_TRUE(user == (QueryPieceFullId{"scoreboards", std::uint64_t{5}}));
    EXPECT_EQ(std::hash<QueryPieceFullId>{}(user), std::hash<std::string>{}("scoreboards") ^ 5u);
    EXPECT_EQ(shared.str(), "QueryPieceId: { key: 'scoreboards', userId: '<NULL>' }");
    EXPECT_EQ(user.str(), "QueryPieceId: { key: 'scoreboards', userId: '5' }");

    const ScoreboardQueryPiece scoreboard(1, "week", {}, 0ULL);
    EXPECT_TRUE(scoreboard.fullId() == empty);
    const RecentlyPopularQueryPiece popular(1);
    EXPECT_TRUE(popular.fullId() == (QueryPieceFullId{"recentlyPopular", {}}));
}

TEST(QueryPieceValues, TheKindsKeepTheirValueTexts)
{
    NewsQueryPiece news(1, 3ULL);
    json::Array<json::Object> items;
    items.add(json::Object().set("id", 1));
    news.setValue(items);
    ASSERT_TRUE(news.hasValue());
    EXPECT_EQ(news.value()->serialized(), R"({"items":[{"id":1}]})");

    StoreLocaleQueryPiece locale(2);
    locale.setValue(website_data::StoreLocale{website_data::CountryCode("PL"), website_data::CurrencyCode("PLN")});
    EXPECT_EQ(locale.value()->serialized(), R"({"country":"PL","currency":"PLN"})");

    RecentlyPopularQueryPiece popular(3);
    popular.setValue("[ 1 ]");
    EXPECT_EQ(popular.value()->serialized(), "[ 1 ]");
}

}  // namespace tolvan::user_library::internals
