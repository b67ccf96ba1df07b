/*
 * Checks what becomes of a held value when another is set on the same piece, and when a piece
 * counts as filled. Play time, last played date and meta merge the new value into the held one,
 * each by its own rule; images take only expected types not yet known; features start afresh. The
 * order of the calls therefore matters in each test: the first gives the held value, the later
 * ones offer something against it.
 */
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;
using fundamentals::chrono_algorithms::EpochTimePoint;
using Minutes = Optional<std::chrono::minutes>;

const GameReleaseKey mergeTestKey("qov_1");

TEST(GamePieceMerge, APlayTimeAboveZeroStaysAndAnyOtherTakesTheNewOne)
{
    struct Row {
        Minutes held;
        Minutes given;
        Minutes merged;
    };
    // Only a held time above zero stays: 120 against 90 remains 120, while 0 against 90 becomes
    // 90. A held 0 gives way even to an absent time, as the third row shows.
    const std::vector<Row> rows{
        {std::chrono::minutes(120), std::chrono::minutes(90), std::chrono::minutes(120)},
        {std::chrono::minutes(0), std::chrono::minutes(90), std::chrono::minutes(90)},
        {std::chrono::minutes(0), nullOpt, nullOpt},
        {nullOpt, nullOpt, nullOpt},
        {nullOpt, std::chrono::minutes(3), std::chrono::minutes(3)},
        {std::chrono::minutes(120), nullOpt, std::chrono::minutes(120)},
    };
    for (const auto& row : rows) {
        // A new piece for each row, so no value from an earlier row takes part in the merge.
        MyPlayTimeGamePiece piece(mergeTestKey, 5);
        piece.setValue(MyPlayTimeGamePieceValue(row.held));
        piece.setValue(MyPlayTimeGamePieceValue(row.given));
        EXPECT_EQ(piece.value()->optionalTotalPlayTime(), row.merged)
            << row.held.hasValue() << "/" << row.given.hasValue();
    }
    // Source and target are the same object here. Zero is the case in which the given value is
    // taken, so the value has to survive being replaced by itself.
    MyPlayTimeGamePieceValue self(std::chrono::minutes(0));
    self.mergeIntoSelf(self);
    EXPECT_EQ(self.optionalTotalPlayTime(), Minutes(std::chrono::minutes(0)));
}

TEST(GamePieceMerge, AHeldLastPlayedDateStays)
{
    const EpochTimePoint early(std::chrono::seconds(100));
    const EpochTimePoint later(std::chrono::seconds(200));
    // Unlike the play time, any held date wins, even against a later one: 100 seconds stay when
    // 200 are offered.
    MyLastPlayedDateGamePiece piece(mergeTestKey, 5);
    piece.setValue(MyLastPlayedDateGamePieceValue(early));
    piece.setValue(MyLastPlayedDateGamePieceValue(later));
    EXPECT_EQ(piece.value()->lastPlayedDate(), Optional<EpochTimePoint>(early));

    MyLastPlayedDateGamePiece absent(mergeTestKey, 5);
    absent.setValue(MyLastPlayedDateGamePieceValue(nullOpt));
    absent.setValue(MyLastPlayedDateGamePieceValue(nullOpt));
    EXPECT_FALSE(absent.value()->lastPlayedDate().hasValue());
    // An absent date is not final: setting it twice changes nothing, and the first real date is
    // then taken.
    absent.setValue(MyLastPlayedDateGamePieceValue(later));
    EXPECT_EQ(absent.value()->lastPlayedDate(), Optional<EpochTimePoint>(later));
}

TEST(GamePieceMerge, MetaFillsOnlyItsGapsAndCountsWhenComplete)
{
    using Texts = MetaGamePieceValue::Texts;
    MetaGamePiece piece(mergeTestKey, 5);
    piece.setValue(MetaGamePieceValue(nullOpt, Texts(std::vector<std::string>{}),
                                      Texts(std::vector<std::string>{"dark"}), nullOpt, nullOpt, nullOpt));
    // One text in the themes is enough for a partly filled piece, though score and developers are
    // missing and the genres are empty.
    EXPECT_TRUE(piece.isPartiallyFilled());
    EXPECT_FALSE(piece.hasValue());
    EXPECT_TRUE(piece.value()->hasAnyValue());

    // An absent list replaces a held empty one; a held list with a text stays.
    piece.setValue(MetaGamePieceValue(70.f, nullOpt, Texts(std::vector<std::string>{"light"}),
                                      Texts(std::vector<std::string>{"d"}), Texts(std::vector<std::string>{"p"}),
                                      EpochTimePoint(std::chrono::seconds(5))));
    // Used only up to the next setValue. After that the value is asked for again, so nothing
    // depends on the object staying the same.
    const MetaGamePieceValue& merged = *piece.value();
    EXPECT_EQ(merged.criticsScore(), Optional<float>(70.f));
    EXPECT_FALSE(merged.genres().hasValue());
    EXPECT_EQ(*merged.themes(), std::vector<std::string>{"dark"});
    EXPECT_EQ(*merged.developers(), std::vector<std::string>{"d"});
    EXPECT_FALSE(piece.hasValue()) << "the genres are not known";

    // Only the genres are still a gap. The offered score of 10 and date of 9 seconds meet held
    // ones, so 70 and 5 stay.
    piece.setValue(MetaGamePieceValue(10.f, Texts(std::vector<std::string>{"rpg"}), nullOpt, nullOpt, nullOpt,
                                      EpochTimePoint(std::chrono::seconds(9))));
    EXPECT_EQ(piece.value()->criticsScore(), Optional<float>(70.f));
    EXPECT_EQ(piece.value()->firstReleaseDate(), Optional<EpochTimePoint>(EpochTimePoint(std::chrono::seconds(5))));
    EXPECT_TRUE(piece.hasValue()) << "score and four lists, the release date takes no part";

    // Sealing completes what is missing, and merging keeps the seal as it was.
    MetaGamePiece sealed(mergeTestKey, 5);
    MetaGamePieceValue partial(nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt);
    // Sealed before it is handed to either piece: the first holds nothing and takes it over with
    // its seal, the second already holds an unsealed value and stays unsealed.
    partial.seal();
    sealed.setValue(partial);
    EXPECT_TRUE(sealed.hasValue());
    MetaGamePiece unsealed(mergeTestKey, 5);
    unsealed.setValue(MetaGamePieceValue(nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt));
    unsealed.setValue(partial);
    EXPECT_FALSE(unsealed.hasValue());
}

