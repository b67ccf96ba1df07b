/*
 * Runs the cacher against a test database and checks two things after each call: which of three
 * groups a piece lands in (skipped, updated, up to date) and what the tables hold. The fixture
 * builds pieces through the factory, gives user pieces their owner, hands them over as a
 * collection and turns the returned groups into names that can be compared. Within a test the
 * calls share one database, and mostly one cacher, so their order matters: an outcome depends on
 * what earlier calls stored. Later tests make commits fail, shut a cacher down and cache several
 * reports in one transaction.
 */
#include "user_library/internals/GamePiecesCacher.h"
#include "client_base/Achievement.h"
#include "data_pieces/DataPieceValue.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/GamePieceFactory.h"
#include "website_data/WebCacheResource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using namespace std::chrono_literals;

// The number also stands literally in expected texts, as userId: '3' in the log lines and as
// "qov_7|3" in the WebCache rows; change them together.
constexpr std::uint64_t cacherTestUser = 3;

// A value for pieces the cacher does not keep, whatever their type holds.
class CacherTestOpaqueValue : public data_pieces::DataPieceValue {
public:
    std::string serialized() const override { return "{}"; }
};

// Holds names instead of pieces, so results can be compared after the pieces are gone. The member
// order repeats that of the tuple from cache(), and the fixture fills the struct by position.
struct CacherTestGroups {
    std::vector<std::string> skipped;
    std::vector<std::string> updated;
    std::vector<std::string> upToDate;
};

// Gives names such as "title/qov_7" in the order the collection visits its pieces. The tests that
// use ElementsAre rely on that order; UnorderedElementsAre is there where it does not matter.
std::vector<std::string> cacherTestNames(const GamePiecesCollection& collection)
{
    std::vector<std::string> names;
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                            [&names](const std::unique_ptr<GamePiece>& piece) {
                                names.push_back(piece->identifier() + "/" + piece->key().str());
                            });
    return names;
}

class GamePiecesCacherTest : public test_support::MainDatabaseTest {
protected:
    // Takes over the collection and destroys the returned pieces on leaving, so a test that needs
    // the same content twice has to build a second piece. It uses the cacher of the fixture; tests
    // with a cacher of their own call that one directly.
    CacherTestGroups cache(GamePiecesCollection collection)
    {
        auto [skipped, updated, upToDate] = cacher.cache(std::move(collection));
        return {cacherTestNames(skipped), cacherTestNames(updated), cacherTestNames(upToDate)};
    }

    // The pointer form of dynamic_cast yields null for pieces that belong to a release and not to
    // a user; those are left as they are, so helpers can call it for either kind.
    static void ownedBy(GamePiece& piece)
    {
        if (auto* user = dynamic_cast<UserGamePiece*>(&piece)) {
            user->setUserId(cacherTestUser);
        }
    }

    std::unique_ptr<GamePiece> title(const std::string& text, const std::string& key = "qov_7")
    {
        auto piece = factory.createEmpty("title", GameReleaseKey(key));
        // The reference form of the cast throws std::bad_cast if the factory returns another type
        // for the identifier, so a wrong identifier fails the test at once.
        dynamic_cast<TitleGamePiece&>(*piece).setValue(text);
        ownedBy(*piece);
        return piece;
    }

    // Stores a value without knowing the concrete piece type, which also works for an identifier
    // such as "noSuchPiece". The piece then counts as filled, and a skip must come from its type
    // and not from emptiness.
    std::unique_ptr<GamePiece> opaque(const std::string& identifier)
    {
        auto piece = factory.createEmpty(identifier, GameReleaseKey("qov_7"));
        piece->storeValue(std::make_unique<CacherTestOpaqueValue>());
        ownedBy(*piece);
        return piece;
    }

    // An empty date still gives the piece a value object, so what is tested is a known absence of
    // a date and not an empty piece.
    std::unique_ptr<GamePiece> lastPlayed(fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> date)
    {
        auto piece = factory.createEmpty("myLastPlayedDate", GameReleaseKey("qov_7"));
        dynamic_cast<MyLastPlayedDateGamePiece&>(*piece).setValue(MyLastPlayedDateGamePieceValue(date));
        ownedBy(*piece);
        return piece;
    }

