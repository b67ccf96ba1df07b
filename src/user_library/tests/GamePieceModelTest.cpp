/*
 * Checks what the piece classes have in common and how a collection groups them: names and kinds,
 * visitor slots, the rules for being filled, the identity of a piece, and the views of one
 * platform's pieces. The first test compares a list with one piece of each class against a table
 * of names and kinds by position, so the two have to keep the same order. The collection tests
 * start from the same four pieces and compare what a walk visits, in its order. A last test covers
 * the expected image types and the log channels.
 */
#include "data_pieces/DataPieceValue.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "games_db/FrontendImageTypes.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::language::Language;

// Sorts the classes by their bases: User for those derived from UserGamePiece, Localised for those
// with addons::WithLocalization, and Release for those with neither.
enum class ModelTestKind { Release, User, Localised };

// Wraps a text in a general value, so a test can fill a piece without building the value type of
// its class. The caller becomes the owner.
std::unique_ptr<data_pieces::DataPieceValue> modelTestText(const std::string& text)
{
    return std::make_unique<data_pieces::UniversalPieceValue>(text);
}

// One piece of every class, in the order of the visitor's slots.
std::vector<std::unique_ptr<GamePiece>> modelTestAllPieces(const GameReleaseKey& key)
{
    // The first test pairs this list with its table by index. A new class needs an entry at the
    // same place in both, and the expected count of 54 has to go up with it.
    std::vector<std::unique_ptr<GamePiece>> pieces;
    pieces.push_back(std::make_unique<AchievementsRankGamePiece>(key));
    pieces.push_back(std::make_unique<AddedToLibraryDatesGamePiece>(key));
    pieces.push_back(std::make_unique<AllGameReleasesGamePiece>(key));
    pieces.push_back(std::make_unique<AvailableFeaturesGamePiece>(key));
    pieces.push_back(std::make_unique<AvailableOperationsGamePiece>(key));
    pieces.push_back(std::make_unique<ChangelogGamePiece>(key));
    pieces.push_back(std::make_unique<CurrentGameSessionGamePiece>(key));
    pieces.push_back(std::make_unique<CurrentVersionGamePiece>(key));
    pieces.push_back(std::make_unique<DelayedUpdateGamePiece>(key));
    pieces.push_back(std::make_unique<DiskSizeGamePiece>(key));
    pieces.push_back(std::make_unique<DlcsGamePiece>(key));
    pieces.push_back(std::make_unique<ErrorsGamePiece>(key));
    pieces.push_back(std::make_unique<FeatureSettingsGamePiece>(key));
    pieces.push_back(std::make_unique<FriendsOwningGamePiece>(key));
    pieces.push_back(std::make_unique<GoodiesGamePiece>(key));
    pieces.push_back(std::make_unique<ImagesGamePiece>(key));
    pieces.push_back(std::make_unique<InstallationDateGamePiece>(key));
    pieces.push_back(std::make_unique<IsDlcGamePiece>(key));
    pieces.push_back(std::make_unique<IsVisibleInLibraryGamePiece>(key));
    pieces.push_back(std::make_unique<LocalizationsGamePiece>(key));
    pieces.push_back(std::make_unique<LocalStateGamePiece>(key));
    pieces.push_back(std::make_unique<MediaGamePiece>(key));
    pieces.push_back(std::make_unique<MetaGamePiece>(key));
    pieces.push_back(std::make_unique<MyAchievementsCountGamePiece>(key));
    pieces.push_back(std::make_unique<MyAchievementsGamePiece>(key));
    pieces.push_back(std::make_unique<MyFriendsActivityGamePiece>(key));
    pieces.push_back(std::make_unique<MyIsHiddenGamePiece>(key));
    pieces.push_back(std::make_unique<MyLastPlayedDateGamePiece>(key));
    pieces.push_back(std::make_unique<MyPlayTimeGamePiece>(key));
    pieces.push_back(std::make_unique<MyRatingGamePiece>(key));
    pieces.push_back(std::make_unique<MyTagsGamePiece>(key));
    pieces.push_back(std::make_unique<OriginalGameLinkGamePiece>(key));
    pieces.push_back(std::make_unique<OriginalImagesGamePiece>(key));
    pieces.push_back(std::make_unique<OriginalMetaGamePiece>(key));
    pieces.push_back(std::make_unique<OriginalSortingTitleGamePiece>(key));
    pieces.push_back(std::make_unique<OriginalTitleGamePiece>(key));
    pieces.push_back(std::make_unique<OsCompatibilityGamePiece>(key));
    pieces.push_back(std::make_unique<ParentGamePiece>(key));
    pieces.push_back(std::make_unique<PlatformGamePiece>(key));
    // This piece, like the two store pieces with a language further down, takes a language besides
    // the key.
    pieces.push_back(std::make_unique<PreferredLocalizationGamePiece>(key, Language::NeutralLanguage));
    pieces.push_back(std::make_unique<PriceGamePiece>(key));
    pieces.push_back(std::make_unique<ProductLinksGamePiece>(key));
    pieces.push_back(std::make_unique<ReviewScoreGamePiece>(key));
    pieces.push_back(std::make_unique<SortingTitleGamePiece>(key));
    pieces.push_back(std::make_unique<StoreFeaturesGamePiece>(key, Language::NeutralLanguage));
    pieces.push_back(std::make_unique<StoreImagesGamePiece>(key));
    pieces.push_back(std::make_unique<StoreMediaGamePiece>(key));
    pieces.push_back(std::make_unique<StoreOsCompatibilityGamePiece>(key));
    pieces.push_back(std::make_unique<StoreProductStateGamePiece>(key));
    pieces.push_back(std::make_unique<StoreTagsGamePiece>(key, Language::NeutralLanguage));
    pieces.push_back(std::make_unique<SubscriptionsGamePiece>(key));
    pieces.push_back(std::make_unique<SummaryGamePiece>(key));
    pieces.push_back(std::make_unique<TitleGamePiece>(key));
    // The unknown piece has no identifier of its own class, so the name is passed in and has to
    // match the last row of the table.
    pieces.push_back(std::make_unique<UnknownGamePiece>(key, "somethingNew"));
    return pieces;
}