TEST(GamePieceMerge, ImagesAddOnlyUnknownExpectedTypes)
{
    ImagesGamePiece piece(mergeTestKey, 5);
    // An images piece counts as partly filled from the start, before anything was set; the
    // features piece further down does not.
    EXPECT_TRUE(piece.isPartiallyFilled());
    EXPECT_FALSE(piece.hasValue());
    // "logo" is not an expected type and is dropped, so two of the three expected types are known
    // and "verticalCover" is still open.
    piece.setImagesIfNotDefinedAlready(
        std::map<std::string, std::string>{{"background", "b.png"}, {"squareIcon", "s.png"}, {"logo", "l.png"}});
    EXPECT_FALSE(piece.hasValue());
    EXPECT_FALSE(piece.value()->hasImage("logo"));
    // An absent picture is an answer too: it closes the last gap and the piece is filled. The "x"
    // for "background" is ignored because "b.png" is held.
    piece.setImagesIfNotDefinedAlready(
        std::map<std::string, Optional<std::string>>{{"verticalCover", nullOpt}, {"background", std::string("x")}});
    EXPECT_TRUE(piece.hasValue());
    EXPECT_EQ(piece.value()->images().at("background"), Optional<std::string>("b.png"));
    // A type known to have no picture stays so.
    piece.setImagesIfNotDefinedAlready(std::map<std::string, std::string>{{"verticalCover", "v.png"}});
    EXPECT_FALSE(piece.value()->images().at("verticalCover").hasValue());

    ImagesGamePiece ofNoUser(mergeTestKey, 0);
    // All three types are known here, but a piece of user 0 still does not count as filled.
    ofNoUser.setImagesIfNotDefinedAlready(addEmptyImages({}));
    EXPECT_FALSE(ofNoUser.hasValue());

    // "logo" goes, "squareIcon" stays, and the two missing expected types are added as absent,
    // which makes three entries.
    const auto empty = addEmptyImages({{"logo", "l"}, {"squareIcon", "s"}});
    EXPECT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty.at("squareIcon"), Optional<std::string>("s"));
    EXPECT_FALSE(empty.at("background").hasValue());
    // Drops the absent entries again, so the result no longer tells which types were known to have
    // no picture.
    EXPECT_EQ(withoutEmptyImages(empty), (std::map<std::string, std::string>{{"squareIcon", "s"}}));
    EXPECT_TRUE(withoutEmptyImages(addEmptyImages({})).empty());
}

TEST(GamePieceMerge, FeaturesCountOnlyOnceSealedAndStartAgainOnSetValue)
{
    AvailableFeaturesGamePiece piece(mergeTestKey);
    EXPECT_FALSE(piece.isPartiallyFilled());
    piece.setValue(AvailableFeatures::CloudSaves);
    // Changes the held value in place. A second setValue would drop CloudSaves, as the end of this
    // test shows.
    piece.value()->addFeatures(AvailableFeatures::LinkExecutable);
    EXPECT_TRUE(piece.isPartiallyFilled());
    EXPECT_FALSE(piece.hasValue());
    piece.value()->seal();
    EXPECT_TRUE(piece.hasValue());
    EXPECT_EQ(piece.value()->serialized(), R"({"availableFeatures":["cloudSaves","linkExecutable"]})");
    // Replaces the value as a whole, so the two earlier features and the seal are both gone and
    // the piece has to be sealed again.
    piece.setValue(AvailableFeatures::Overlay);
    EXPECT_FALSE(piece.hasValue());
    EXPECT_EQ(piece.value()->features(), AvailableFeatures::Overlay);
}

}  // namespace
}  // namespace tolvan::user_library::internals