    // Takes a vector because unique_ptr can only be moved, and the elements of an initializer list
    // cannot be moved from. That is also why callers fill a vector inside a lambda that they call
    // on the spot.
    static GamePiecesCollection collectionOf(std::vector<std::unique_ptr<GamePiece>> pieces)
    {
        GamePiecesCollection collection;
        for (auto& piece : pieces) {
            collection.add(std::move(piece));
        }
        return collection;
    }

    static GamePiecesCollection collectionOf(std::unique_ptr<GamePiece> piece)
    {
        GamePiecesCollection collection;
        collection.add(std::move(piece));
        return collection;
    }

    GamePieceFactory factory;
    // session() comes from the base class, which is constructed before this member. googletest
    // builds a new fixture for each test, so nothing the cacher remembers reaches the next one.
    // The predicate accepts every type.
    GamePiecesCacher cacher{session(), [](const std::type_index&) { return true; }};
};

TEST_F(GamePiecesCacherTest, ChangedTextsUpdateEqualOnesAreUpToDateAndOlderPiecesAreOutdated)
{
    const service_library::LogCapture capture(7, {std::string(gamePiecesChannel)});
    // Created before the pieces with "A" but cached after them. That order makes it outdated:
    // created later, its different text would be an ordinary change and overwrite the row.
    auto older = title("Z");
    EXPECT_THAT(cache(collectionOf(title("A"))).updated, ::testing::ElementsAre("title/qov_7"));
    // A new piece with the same text: the comparison goes by content, so nothing counts as
    // updated.
    const auto again = cache(collectionOf(title("A")));
    EXPECT_TRUE(again.updated.empty());
    EXPECT_THAT(again.upToDate, ::testing::ElementsAre("title/qov_7"));

    // An outdated piece goes into the up-to-date group although its text "Z" differs from the
    // stored "A". The group alone cannot tell the two cases apart, so the log line and the
    // unchanged row are checked as well.
    const auto outdated = cache(collectionOf(std::move(older)));
    EXPECT_THAT(outdated.upToDate, ::testing::ElementsAre("title/qov_7"));
    EXPECT_EQ(capture.count("Skipping caching following GamePiece, as it is 'outdated': 'GamePieceId: { key: 'qov_7', "
                            "type: 'title', userId: '3' }'. Source: Unknown, isSynthesized: false"),
              1u);
    EXPECT_EQ(rows("SELECT value FROM GamePieces"), std::vector<std::string>{R"({"title":"A"})"});

    // All three have a value and are still skipped: two types that are not kept here and one
    // identifier that names no known piece.
    const auto notKept = cache(collectionOf([&] {
        std::vector<std::unique_ptr<GamePiece>> pieces;
        pieces.push_back(opaque("price"));
        pieces.push_back(opaque("localState"));
        pieces.push_back(opaque("noSuchPiece"));
        return pieces;
    }()));
    EXPECT_THAT(notKept.skipped,
                ::testing::UnorderedElementsAre("price/qov_7", "localState/qov_7", "noSuchPiece/qov_7"));
    EXPECT_TRUE(notKept.updated.empty());
    EXPECT_TRUE(notKept.upToDate.empty());
}