// Counts the pieces each overridden slot receives; every other kind is ignored.
class ModelTestCountingVisitor : public GamePieceVisitor {
public:
    // The four overridden slots include the first and the last class of the list, a per-user one
    // and a localised one, so a piece sent to a wrong slot is likely to show up as a missing or
    // surplus name.
    void visit(AchievementsRankGamePiece& piece) override { seen.push_back(piece.identifier()); }
    void visit(MyPlayTimeGamePiece& piece) override { seen.push_back(piece.identifier()); }
    void visit(StoreTagsGamePiece& piece) override { seen.push_back(piece.identifier()); }
    void visit(UnknownGamePiece& piece) override { seen.push_back(piece.identifier()); }

    // Holds the identifiers in the order of the visits, which the test compares as well.
    std::vector<std::string> seen;
};

TEST(GamePieceModel, EveryClassHasItsIdentifierKindAndVisitSlot)
{
    const std::vector<std::pair<std::string, ModelTestKind>> expected{
        {"achievementsRank", ModelTestKind::Release},
        {"addedToLibraryDates", ModelTestKind::User},
        {"allGameReleases", ModelTestKind::Release},
        {"availableFeatures", ModelTestKind::Release},
        {"availableOperations", ModelTestKind::Release},
        {"changelog", ModelTestKind::Release},
        {"currentGameSession", ModelTestKind::Release},
        {"currentVersion", ModelTestKind::Release},
        {"delayedUpdate", ModelTestKind::Release},
        {"diskSize", ModelTestKind::Release},
        {"dlcs", ModelTestKind::Release},
        {"errors", ModelTestKind::Release},
        {"featureSettings", ModelTestKind::User},
        {"friendsOwning", ModelTestKind::User},
        {"goodies", ModelTestKind::Release},
        {"images", ModelTestKind::User},
        {"installationDate", ModelTestKind::Release},
        {"isDlc", ModelTestKind::Release},
        {"isVisibleInLibrary", ModelTestKind::Release},
        {"localizations", ModelTestKind::Release},
        {"localState", ModelTestKind::Release},
        {"media", ModelTestKind::User},
        {"meta", ModelTestKind::User},
        {"myAchievementsCount", ModelTestKind::User},
        {"myAchievements", ModelTestKind::User},
        {"myFriendsActivity", ModelTestKind::User},
        {"myIsHidden", ModelTestKind::User},
        {"myLastPlayedDate", ModelTestKind::User},
        {"myPlayTime", ModelTestKind::User},
        {"myRating", ModelTestKind::User},
        {"myTags", ModelTestKind::User},
        {"originalGameLink", ModelTestKind::Release},
        {"originalImages", ModelTestKind::User},
        {"originalMeta", ModelTestKind::User},
        {"originalSortingTitle", ModelTestKind::User},
        {"originalTitle", ModelTestKind::User},
        {"osCompatibility", ModelTestKind::Release},
        {"parent", ModelTestKind::Release},
        {"platform", ModelTestKind::Release},
        {"preferredLocalization", ModelTestKind::Localised},
        {"price", ModelTestKind::Release},
        {"productLinks", ModelTestKind::Release},
        {"reviewScore", ModelTestKind::Release},
        {"sortingTitle", ModelTestKind::User},
        {"storeFeatures", ModelTestKind::Localised},
        {"storeImages", ModelTestKind::Release},
        {"storeMedia", ModelTestKind::Release},
        {"storeOsCompatibility", ModelTestKind::Release},
        {"storeProductState", ModelTestKind::Release},
        {"storeTags", ModelTestKind::Localised},
        {"subscriptions", ModelTestKind::User},
        {"summary", ModelTestKind::User},
        {"title", ModelTestKind::User},
        {"somethingNew", ModelTestKind::Release}};
    const GameReleaseKey key("qov_1");
    auto pieces = modelTestAllPieces(key);
    // Has to stop the test on a mismatch, because the loop reads the table with an index that is
    // checked only against the number of pieces.
    ASSERT_EQ(pieces.size(), expected.size());
    std::set<std::string> identifiers;
    ModelTestCountingVisitor visitor;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        GamePiece& piece = *pieces[index];
        SCOPED_TRACE(expected[index].first);
        EXPECT_EQ(piece.identifier(), expected[index].first);
        // Comparing two truth values catches errors both ways: a per-user class without the base
        // fails, and so does a release or localised class that has it.
        EXPECT_EQ(dynamic_cast<UserGamePiece*>(&piece) != nullptr, expected[index].second == ModelTestKind::User);
        EXPECT_EQ(dynamic_cast<addons::WithLocalization*>(&piece) != nullptr,
                  expected[index].second == ModelTestKind::Localised);
        EXPECT_EQ(piece.key(), key);
        identifiers.insert(piece.identifier());
        // The same visitor serves the whole loop, so it gathers the names in list order. Pieces
        // without an overridden slot leave no trace in it.
        visitor.process(piece);
    }
    // The set drops repeated names, so two classes sharing an identifier would give fewer than 54.
    EXPECT_EQ(identifiers.size(), 54u);
    EXPECT_THAT(visitor.seen, ::testing::ElementsAre("achievementsRank", "myPlayTime", "storeTags", "somethingNew"));
    // The one identifier without a class.
    EXPECT_EQ(cloudSavesGamePieceName, "cloudSaves");
    EXPECT_EQ(identifiers.count(cloudSavesGamePieceName), 0u);
}

