/*
 * Fills game pieces from locally stored data and checks what each visitor writes into them. A
 * visitor gets its data when it is constructed, from a map, a list or a query on the session;
 * process() then looks up the piece's release key and sets the value, and in many cases the
 * current user too. The tests mostly turn on three outcomes that must stay apart: a stored value,
 * a value that says "nothing", and a piece left without a value. They also cover rows of another
 * user and several rows for one key.
 */
#include "user_library/internals/localdb_visitors/LocalDbVisitors.h"
#include "user_library/internals/localdb_visitors/GenericallyCachedVisitor.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/Language.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/internals/PullerEnvironment.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"
#include "user_library/tests/UserDataDatabaseTest.h"
#include "website_data/ProductImagesManager.h"
#include "website_data/WebCachePaths.h"
#include "website_data/WebCacheResources.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals::localdb_visitors {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;

// The number in this key matters: the product states and delayed updates below are stored under
// ProductId "12" and must be found through "qov_12".
const GameReleaseKey localDbOwnKey("qov_12");
const GameReleaseKey localDbOtherKey("steam_4");
// The user the environment is created for. Tests use 32 for rows of somebody else and 5 for a
// piece that starts with a different user.
constexpr unsigned long long localDbUser = 31;

// The images manager of the pullers with its checks recorded instead of run.
class RecordingProductImagesManager : public website_data::ProductImagesManager {
public:
    using ProductImagesManager::ProductImagesManager;

    // A fixed root from which the background test computes its expected paths; the two places must
    // use the same text.
    std::string webCacheRootPath() const override { return "/web cache"; }
    void verifyCacheIntegrity(const GameReleaseKey& releaseKey, const Images& files) const override
    {
        checks.emplace_back(releaseKey, files);
    }

    // Mutable because verifyCacheIntegrity() is const but has to record its arguments. Entries are
    // in call order, so the size also tells how many checks were started.
    mutable std::vector<std::pair<GameReleaseKey, Images>> checks;
};

// The pullers' environment with a recording images manager.
class RecordingImagesEnvironment : public PullerEnvironment {
public:
    using PullerEnvironment::PullerEnvironment;
    // Dereferences the pointer without a check, so recording must be set before a visitor asks for
    // the images manager.
    website_data::ProductImagesManager& productImages() override { return *recording; }
    // Not owned. It is null until the constructor of LocalDbEnvironment points it at its own
    // images member.
    RecordingProductImagesManager* recording = nullptr;
};

// Joins the two halves: the environment lives in the base class, and the manager it hands out is a
// member here. The base is constructed first, so the pointer can be set only in the constructor
// body, and it must not be used once images has been destroyed.
struct LocalDbEnvironment : environment_test::FakePullerEnvironmentServices<RecordingImagesEnvironment> {
    LocalDbEnvironment() : FakePullerEnvironmentServices(localDbUser) { environment.recording = &images; }

    RecordingProductImagesManager images{downloader, executor};
};