// A collection whose pieces all changed the cache leaves whole as the updated group; one of mixed
// outcomes is cut into the three groups. Either way the updated pieces' data ids are remembered.
TEST_F(GamePiecesCacherTest, OneCollectionIsCutIntoItsGroupsWhetherAllOrSomeOfItsPiecesChanged)
{
    const service_library::LogCapture capture(7, {std::string(gamePiecesChannel)});
    // Made first again, this time for the second of two releases, so that it can later test what
    // was remembered for a piece from a larger collection.
    auto older = title("Z", "qov_2");
    const auto allChanged = cache(collectionOf([&] {
        std::vector<std::unique_ptr<GamePiece>> pieces;
        pieces.push_back(title("A", "qov_1"));
        pieces.push_back(title("B", "qov_2"));
        return pieces;
    }()));
    EXPECT_THAT(allChanged.updated, ::testing::ElementsAre("title/qov_1", "title/qov_2"));
    EXPECT_TRUE(allChanged.upToDate.empty());
    EXPECT_TRUE(allChanged.skipped.empty());

    // One piece for each outcome: qov_1 repeats its stored text, qov_3 is new and price is not
    // kept.
    const auto mixed = cache(collectionOf([&] {
        std::vector<std::unique_ptr<GamePiece>> pieces;
        pieces.push_back(title("A", "qov_1"));
        pieces.push_back(title("C", "qov_3"));
        pieces.push_back(opaque("price"));
        return pieces;
    }()));
    EXPECT_THAT(mixed.updated, ::testing::ElementsAre("title/qov_3"));
    EXPECT_THAT(mixed.upToDate, ::testing::ElementsAre("title/qov_1"));
    EXPECT_THAT(mixed.skipped, ::testing::ElementsAre("price/qov_7"));

    // The last update of qov_2 came from the call in which all pieces changed. Had that path not
    // remembered the data ids, "Z" would count as a change here and replace "B" in the table.
    EXPECT_THAT(cache(collectionOf(std::move(older))).upToDate, ::testing::ElementsAre("title/qov_2"));
    EXPECT_EQ(capture.count("as it is 'outdated': 'GamePieceId: { key: 'qov_2', type: 'title', userId: '3' }'"), 1u);
    EXPECT_EQ(rows("SELECT releaseKey || '=' || value FROM GamePieces ORDER BY releaseKey"),
              (std::vector<std::string>{R"(qov_1={"title":"A"})", R"(qov_2={"title":"B"})", R"(qov_3={"title":"C"})"}));
}

// Both kinds are read back through game_tracking and not from GamePieces. The row counts show that
// a new value replaces the old one and adds no second row.
TEST_F(GamePiecesCacherTest, PlayTimesAndLastPlayedDatesGoToTheirOwnRows)
{
    const fundamentals::chrono_algorithms::EpochTimePoint played(std::chrono::seconds(1'700'000'000));
    EXPECT_THAT(cache(collectionOf(lastPlayed(played))).updated, ::testing::ElementsAre("myLastPlayedDate/qov_7"));
    EXPECT_THAT(cache(collectionOf(lastPlayed(played))).upToDate, ::testing::ElementsAre("myLastPlayedDate/qov_7"));
    const auto stored = game_tracking::allLastPlayedDates(session());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().lastPlayedDate(), played);
    EXPECT_EQ(stored.front().userId(), cacherTestUser);

    // A missing date against a stored one is a change, and it is written by removing the row: the
    // list of dates is empty afterwards.
    EXPECT_THAT(cache(collectionOf(lastPlayed(fundamentals::nullOpt))).updated,
                ::testing::ElementsAre("myLastPlayedDate/qov_7"));
    EXPECT_TRUE(game_tracking::allLastPlayedDates(session()).empty());
    // Without a row and without a date there is nothing to compare with: the piece counts as new.
    EXPECT_THAT(cache(collectionOf(lastPlayed(fundamentals::nullOpt))).updated,
                ::testing::ElementsAre("myLastPlayedDate/qov_7"));

    // Builds a new collection on each call, since caching consumes the one it is given.
    auto playTime = [this](int minutes) {
        auto piece = factory.createEmpty("myPlayTime", GameReleaseKey("qov_7"));
        dynamic_cast<MyPlayTimeGamePiece&>(*piece).setValue(MyPlayTimeGamePieceValue(std::chrono::minutes(minutes)));
        ownedBy(*piece);
        return collectionOf(std::move(piece));
    };
    EXPECT_THAT(cache(playTime(42)).updated, ::testing::ElementsAre("myPlayTime/qov_7"));
    EXPECT_THAT(cache(playTime(42)).upToDate, ::testing::ElementsAre("myPlayTime/qov_7"));
    // A different play time replaces the stored one and is not added to it: after 42 and then 50
    // the single row holds 50, not 92.
    EXPECT_THAT(cache(playTime(50)).updated, ::testing::ElementsAre("myPlayTime/qov_7"));
    const auto times = game_tracking::allGameTimes(session());
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times.front(), game_tracking::GameTime(cacherTestUser, GameReleaseKey("qov_7"), 50));
    // Wiping takes the row away entirely; no row with zero minutes remains.
    game_tracking::game_time::wipeLocalGameTime(session(), GameReleaseKey("qov_7"), cacherTestUser);
    EXPECT_TRUE(game_tracking::allGameTimes(session()).empty());
}