TEST(GamePieceModel, FilledRules)
{
    const GameReleaseKey key("qov_1");
    // User 0 means that no user is set. A title needs both a value and a user, so the value alone
    // leaves it unfilled and setting the user afterwards completes it.
    TitleGamePiece title(key, 0);
    EXPECT_FALSE(title.hasValue());
    title.setValue(std::string("Title"));
    EXPECT_FALSE(title.hasValue()) << "no user yet";
    title.setUserId(5);
    EXPECT_TRUE(title.hasValue());
    EXPECT_EQ(title.userId(), 5u);

    // The exception among the per-user pieces: made from the key alone it keeps user 0 and still
    // counts as filled once it has a value.
    MediaGamePiece media(key);
    EXPECT_FALSE(media.hasValue());
    media.storeValue(modelTestText("{}"));
    EXPECT_EQ(media.userId(), 0u);
    EXPECT_TRUE(media.hasValue());

    // Another per-user piece made from the key alone does wait for its user.
    OriginalMetaGamePiece originalMeta(key);
    originalMeta.storeValue(modelTestText("{}"));
    EXPECT_FALSE(originalMeta.hasValue());

    const Language unknown = unknownPieceLanguage();
    // A localised piece waits for its language as the title waits for its user: the stored value
    // does not count while the language is the unknown one.
    StoreTagsGamePiece tags(key, unknown);
    tags.storeValue(modelTestText("{\"tags\":[]}"));
    EXPECT_FALSE(tags.hasValue());
    // The language is a plain field changed after the value was stored, so hasValue has to look at
    // it at the time of the call. The neutral language counts as known, just like "de-DE" below.
    tags.language = Language::NeutralLanguage;
    EXPECT_TRUE(tags.hasValue());
    tags.language = Language("de-DE");
    EXPECT_TRUE(tags.hasValue());
    StoreFeaturesGamePiece features(key, Language("en-US"));
    EXPECT_FALSE(features.hasValue()) << "a known language alone does not fill it";
}