class LocalDbVisitorsTest : public testing_support::UserDataDatabaseTest {
protected:
    // Created anew for each test, so the recorded image checks start empty.
    LocalDbEnvironment m_services;
    // Stored subscription releases announce the changed games.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

// The user is part of the cache key, so the same release and piece identifier may be stored once
// per user.
TEST_F(LocalDbVisitorsTest, CachedTextsAreFoundOnlyForTheCurrentUser)
{
    const std::string stored = TitleGamePiece(localDbOtherKey).identifier();
    // Gives a map with one entry that differs between the calls only in its user. The user stands
    // in both the key and the stored text, and both are set from the same argument.
    const auto cachedFor = [&](unsigned long long userId) {
        GenericallyCachedVisitor::Map map;
        map.emplace(GamePieceFullId{localDbOtherKey, stored, userId},
                    GamePieceStringSerialisation(localDbOtherKey, stored, R"({"title":"Quest"})", userId,
                                                 fundamentals::nullOpt));
        return map;
    };

    GenericallyCachedVisitor otherUser(cachedFor(32), m_services.environment);
    // The piece itself starts with user 32, the same as the cached entry. The visitor must look up
    // its environment's user, 31, instead: nothing is found, and the piece ends with user 31.
    // Trusting the piece's own user would have found the text.
    TitleGamePiece piece(localDbOtherKey, 32);
    otherUser.process(piece);
    EXPECT_FALSE(piece.hasValue());
    EXPECT_EQ(piece.userId(), localDbUser);

    GenericallyCachedVisitor sameUser(cachedFor(localDbUser), m_services.environment);
    TitleGamePiece mine(localDbOtherKey);
    sameUser.process(mine);
    ASSERT_NE(mine.value(), nullptr);
    EXPECT_EQ(mine.value()->title(), Optional<std::string>("Quest"));
}

// Covers the way from the stored row through the query to the piece, including the difference
// between an empty tag list and no row.
TEST_F(LocalDbVisitorsTest, HiddenFlagsAndTagsComeFromTheMainDatabaseOfTheUser)
{
    session() << MyIsHidden(localDbOtherKey, localDbUser, true);
    session() << MyTags(localDbOtherKey, localDbUser, {"rpg", "co-op"});
    // An empty list is stored for the own key, which must come back as a value without tags. The
    // row of user 32 for the same key would put "theirs" into it if the query did not filter by
    // user.
    session() << MyTags(localDbOwnKey, localDbUser, {});
    session() << MyTags(localDbOwnKey, 32, {"theirs"});

    // The visitors take the query results here, so rows stored after this point would not be seen
    // by them.
    MyIsHiddenVisitor hidden(allIsHiddenFor(session(), localDbUser), m_services.environment);
    MyTagsVisitor tags(allTagsFor(session(), localDbUser), m_services.environment);

    MyIsHiddenGamePiece hiddenPiece(localDbOtherKey);
    hidden.process(hiddenPiece);
    ASSERT_NE(hiddenPiece.value(), nullptr);
    EXPECT_EQ(hiddenPiece.value()->myIsHidden(), Optional<bool>(true));
    MyIsHiddenGamePiece notStored(GameReleaseKey("epic_9"));
    hidden.process(notStored);
    EXPECT_FALSE(notStored.hasValue());
    // The user is set even when there is no row, so a piece without a value still shows whom it
    // was looked up for.
    EXPECT_EQ(notStored.userId(), localDbUser);

    struct Case {
        GameReleaseKey key;
        // Without a value the piece must have none either, which is not the same as an empty list.
        Optional<std::vector<std::string>> expected;
    };
    // The tags were stored as "rpg", "co-op" and are expected as "co-op", "rpg": the order of
    // storing is not kept.
    const std::vector<Case> cases = {
        {localDbOtherKey, std::vector<std::string>{"co-op", "rpg"}},
        {localDbOwnKey, std::vector<std::string>{}},
        {GameReleaseKey("epic_9"), fundamentals::nullOpt},
    };
    for (const Case& entry : cases) {
        MyTagsGamePiece piece(entry.key);
        tags.process(piece);
        EXPECT_EQ(piece.userId(), localDbUser);
        if (!entry.expected.hasValue()) {
            EXPECT_FALSE(piece.hasValue()) << entry.key;
            continue;
        }
        ASSERT_NE(piece.value(), nullptr) << entry.key;
        EXPECT_EQ(piece.value()->tags(), entry.expected) << entry.key;
    }
}

// Unlike most lookups here, a missing row does not leave the piece empty: it gets a complete value
// made of the defaults.
TEST_F(LocalDbVisitorsTest, FeatureSettingsWithoutARowAreTheDefaults)
{
    FeatureSettingsVisitor visitor({}, {}, m_services.environment);
    FeatureSettingsGamePiece piece(localDbOwnKey);
    visitor.process(piece);
    EXPECT_EQ(piece.userId(), localDbUser);
    ASSERT_TRUE(piece.hasValue());
    const auto expected = FeatureSettingsGamePiece::Value(fundamentals::nullOpt, fundamentals::nullOpt,
                                                          fundamentals::nullOpt, false, true, true, true, false, {});
    // The expected value goes through a piece of its own, so both sides are serialised by the same
    // code and the test need not spell out the text.
    FeatureSettingsGamePiece expectedPiece(localDbOwnKey);
    expectedPiece.setValue(expected);
    EXPECT_EQ(piece.value()->serialized(), expectedPiece.value()->serialized());

    FeatureSettingsVisitor::SettingsMap settings;
    // The flags are passed here as false, true, false, true, true and expected below as true,
    // false, true, false, true. The two argument lists therefore cannot be matched position by
    // position; check both when a flag is added.
    settings.emplace(localDbOwnKey, product_management::ProductSettings(localDbOwnKey, false, true, false, true, true,
                                                                        std::uint64_t{77}, std::string("beta")));
    const sql_fundamentals::PlayTask task(localDbOwnKey, localDbUser, 1, std::string("game.exe"), std::string("-x"),
                                          std::string("Play"), sql_fundamentals::PlayTaskType::Custom, false);
    FeatureSettingsVisitor::PlayTasksMap playTasks;
    // The tasks are kept apart from the settings and grouped by release key; the visitor has to
    // bring both together in one value.
    playTasks[localDbOwnKey].insert(task);
    FeatureSettingsVisitor stored(std::move(settings), std::move(playTasks), m_services.environment);
    FeatureSettingsGamePiece storedPiece(localDbOwnKey);
    stored.process(storedPiece);
    FeatureSettingsGamePiece storedExpected(localDbOwnKey);
    storedExpected.setValue(FeatureSettingsGamePiece::Value(
        std::uint64_t{77}, std::string("beta"), fundamentals::nullOpt, true, false, true, false, true, {task}));
    EXPECT_EQ(storedPiece.value()->serialized(), storedExpected.value()->serialized());
}

// The two visitors treat a foreign release differently: the state visitor leaves the piece without
// a value, the update visitor gives it a value whose timestamp is null.
TEST_F(LocalDbVisitorsTest, ProductStatesAndDelayedUpdatesServeOnlyTheStoresOwnReleases)
{
    // No state is stored at all, so the own release shows the fallback: a value with "none" and
    // "nothing", not a missing value.
    ProductStateVisitor states({});
    LocalStateGamePiece other(localDbOtherKey);
    states.process(other);
    EXPECT_FALSE(other.hasValue());
    LocalStateGamePiece own(localDbOwnKey);
    states.process(own);
    ASSERT_NE(own.value(), nullptr);
    EXPECT_EQ(own.value()->serialized(), R"({"productInstallationState":"none","productOperationState":"nothing"})");

    ProductStateVisitor::Map stored;
    stored.emplace(fundamentals::ProductId("12"),
                   product_modification::ProductState(fundamentals::ProductId("12"),
                                                      product_modification::ProductInstallationState::Installed,
                                                      product_modification::ProductOperationState::Nothing));
    ProductStateVisitor installed(std::move(stored));
    LocalStateGamePiece ownInstalled(localDbOwnKey);
    installed.process(ownInstalled);
    EXPECT_EQ(ownInstalled.value()->serialized(),
              R"({"productInstallationState":"installed","productOperationState":"nothing"})");

    const product_update_delaying::DelayedAutoUpdate::TimePoint runAfter{std::chrono::seconds(1700000000)};
    // Product 12 appears twice, first with a time and then without one. The expected timestamp is
    // 1700000000, so the second entry must not replace the first.
    DelayedAutoUpdateVisitor updates(
        {product_update_delaying::DelayedAutoUpdate(fundamentals::ProductId("12"), runAfter),
         product_update_delaying::DelayedAutoUpdate(fundamentals::ProductId("12"))});
    struct Case {
        GameReleaseKey key;
        std::string expected;
    };
    // "qov_13" is of the same platform as the own key but has no delayed update; it gets the same
    // null timestamp as the foreign release.
    const std::vector<Case> cases = {
        {localDbOtherKey, R"({"timestamp":null})"},
        {localDbOwnKey, R"({"timestamp":1700000000})"},
        {GameReleaseKey("qov_13"), R"({"timestamp":null})"},
    };
    for (const Case& entry : cases) {
        DelayedUpdateGamePiece piece(entry.key);
        updates.process(piece);
        ASSERT_NE(piece.value(), nullptr) << entry.key;
        EXPECT_EQ(piece.value()->serialized(), entry.expected) << entry.key;
    }
}

// With several rows for one release the two visitors choose opposite ends of the list, so the
// order in which rows are handed over matters.
TEST_F(LocalDbVisitorsTest, SubscriptionsTakeTheLastRowAndAddedDatesTheFirst)
{
    using Names = SubscriptionRelease::Subscriptions;
    Names first;
    first.emplace("A");
    Names last;
    last.emplace("B");
    last.emplace("C");
    // The later row replaces the earlier one and is not merged with it: the result is B and C,
    // without A.
    SubscriptionsVisitor subscriptions({SubscriptionRelease(localDbOtherKey, localDbUser, first),
                                        SubscriptionRelease(localDbOtherKey, localDbUser, last)},
                                       m_services.environment);
    SubscriptionsGamePiece piece(localDbOtherKey);
    subscriptions.process(piece);
    ASSERT_NE(piece.value(), nullptr);
    EXPECT_EQ(piece.value()->subscriptions(), last);
    // No row means no subscriptions, so the piece gets an empty set as its value instead of
    // staying without one.
    SubscriptionsGamePiece none(localDbOwnKey);
    subscriptions.process(none);
    ASSERT_NE(none.value(), nullptr);
    EXPECT_TRUE(none.value()->subscriptions().empty());
    EXPECT_EQ(none.userId(), localDbUser);

    const std::chrono::sys_seconds purchased{std::chrono::seconds(1600000000)};
    const std::chrono::sys_seconds added{std::chrono::seconds(1600000500)};
    // The rows differ in the purchase date, 1600000000 against 1600000500, while the added date is
    // the same. The purchase date in the result therefore tells which row was used, and it must be
    // the first.
    AddedDatesVisitor dates({sql_fundamentals::ProductPurchaseDate(localDbOtherKey, localDbUser, purchased, added),
                             sql_fundamentals::ProductPurchaseDate(localDbOtherKey, localDbUser, added, added)},
                            m_services.environment);
    AddedToLibraryDatesGamePiece datesPiece(localDbOtherKey);
    dates.process(datesPiece);
    AddedToLibraryDatesGamePiece expected(localDbOtherKey);
    expected.setValue(purchased, added);
    EXPECT_EQ(datesPiece.value()->serialized(), expected.value()->serialized());
    AddedToLibraryDatesGamePiece noRow(localDbOwnKey);
    dates.process(noRow);
    AddedToLibraryDatesGamePiece absent(localDbOwnKey);
    // Both dates are absent, but the value exists; a piece on which setValue() was never called
    // would fail the check for null below.
    absent.setValue(fundamentals::nullOpt, fundamentals::nullOpt);
    ASSERT_NE(noRow.value(), nullptr);
    EXPECT_EQ(noRow.value()->serialized(), absent.value()->serialized());
}

// The same release keys have rows of both users, so a query that forgot the user would show in the
// results.
TEST_F(LocalDbVisitorsTest, SubscriptionsAndAddedDatesOfTheUserComeFromTheMainDatabase)
{
    sql_fundamentals::storeLibraryReleases(session(), localDbUser, {localDbOtherKey, localDbOwnKey});
    sql_fundamentals::storeLibraryReleases(session(), 32, {localDbOtherKey});
    SubscriptionRelease::Subscriptions mine;
    mine.emplace("A");
    SubscriptionRelease::Subscriptions theirs;
    theirs.emplace("Z");
    session() << SubscriptionRelease(localDbOtherKey, localDbUser, mine);
    // The same release as in the row before, but for user 32. As the last row of a key wins in the
    // visitor, "Z" would replace "A" if this row were loaded too.
    session() << SubscriptionRelease(localDbOtherKey, 32, theirs);
    const std::chrono::sys_seconds purchased{std::chrono::seconds(1600000000)};
    // Only the purchase date is known for the own key. The missing added date must stay absent and
    // not be filled from the purchase date.
    session() << sql_fundamentals::ProductPurchaseDate(localDbOwnKey, localDbUser, purchased, fundamentals::nullOpt);
    session() << sql_fundamentals::ProductPurchaseDate(localDbOtherKey, 32, purchased, purchased);

    SubscriptionsVisitor subscriptions(allSubscriptionReleasesFor(session(), localDbUser), m_services.environment);
    AddedDatesVisitor dates(sql_fundamentals::allProductPurchaseDatesFor(session(), localDbUser),
                            m_services.environment);

    SubscriptionsGamePiece subscribed(localDbOtherKey);
    subscriptions.process(subscribed);
    ASSERT_NE(subscribed.value(), nullptr);
    EXPECT_EQ(subscribed.value()->subscriptions(), mine);

    // Produces the expected text through a piece, with either date left out where it is not known.
    const auto datesText = [](const GameReleaseKey& key, const Optional<std::chrono::sys_seconds>& purchase,
                              const Optional<std::chrono::sys_seconds>& added) {
        AddedToLibraryDatesGamePiece piece(key);
        piece.setValue(purchase, added);
        return piece.value()->serialized();
    };
    AddedToLibraryDatesGamePiece own(localDbOwnKey);
    dates.process(own);
    ASSERT_NE(own.value(), nullptr);
    EXPECT_EQ(own.value()->serialized(), datesText(localDbOwnKey, purchased, fundamentals::nullOpt));
    // The only dates stored for this release belong to user 32, so for user 31 it must look like a
    // release without a row.
    AddedToLibraryDatesGamePiece othersOnly(localDbOtherKey);
    dates.process(othersOnly);
    ASSERT_NE(othersOnly.value(), nullptr);
    EXPECT_EQ(othersOnly.value()->serialized(),
              datesText(localDbOtherKey, fundamentals::nullOpt, fundamentals::nullOpt));
}

// Using a cached image also starts a check of its files, which the recording manager notes down
// instead of running.
TEST_F(LocalDbVisitorsTest, ACachedBackgroundIsUsedAndChecked)
{
    ImagesVisitor::Map resources;
    resources[localDbOtherKey].emplace_back(localDbOtherKey, "background", "bg.webp", localDbUser);
    ImagesVisitor visitor(std::move(resources), m_services.environment);

    // Starts with user 5 so that it can be seen whether the visitor sets the user: it becomes 31
    // on a hit and stays 5 on a miss.
    ImagesGamePiece piece(localDbOtherKey, 5);
    visitor.process(piece);
    const std::string folder = website_data::webCachePathForProduct("/web cache", localDbUser, localDbOtherKey);
    // Computed from the same root and user as in the visitor, so path and URL form need not be
    // written out here.
    const auto files = website_data::ProductWebCacheResources::FilePathUrls(
        folder, {website_data::WebCacheResource(localDbOtherKey, "background", "bg.webp", localDbUser)});
    // Makes sure the background is the only entry before at() reads it and before the map is
    // compared with the recorded check.
    ASSERT_EQ(files.size(), 1U);
    ASSERT_NE(piece.value(), nullptr);
    // The kinds that are not cached are listed too, without a value. Leaving them out of the map
    // would make the comparison fail.
    const ImagesGamePieceValue::Images expected = {
        {"background", files.at("background")},
        {"squareIcon", fundamentals::nullOpt},
        {"verticalCover", fundamentals::nullOpt},
    };
    EXPECT_EQ(piece.value()->images(), expected);
    EXPECT_EQ(piece.userId(), localDbUser);
    // One hit, one check, with the same files that went into the value.
    ASSERT_EQ(m_services.images.checks.size(), 1U);
    EXPECT_EQ(m_services.images.checks[0].first, localDbOtherKey);
    EXPECT_EQ(m_services.images.checks[0].second, files);

    // A miss changes nothing: no value, the user still 5, and no further check. This differs from
    // the tags and hidden flags, where the user is set on a miss as well.
    ImagesGamePiece uncached(localDbOwnKey, 5);
    visitor.process(uncached);
    EXPECT_FALSE(uncached.hasValue());
    EXPECT_EQ(uncached.userId(), 5U);
    EXPECT_EQ(m_services.images.checks.size(), 1U);
}

// Goes through the remaining visitors with the same pattern: a release with data gets its value,
// and one without usable data stays without a value.
TEST_F(LocalDbVisitorsTest, PlayTimesDiskSizesPropertiesAndAchievementsFillOnlyWhatIsStored)
{
    // The list holds rows of two users, so here the visitor itself has to drop those of user 32;
    // the own key must stay empty although a play time of 10 is passed for it.
    GameTimeVisitor times(
        std::vector<game_tracking::GameTime>{game_tracking::GameTime(localDbUser, localDbOtherKey, 90),
                                             game_tracking::GameTime(32, localDbOwnKey, 10)},
        m_services.environment);
    MyPlayTimeGamePiece playTime(localDbOtherKey);
    times.process(playTime);
    ASSERT_NE(playTime.value(), nullptr);
    // The plain 90 of the stored row is read as minutes.
    EXPECT_EQ(playTime.value()->totalPlayTime(), std::chrono::minutes(90));
    MyPlayTimeGamePiece otherUsers(localDbOwnKey);
    times.process(otherUsers);
    EXPECT_FALSE(otherUsers.hasValue());

    DiskSizeVisitor::Map sizes;
    sizes.emplace(localDbOtherKey,
                  product_storage::DiskSizeEntity(localDbOtherKey, std::uint64_t{4096}, std::string("C")));
    DiskSizeVisitor disk(std::move(sizes));
    // A stored size also sets the import state to Success; a release without a row has neither, as
    // the piece stays without a value.
    DiskSizeGamePiece size(localDbOtherKey);
    disk.process(size);
    ASSERT_NE(size.value(), nullptr);
    EXPECT_EQ(size.value()->importState(), DiskSizeImportState::Success);
    EXPECT_EQ(size.value()->diskSize(), Optional<std::uint64_t>(4096));
    DiskSizeGamePiece noSize(localDbOwnKey);
    disk.process(noSize);
    EXPECT_FALSE(noSize.hasValue());

    using Dlc = games_db_data::IsGameDlc::Value;
    using Visible = games_db_data::IsVisibleInLibrary::Value;
    // The first two rows are for the same release, and the first one counts: the later row says
    // Yes for the DLC flag, but the result stays unknown, and the visible flag and the game link
    // come from the first row as well. The third row exists but has no property filled in.
    ReleasePropertiesVisitor properties(
        {games_db_data::ReleaseProperties(localDbOtherKey, Dlc::create(fundamentals::Tribool::Unknown),
                                          Visible::create(fundamentals::Tribool::Yes), games_db_data::GameId("77")),
         games_db_data::ReleaseProperties(localDbOtherKey, Dlc::create(fundamentals::Tribool::Yes),
                                          fundamentals::nullOpt, fundamentals::nullOpt),
         games_db_data::ReleaseProperties(localDbOwnKey)});
    // Unknown is itself an answer: the piece has a value, and the flag inside it is empty. That
    // differs from the own key below, whose row leaves the flag out and whose piece gets no value.
    IsDlcGamePiece indeterminate(localDbOtherKey);
    properties.process(indeterminate);
    ASSERT_NE(indeterminate.value(), nullptr);
    EXPECT_FALSE(indeterminate.value()->isDlc().hasValue());
    IsVisibleInLibraryGamePiece visible(localDbOtherKey);
    properties.process(visible);
    ASSERT_NE(visible.value(), nullptr);
    EXPECT_EQ(visible.value()->isVisibleInLibrary(), Optional<bool>(true));
    OriginalGameLinkGamePiece link(localDbOtherKey);
    properties.process(link);
    ASSERT_NE(link.value(), nullptr);
    EXPECT_EQ(link.value()->target(), Optional<games_db_data::GameId>(games_db_data::GameId("77")));
    IsDlcGamePiece notStored(localDbOwnKey);
    properties.process(notStored);
    EXPECT_FALSE(notStored.hasValue());
    // A row alone is not enough for a link; without a game id in it the piece stays without a
    // value.
    OriginalGameLinkGamePiece noLink(localDbOwnKey);
    properties.process(noLink);
    EXPECT_FALSE(noLink.hasValue());

    AchievementsVisitor::Map achievements;
    // One unlocked achievement is stored by its key alone, which is enough for the piece to get a
    // value that is already sealed.
    achievements[localDbOtherKey].emplace_back("first_blood");
    AchievementsVisitor achievementsVisitor(std::move(achievements), m_services.environment);
    MyAchievementsGamePiece unlocked(localDbOtherKey);
    achievementsVisitor.process(unlocked);
    ASSERT_NE(unlocked.value(), nullptr);
    EXPECT_TRUE(unlocked.value()->isSealed());
    EXPECT_EQ(unlocked.userId(), localDbUser);
    MyAchievementsGamePiece noAchievements(localDbOwnKey);
    achievementsVisitor.process(noAchievements);
    EXPECT_FALSE(noAchievements.hasValue());

    // The stored date and the expected one are different time point types, so both are built from
    // the same 1650000000 seconds.
    const game_tracking::LastPlayedDateEntity::Date playedAt{std::chrono::seconds(1650000000)};
    LastPlayedDateVisitor lastPlayed(
        std::vector<game_tracking::LastPlayedDateEntity>{
            game_tracking::LastPlayedDateEntity(localDbUser, localDbOtherKey, playedAt)},
        m_services.environment);
    MyLastPlayedDateGamePiece played(localDbOtherKey);
    lastPlayed.process(played);
    ASSERT_NE(played.value(), nullptr);
    EXPECT_EQ(played.value()->lastPlayedDate(),
              Optional<fundamentals::chrono_algorithms::EpochTimePoint>(
                  fundamentals::chrono_algorithms::EpochTimePoint(std::chrono::seconds(1650000000))));
}

}  // namespace
}  // namespace tolvan::user_library::internals::localdb_visitors