// The two flags treat an absent value differently: for myIsHidden it is skipped and the stored
// flag stays, for isDlc it is a value like any other and counts as a change.
TEST_F(GamePiecesCacherTest, FlagsOfReleasesAndUsersAreWrittenOnlyWhenTheyChange)
{
    auto hidden = [this](fundamentals::Optional<bool> flag) {
        auto piece = factory.createEmpty("myIsHidden", GameReleaseKey("qov_7"));
        dynamic_cast<MyIsHiddenGamePiece&>(*piece).setValue(flag);
        ownedBy(*piece);
        return collectionOf(std::move(piece));
    };
    auto dlc = [this](fundamentals::Optional<bool> flag) {
        auto piece = factory.createEmpty("isDlc", GameReleaseKey("qov_7"));
        dynamic_cast<IsDlcGamePiece&>(*piece).setValue(flag);
        return collectionOf(std::move(piece));
    };
    EXPECT_THAT(cache(hidden(true)).updated, ::testing::ElementsAre("myIsHidden/qov_7"));
    EXPECT_THAT(cache(hidden(true)).upToDate, ::testing::ElementsAre("myIsHidden/qov_7"));
    EXPECT_THAT(cache(hidden(false)).updated, ::testing::ElementsAre("myIsHidden/qov_7"));
    // The absent flag does not erase anything: the row still holds the false written just before.
    EXPECT_THAT(cache(hidden(fundamentals::nullOpt)).skipped, ::testing::ElementsAre("myIsHidden/qov_7"));
    EXPECT_EQ(rows("SELECT isHidden FROM UserReleaseProperties"), std::vector<std::string>{"false"});

    EXPECT_THAT(cache(dlc(true)).updated, ::testing::ElementsAre("isDlc/qov_7"));
    EXPECT_THAT(cache(dlc(true)).upToDate, ::testing::ElementsAre("isDlc/qov_7"));
    // Going from true to absent is reported as updated, in contrast to the hidden flag above.
    EXPECT_THAT(cache(dlc(fundamentals::nullOpt)).updated, ::testing::ElementsAre("isDlc/qov_7"));
}