TEST(GamePieceModel, IdentityAndItsText)
{
    const GameReleaseKey key("qov_1");
    const MediaGamePiece media(key);
    // No user and user 0 are two different identities. The media piece has user 0, so it equals
    // the second of these and not the first.
    const GamePieceFullId shared{key, "media", fundamentals::nullOpt};
    const GamePieceFullId ofNoUser{key, "media", std::uint64_t{0}};
    EXPECT_FALSE(media.fullId() == shared);
    EXPECT_TRUE(media.fullId() == ofNoUser);
    // Equal identities must have equal hashes, or a lookup in an unordered container would miss a
    // piece that is there.
    EXPECT_EQ(std::hash<GamePieceFullId>{}(media.fullId()), std::hash<GamePieceFullId>{}(ofNoUser));

    const ChangelogGamePiece changelog(key);
    // A release piece has no user at all, which the text shows as <NULL> and not as 0.
    EXPECT_TRUE(changelog.fullId() == (GamePieceFullId{key, "changelog", fundamentals::nullOpt}));
    EXPECT_EQ(changelog.fullId().str(), "GamePieceId: { key: 'qov_1', type: 'changelog', userId: '<NULL>' }");

    MyRatingGamePiece rating(GameReleaseKey("steam_2"), 42);
    // Formatting through fmt gives the same layout as str, here with a user in the last place.
    EXPECT_EQ(fmt::format("{}", rating.fullId()), "GamePieceId: { key: 'steam_2', type: 'myRating', userId: '42' }");

    // The language is no part of the identity.
    const StoreTagsGamePiece english(key, Language("en-US"));
    const StoreTagsGamePiece german(key, Language("de-DE"));
    EXPECT_TRUE(english.fullId() == german.fullId());

    const UnknownGamePiece unknown(key, "brandNew");
    // For an unknown piece the type in the identity is the name it was made with, so two unknown
    // names for one release remain different pieces.
    EXPECT_EQ(unknown.fullId().type, "brandNew");
}