TEST_F(GamePiecesCacherTest, TagsLinksVisibilityAndAchievementsFollowTheirOwnRules)
{
    using Filler = std::function<void(GamePiece&)>;
    // One call of the cacher: which piece to create, how to fill it and the name of the group it
    // should land in. The filler takes the base type and casts inside, so one loop can drive
    // pieces of four types.
    struct Step {
        std::string identifier;
        Filler fill;
        std::string outcome;
    };
    const auto tags = [](fundamentals::Optional<std::vector<std::string>> given) {
        return Filler([given](GamePiece& piece) { dynamic_cast<MyTagsGamePiece&>(piece).setValue(given); });
    };
    const auto link = [](fundamentals::Optional<games_db_data::GameId> target) {
        return Filler([target](GamePiece& piece) { dynamic_cast<OriginalGameLinkGamePiece&>(piece).setValue(target); });
    };
    const auto visible = [](fundamentals::Optional<bool> flag) {
        return Filler([flag](GamePiece& piece) { dynamic_cast<IsVisibleInLibraryGamePiece&>(piece).setValue(flag); });
    };
    const auto achievements = [](std::vector<client_base::Achievement> list) {
        // The list is sealed after it is set. The check of hasValue() in the loop below then holds
        // for an empty list too, so "no achievements" reaches the cacher as a real answer.
        return Filler([list](GamePiece& piece) {
            auto& typed = dynamic_cast<MyAchievementsGamePiece&>(piece);
            typed.setValue(list);
            typed.value()->seal();
        });
    };
    const client_base::Achievement first("first", std::string("First"), std::string("The first one"),
                                         fundamentals::language::Language("en-US"), true, fundamentals::nullOpt,
                                         fundamentals::nullOpt, fundamentals::nullOpt, false, true,
                                         fundamentals::nullOpt, fundamentals::nullOpt, std::string("b1"));
    // The steps run from top to bottom on one database, so each outcome depends on the rows above
    // it; moving one changes the results. Tags compare as a set: b, a, a followed by a, b is no
    // change. Absent tags are skipped, while an absent link after a stored one is an update. An
    // empty achievement list is skipped while nothing is stored but is an update once it replaces
    // a stored achievement.
    const std::vector<Step> steps = {
        {"myTags", tags(std::vector<std::string>{"b", "a", "a"}), "updated"},
        {"myTags", tags(std::vector<std::string>{"a", "b"}), "upToDate"},
        {"myTags", tags(std::vector<std::string>{"a"}), "updated"},
        {"myTags", tags(fundamentals::nullOpt), "skipped"},
        {"originalGameLink", link(games_db_data::GameId("g1")), "updated"},
        {"originalGameLink", link(games_db_data::GameId("g1")), "upToDate"},
        {"originalGameLink", link(fundamentals::nullOpt), "updated"},
        {"isVisibleInLibrary", visible(false), "updated"},
        {"isVisibleInLibrary", visible(false), "upToDate"},
        {"myAchievements", achievements({}), "skipped"},
        {"myAchievements", achievements({first}), "updated"},
        {"myAchievements", achievements({first}), "upToDate"},
        {"myAchievements", achievements({}), "updated"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.identifier + " " + step.outcome);
        auto piece = factory.createEmpty(step.identifier, GameReleaseKey("qov_7"));
        ownedBy(*piece);
        step.fill(*piece);
        // Rules out the trivial reason for a skip: a piece without any value would be skipped
        // whatever its type, and the "skipped" steps would then prove nothing.
        ASSERT_TRUE(piece->hasValue());
        const auto groups = cache(collectionOf(std::move(piece)));
        const std::vector<std::string> expected{step.identifier + "/qov_7"};
        // Compares the one group that the outcome names. Any word other than "updated" or
        // "skipped" selects the up-to-date group, so a misspelt outcome ends up there.
        EXPECT_EQ(step.outcome == "updated"   ? groups.updated
                  : step.outcome == "skipped" ? groups.skipped
                                              : groups.upToDate,
                  expected);
    }
    // What the four tag steps leave behind: the step with only "a" removed "b", and the skipped
    // absent tags did not remove "a".
    EXPECT_EQ(rows("SELECT tag FROM UserReleaseTags"), std::vector<std::string>{"a"});
}

TEST_F(GamePiecesCacherTest, EmptyPiecesAreSkippedWithAnErrorAndImagesWithoutAddressesLeaveTheEmptyMarker)
{
    const service_library::LogCapture capture(3);
    // Created but never given a value, which sets it apart from pieces holding a value that says
    // "absent". The title beside it shows that one empty piece does not stop the rest of the
    // collection.
    auto empty = factory.createEmpty("summary", GameReleaseKey("qov_7"));
    const auto groups = cache(collectionOf([&] {
        std::vector<std::unique_ptr<GamePiece>> pieces;
        pieces.push_back(std::move(empty));
        pieces.push_back(title("A"));
        return pieces;
    }()));
    EXPECT_THAT(groups.skipped, ::testing::ElementsAre("summary/qov_7"));
    EXPECT_THAT(groups.updated, ::testing::ElementsAre("title/qov_7"));
    EXPECT_EQ(capture.count("Requested caching of empty game piece of type 'summary'."), 1u);

    auto images = factory.createEmpty("images", GameReleaseKey("qov_7"));
    // The image set counts as a value although it has no address. The piece is reported as
    // skipped, yet the call still writes a WebCache row for the release and user, so "skipped"
    // does not mean that the database was left alone.
    dynamic_cast<ImagesGamePiece&>(*images).setImagesIfNotDefinedAlready(addEmptyImages({}));
    ownedBy(*images);
    ASSERT_TRUE(images->hasValue());
    EXPECT_THAT(cache(collectionOf(std::move(images))).skipped, ::testing::ElementsAre("images/qov_7"));
    EXPECT_EQ(rows("SELECT releaseKey, userId FROM WebCache"), std::vector<std::string>{"qov_7|3"});
}

// A release without pictures is asked again on every load of the library: stored as such already,
// it is left as it is (nothing removed, nothing written); one with stored pictures gets the empty
// marker in their place.
TEST_F(GamePiecesCacherTest, AnEmptyPictureSetStoredAlreadyIsNotWrittenAgainAndStoredPicturesGiveWayToIt)
{
    const auto noImages = [this] {
        auto images = factory.createEmpty("images", GameReleaseKey("qov_7"));
        dynamic_cast<ImagesGamePiece&>(*images).setImagesIfNotDefinedAlready(addEmptyImages({}));
        ownedBy(*images);
        return collectionOf(std::move(images));
    };
    EXPECT_THAT(cache(noImages()).skipped, ::testing::ElementsAre("images/qov_7"));
    // The id is part of the text on purpose: a marker deleted and inserted again would look the
    // same by release and user but could be told apart by its id.
    const auto marker = rows("SELECT id || '|' || releaseKey || '|' || userId FROM WebCache");
    ASSERT_EQ(marker.size(), 1u);
    // Taken right before the second call. An equal count afterwards shows that no row was changed
    // at all, which comparing table contents alone could not prove.
    const long long changes = totalChanges();
    EXPECT_THAT(cache(noImages()).skipped, ::testing::ElementsAre("images/qov_7"));
    EXPECT_EQ(totalChanges(), changes);
    EXPECT_EQ(rows("SELECT id || '|' || releaseKey || '|' || userId FROM WebCache"), marker);

    // Puts a real picture in place of the empty state, so the next empty set has something to
    // remove.
    ASSERT_TRUE(
        website_data::storeResourceInDb(session(), GameReleaseKey("qov_7"), cacherTestUser,
                                        {"cover", "c.png", "/cache/3/qov/7/c.png", "https://images.example/c.png"}));
    EXPECT_THAT(cache(noImages()).skipped, ::testing::ElementsAre("images/qov_7"));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM WebCacheResources"), std::vector<std::string>{"0"});
    EXPECT_EQ(rows("SELECT releaseKey || '|' || userId FROM WebCache"), std::vector<std::string>{"qov_7|3"});
    // The release has one row again, but with another id than the first marker, so it is a new row
    // and not the old one kept.
    EXPECT_NE(rows("SELECT id || '|' || releaseKey || '|' || userId FROM WebCache"), marker);
}

TEST_F(GamePiecesCacherTest, AFailedCommitPassesEveryPieceOnAsSkippedAndAShutDownCacherVisitsNothing)
{
    // While this reader is open, commits fail. It is held in a variable and set up before the
    // cacher is called; rollback() ends the blocking.
    const auto reader = readerBlockingCommits(true);
    GamePiecesCacher blocked(session(), [](const std::type_index&) { return true; });
    const service_library::LogCapture capture(3);
    auto [skipped, updated, upToDate] = blocked.cache(collectionOf([&] {
        std::vector<std::unique_ptr<GamePiece>> pieces;
        pieces.push_back(title("A"));
        pieces.push_back(title("B", "qov_8"));
        return pieces;
    }()));
    // A failed commit loses no piece: both come back, in their order, as skipped. Neither may
    // appear as updated, since nothing was stored.
    EXPECT_THAT(cacherTestNames(skipped), ::testing::ElementsAre("title/qov_7", "title/qov_8"));
    EXPECT_TRUE(updated.empty());
    EXPECT_TRUE(upToDate.empty());
    EXPECT_EQ(capture.count("Caching of 2 game piece(s) failed, all are passed on uncached"), 1u);
    reader->rollback();

    GamePiecesCacher stopped(session(), [](const std::type_index&) { return false; });
    // The answer comes from the predicate given to the constructor, which refuses every type here;
    // int merely serves as some type to ask about.
    EXPECT_FALSE(stopped.shouldCachePuller(typeid(int)));
    // Has to come before the call of cache(). After it the pieces are handed back untouched in the
    // third group, even a title whose text was never stored, so that group does not prove that the
    // database holds the value.
    stopped.shutdown();
    auto [none, noneUpdated, all] = stopped.cache(collectionOf(title("C")));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(noneUpdated.empty());
    EXPECT_THAT(cacherTestNames(all), ::testing::ElementsAre("title/qov_7"));
}