// A collection of qov_1 and steam_2 pieces: titles of both, media of qov_1 only, ratings of
// steam_2 only.
GamePiecesCollection modelTestCollection()
{
    GamePiecesCollection collection;
    collection.add(std::make_unique<TitleGamePiece>(GameReleaseKey("qov_1"), 5));
    collection.add(std::make_unique<TitleGamePiece>(GameReleaseKey("steam_2"), 5));
    collection.add(std::make_unique<MediaGamePiece>(GameReleaseKey("qov_1")));
    collection.add(std::make_unique<MyRatingGamePiece>(GameReleaseKey("steam_2"), 5));
    return collection;
}

// Takes the base class of the platform views, so one helper serves any of them. Each visit becomes
// text such as "title/qov_1", and the order of the walk is kept for the comparison.
std::vector<std::string> modelTestVisited(const data_pieces::DataPiecesProcessor<GamePiece>& processor)
{
    std::vector<std::string> visited;
    processor.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&](const std::unique_ptr<GamePiece>& piece) {
        visited.push_back(fmt::format("{}/{}", piece->identifier(), piece->key()));
    });
    return visited;
}

TEST(GamePiecesCollection, OneViewPerPlatformVisitsOnlyItsPieces)
{
    // Views are made only for platforms that have a piece, so an empty collection gives none.
    EXPECT_TRUE(GamePiecesCollection().allPlatformProcessors().empty());

    auto collection = modelTestCollection();
    auto processors = collection.allPlatformProcessors();
    ASSERT_EQ(processors.size(), 2u);
    // The platform is the part of the key before the underscore: qov_1 belongs to "qov" and
    // steam_2 to "steam".
    const auto& qov = processors.at(fundamentals::SupportedPlatform("qov"));
    const auto& steam = processors.at(fundamentals::SupportedPlatform("steam"));
    // The title was added first, yet "media" is visited first: the walk goes by identifier and not
    // by the order of adding.
    EXPECT_THAT(modelTestVisited(qov), ::testing::ElementsAre("media/qov_1", "title/qov_1"));
    EXPECT_THAT(modelTestVisited(steam), ::testing::ElementsAre("myRating/steam_2", "title/steam_2"));

    const auto isMedia = [](const std::unique_ptr<GamePiece>& piece) { return piece->identifier() == "media"; };
    EXPECT_TRUE(qov.anyPiece(isMedia));
    EXPECT_FALSE(steam.anyPiece(isMedia));
    // A view can also be built by hand for a platform without pieces. It visits nothing, so even a
    // predicate that accepts everything finds no piece.
    const GamePiecesCollection::GamePiecesOfPlatformProcessor epic(collection, fundamentals::SupportedPlatform("epic"));
    EXPECT_FALSE(epic.anyPiece([](const std::unique_ptr<GamePiece>&) { return true; }));

    // The changeable walk reaches the pieces themselves.
    processors.at(fundamentals::SupportedPlatform("steam"))
        .foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                      [](std::unique_ptr<GamePiece>& piece) { piece->setSerialNumber(7); });
    // Asks the collection and not the view, which shows that the number was set on the stored
    // pieces and not on copies. The second question makes sure that the walk left the other
    // platform alone.
    EXPECT_TRUE(collection.anyPiece([](const std::unique_ptr<GamePiece>& piece) {
        return piece->key().platform().str() == "steam" && piece->serialNumber() == 7;
    }));
    EXPECT_FALSE(collection.anyPiece([](const std::unique_ptr<GamePiece>& piece) {
        return piece->key().platform().str() == "qov" && piece->serialNumber() == 7;
    }));
}