// Reports cached together (one transaction) end as each would have ended cached alone, each in its
// own three groups; when the joined commit fails, each report is cached again on its own.
TEST_F(GamePiecesCacherTest, ReportsCachedTogetherEndAsEachAloneAndAFailedJoinedCommitCachesEachOnItsOwn)
{
    // Stores "A" beforehand, so that the first report below contains a piece that is already up to
    // date.
    EXPECT_THAT(cache(collectionOf(title("A", "qov_1"))).updated, ::testing::ElementsAre("title/qov_1"));
    std::vector<GamePiecesCollection> reports;
    reports.push_back(collectionOf([&] {
        std::vector<std::unique_ptr<GamePiece>> pieces;
        pieces.push_back(title("A", "qov_1"));
        pieces.push_back(opaque("price"));
        return pieces;
    }()));
    reports.push_back(collectionOf(title("B", "qov_2")));
    // Results come back in the order of the reports, one tuple each: index 0 holds the skipped, 1
    // the updated and 2 the up-to-date pieces. The price piece of the first report must not show
    // up in the second.
    auto results = cacher.cacheInOrder(std::move(reports));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_THAT(cacherTestNames(std::get<0>(results[0])), ::testing::ElementsAre("price/qov_7"));
    EXPECT_TRUE(std::get<1>(results[0]).empty());
    EXPECT_THAT(cacherTestNames(std::get<2>(results[0])), ::testing::ElementsAre("title/qov_1"));
    EXPECT_TRUE(std::get<0>(results[1]).empty());
    EXPECT_THAT(cacherTestNames(std::get<1>(results[1])), ::testing::ElementsAre("title/qov_2"));
    EXPECT_TRUE(std::get<2>(results[1]).empty());
    EXPECT_EQ(rows("SELECT releaseKey || '=' || value FROM GamePieces ORDER BY releaseKey"),
              (std::vector<std::string>{R"(qov_1={"title":"A"})", R"(qov_2={"title":"B"})"}));

    // Commits fail from here on, both the joined one and the separate attempts that follow it.
    const auto reader = readerBlockingCommits(true);
    GamePiecesCacher blockedCacher(session(), [](const std::type_index&) { return true; });
    const service_library::LogCapture capture(4);
    std::vector<GamePiecesCollection> blocked;
    blocked.push_back(collectionOf(title("C", "qov_3")));
    blocked.push_back(collectionOf(title("D", "qov_4")));
    auto failed = blockedCacher.cacheInOrder(std::move(blocked));
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_THAT(cacherTestNames(std::get<0>(failed[0])), ::testing::ElementsAre("title/qov_3"));
    EXPECT_THAT(cacherTestNames(std::get<0>(failed[1])), ::testing::ElementsAre("title/qov_4"));
    // The counts trace the fallback: one failure for the 2 pieces together, then one for each of
    // the two reports with its single piece. That makes three failed attempts, and both titles end
    // as skipped.
    EXPECT_EQ(capture.count("Caching 2 game piece(s) of 2 reports together failed, caching each report on its own"),
              1u);
    EXPECT_EQ(capture.count("Caching of 1 game piece(s) failed, all are passed on uncached"), 2u);
    reader->rollback();
    // Only the rows of qov_1 and qov_2 from before the blocking remain; the failed attempts left
    // no part of "C" or "D" behind. The reader is rolled back first.
    EXPECT_EQ(rows("SELECT count(*) FROM GamePieces"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace tolvan::user_library::internals