TEST(GamePiecesCollection, ExtractMovesTheViewsPiecesAndDropsEmptiedGroups)
{
    auto collection = modelTestCollection();
    auto processors = collection.allPlatformProcessors();
    // Both steam pieces leave the collection the view was made from: of four pieces two move to
    // the result and two stay behind.
    auto extracted = processors.at(fundamentals::SupportedPlatform("steam")).extract();
    EXPECT_EQ(extracted.size(), 2u);
    EXPECT_EQ(collection.size(), 2u);
    // "myRating" held only steam_2 and is gone; "title" keeps qov_1.
    EXPECT_EQ(collection.groups().count("myRating"), 0u);
    // Asserted first because at on the next line would throw if the group were missing.
    ASSERT_EQ(collection.groups().count("title"), 1u);
    EXPECT_EQ(collection.groups().at("title").size(), 1u);
    // A view over the extracted pieces finds them with their kinds and keys unchanged, so the
    // result can be used like any other collection.
    EXPECT_THAT(modelTestVisited(GamePiecesCollection::GamePiecesOfPlatformProcessor(
                    extracted, fundamentals::SupportedPlatform("steam"))),
                ::testing::ElementsAre("myRating/steam_2", "title/steam_2"));

    // With a predicate only the accepted pieces move.
    auto media =
        processors.at(fundamentals::SupportedPlatform("qov")).extract([](const std::unique_ptr<GamePiece>& piece) {
            return piece->identifier() == "media";
        });
    // The title of the same platform was refused by the predicate and has to remain, as the next
    // check shows.
    EXPECT_EQ(media.size(), 1u);
    // The view was made before both extractions and still gives the right answer, so it reads the
    // collection when asked and keeps no list of its own. The collection therefore has to outlive
    // its views.
    EXPECT_THAT(modelTestVisited(processors.at(fundamentals::SupportedPlatform("qov"))),
                ::testing::ElementsAre("title/qov_1"));
}

TEST(GamePiecesCollection, RefusesASecondPieceOfOneKindAndReleaseAndStopsOnASetSignal)
{
    auto collection = modelTestCollection();
    try {
        // User 7 differs from the user 5 of the held title, and the piece is refused all the same:
        // within a collection the kind and the release decide, not the user.
        collection.add(std::make_unique<TitleGamePiece>(GameReleaseKey("qov_1"), 7));
        FAIL() << "a second title for qov_1 was taken";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Attempted to add same game piece to the same collection twice.");
    }
    // The refused piece must leave no trace, so the count is still that of the four original
    // pieces.
    EXPECT_EQ(collection.size(), 4u);

    fundamentals::AbortSignal aborted;
    // Raised before either walk begins, so not even the first piece may be visited.
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    auto processors = collection.allPlatformProcessors();
    // One counter for both walks, the view's and the collection's. The collection has pieces of
    // this platform, so a zero can come only from the signal.
    int visits = 0;
    processors.at(fundamentals::SupportedPlatform("qov")).foreachPiece(aborted, [&](std::unique_ptr<GamePiece>&) {
        ++visits;
    });
    collection.foreachPiece(aborted, [&](const std::unique_ptr<GamePiece>&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(GamePieceModel, ExpectedImageTypesAndLogChannels)
{
    // These three names decide when an images piece is complete. Adding a type here would leave
    // pieces that know only the present three unfilled.
    EXPECT_EQ(games_db::expectedFrontendImageTypes,
              (std::unordered_set<std::string>{"background", "squareIcon", "verticalCover"}));

    // The channels write only where they are enabled.
    const service_library::LogCapture capture(8, {std::string(gamePiecesChannel)});
    service_library::Logger::ChannelDebug(gamePiecesChannel, "Synthesizing '{}' for '{}'.", "media", "qov_1");
    // The capture names only the other channel, so this message must not turn up in it.
    service_library::Logger::ChannelInfo(gamePiecesOptChannel, "GamePiecesOptimization: Piece requested.");
    EXPECT_EQ(capture.count("Synthesizing 'media' for 'qov_1'."), 1u);
    EXPECT_EQ(capture.count("GamePiecesOptimization: Piece requested."), 0u);
    EXPECT_EQ(gamePiecesOptChannel, "GamePiecesOptimization");
}

}  // namespace
}  // namespace tolvan::user_library::internals
