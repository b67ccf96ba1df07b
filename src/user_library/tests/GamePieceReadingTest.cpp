/*
 * Feeds JSON texts through DeserializationVisitor into game pieces and checks the value a piece
 * then holds, or the error that the read throws. Texts that should be taken go to process
 * directly, while refused ones go through readingTestFailure, which turns the thrown error into
 * its message for comparison. The pieces are built inside the tests under one constant key, so
 * tests share no changing state. Within a test the order matters, since one piece is often read
 * into several times and later checks rely on the value that earlier reads left.
 */
#include "error_handling/TracedError.h"
#include "fundamentals/BadCast.h"
#include "fundamentals/GameReleaseKey.h"
#include "service_library/LogCapture.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/DeserializationVisitor.h"
#include "user_library/internals/GamePieceDeserializationFailure.h"
#include "json/JsonError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;
using fundamentals::chrono_algorithms::EpochTimePoint;
using ::testing::HasSubstr;

// Several expected messages below spell this key out as 'qov_1', so changing it means changing
// those texts too.
const GameReleaseKey readingTestKey("qov_1");

// The message of the error that reading the text into the piece throws; fails the test when it
// throws nothing or an error that is not the client's own.
template <typename Error = error_handling::TracedError>
std::string readingTestFailure(GamePiece& piece, const std::string& text)
{
    try {
        // The visitor is built inside the try as well, so an error from its constructor is judged
        // the same way as one from process.
        DeserializationVisitor(text).process(piece);
    } catch (const Error& error) {
        return error.message();
    } catch (const std::exception& error) {
        // With Error narrowed to GamePieceDeserializationFailure, an exception of another kind
        // lands here. The typeid of the reference names the thrown type rather than
        // std::exception.
        ADD_FAILURE() << "'" << text << "' threw " << typeid(error).name() << ": " << error.what();
        // ADD_FAILURE records a failure but does not leave the function, so an empty message goes
        // back and the caller's own comparison runs on it.
        return {};
    }
    ADD_FAILURE() << "'" << text << "' was read";
    return {};
}

// An explicit null and a missing member differ for this piece: null gives a held value with an
// empty rating, while a text without the member is an error.
TEST(GamePieceReading, TheRatingMustBeThereAndFitInAByte)
{
    MyRatingGamePiece rating(readingTestKey, 5);
    DeserializationVisitor(R"({"myRating":null})").process(rating);
    ASSERT_NE(rating.value(), nullptr);
    EXPECT_FALSE(rating.value()->myRating().hasValue());

    // A known rating is set before the three failing reads, so the last check can tell an
    // untouched value from one that a failure cleared or overwrote.
    rating.setValue(std::uint8_t{4});
    EXPECT_EQ(readingTestFailure<GamePieceDeserializationFailure>(rating, "{}"),
              "Failed to locate JSON field 'myRating'. myRating: {}");
    // A byte holds 0 to 255, so 256 is the first number too large and -1 below is the first too
    // small. Both must be refused rather than wrapped to 0 or 255.
    EXPECT_THAT(readingTestFailure<GamePieceDeserializationFailure>(rating, R"({"myRating":256})"),
                HasSubstr("The value of the field myRating cannot be converted to requested type"));
    EXPECT_THAT(readingTestFailure<GamePieceDeserializationFailure>(rating, R"({"myRating":-1})"),
                HasSubstr(R"(myRating: {"myRating":-1})"));
    // A failed read leaves the value as it was.
    EXPECT_EQ(rating.value()->myRating(), Optional<std::uint8_t>(std::uint8_t{4}));
}

TEST(GamePieceReading, TextsAndFlagsTakeWhatTheLibraryConverts)
{
    TitleGamePiece title(readingTestKey, 5);
    DeserializationVisitor(R"({"title":12})").process(title);
    EXPECT_EQ(title.value()->title(), Optional<std::string>("12"));
    // Unlike the rating, a title may be missing: the read succeeds and replaces the held "12" with
    // a value that has no text.
    DeserializationVisitor("{}").process(title);
    EXPECT_FALSE(title.value()->title().hasValue());

    SortingTitleGamePiece sorting(readingTestKey, 5);
    // The flag counts as true when it is missing and also when it is null, as the next read shows.
    // The explicit false in the third read is what turns it off.
    DeserializationVisitor(R"({"title":"x"})").process(sorting);
    EXPECT_TRUE(sorting.value()->isModifiedByUser());
    EXPECT_EQ(sorting.value()->title(), Optional<std::string>("x"));
    DeserializationVisitor(R"({"isModifiedByUser":null,"title":"y"})").process(sorting);
    EXPECT_TRUE(sorting.value()->isModifiedByUser());
    DeserializationVisitor(R"({"isModifiedByUser":false,"title":"y"})").process(sorting);
    EXPECT_FALSE(sorting.value()->isModifiedByUser());

    MyIsHiddenGamePiece hidden(readingTestKey, 5);
    // The messages name the piece 'myIsHidden', but the JSON member it looks for is 'isHidden'.
    // The two names are separate and must not be swapped.
    EXPECT_EQ(readingTestFailure<GamePieceDeserializationFailure>(hidden, "not json"),
              "Failed to parse 'not json' as JSON to set value of 'myIsHidden' for product 'qov_1'.");
    EXPECT_EQ(readingTestFailure<GamePieceDeserializationFailure>(hidden, "{}"),
              "Failed to locate JSON field 'isHidden'. myIsHidden: {}");
    EXPECT_FALSE(hidden.hasValue());

    MyTagsGamePiece tags(readingTestKey, 5);
    EXPECT_EQ(readingTestFailure(tags, "{}"), "Json does not contain 'tags' array.");
    // One element of the wrong type refuses the whole array. The number 1 is not converted to "1"
    // here, although the title above takes 12 as "12".
    EXPECT_EQ(readingTestFailure(tags, R"({"tags":["a",1]})"), "Array 'tags' contain non-string element.");

    OriginalGameLinkGamePiece link(readingTestKey);
    EXPECT_THAT(readingTestFailure(link, "{}"), HasSubstr("Failed to locate JSON field 'target'."));
}

TEST(GamePieceReading, FlatAndOtherTitleTextsReadAlike)
{
    // The title is nullOpt where the member is null or absent. The piece must still hold a value
    // then, just one without text, which is why the loop checks the value pointer separately.
    struct Row {
        std::string text;
        Optional<std::string> title;
    };
    // "NAME" stands for the member the piece reads.
    const std::vector<Row> table = {
        {R"({"NAME":"A game"})", std::string("A game")},
        {R"({"NAME":"\u00e9t\u00e9 \"quoted\" a\\b \/"})", std::string("\xc3\xa9t\xc3\xa9 \"quoted\" a\\b /")},
        {R"({"NAME":"pair \ud83c\udfae"})", std::string("pair \xf0\x9f\x8e\xae")},
        {R"({"NAME":true})", std::string("true")},
        {R"({"other":1.5,"NAME":"with a number beside"})", std::string("with a number beside")},
        {R"({"NAME":"a","NAME":"b"})", std::string("b")},
        {R"({"NAME":null})", nullOpt},
        {R"({"isModifiedByUser":true})", nullOpt},
    };
    // Takes the text by copy and swaps in the real member name at every place. The row with "NAME"
    // twice becomes {"title":"a","title":"b"}, where the last member wins and "b" is expected.
    const auto named = [](std::string text, const std::string& name) {
        // The search restarts from the beginning after each replacement, so it ends only if the
        // new name does not itself contain "NAME". Neither "title" nor "summary" does.
        for (auto at = text.find("NAME"); at != std::string::npos; at = text.find("NAME")) {
            text.replace(at, 4, name);
        }
        return text;
    };
    for (const auto& row : table) {
        TitleGamePiece title(readingTestKey, 5);
        DeserializationVisitor(named(row.text, "title")).process(title);
        ASSERT_NE(title.value(), nullptr) << row.text;
        EXPECT_EQ(title.value()->title(), row.title) << row.text;

        SummaryGamePiece summary(readingTestKey, 5);
        // The filled-in text gets a name so that it outlives the visitor, which borrows it instead
        // of taking a string of its own as in the title read above.
        const std::string summaryText = named(row.text, "summary");
        // A text the cache keeps is read where it is.
        DeserializationVisitor(DeserializationVisitor::BorrowedText{summaryText}).process(summary);
        ASSERT_NE(summary.value(), nullptr) << summaryText;
        EXPECT_EQ(summary.value()->summary(), row.title) << summaryText;
    }

    SortingTitleGamePiece sorting(readingTestKey, 5);
    // The flag is converted as well: the string "false" counts as false. In the next read the
    // conversion goes the other way, and a false title becomes the text "false".
    DeserializationVisitor(R"({"isModifiedByUser":"false","title":"y"})").process(sorting);
    EXPECT_FALSE(sorting.value()->isModifiedByUser());
    DeserializationVisitor(R"({"isModifiedByUser":true,"title":false})").process(sorting);
    EXPECT_TRUE(sorting.value()->isModifiedByUser());
    EXPECT_EQ(sorting.value()->title(), Optional<std::string>("false"));

    // Text after the object is refused by both readers, and the value stays.
    TitleGamePiece title(readingTestKey, 5);
    title.setValue(Optional<std::string>("kept"));
    EXPECT_EQ(readingTestFailure<GamePieceDeserializationFailure>(title, R"({"title":"x"} trailing)"),
              R"(Failed to parse '{"title":"x"} trailing' as JSON to set value of 'title' for product 'qov_1'.)");
    EXPECT_EQ(title.value()->title(), Optional<std::string>("kept"));
}

TEST(GamePieceReading, NumbersAndDatesInTheirRanges)
{
    MyPlayTimeGamePiece playTime(readingTestKey, 5);
    playTime.setValue(MyPlayTimeGamePieceValue(std::chrono::minutes(500)));
    // Reading replaces: no merge with the held time.
    DeserializationVisitor(R"({"myPlayTime":0})").process(playTime);
    // Zero is a real play time. After the held 500 minutes the result must be 0, neither 500 nor
    // an empty optional.
    EXPECT_EQ(playTime.value()->optionalTotalPlayTime(), Optional<std::chrono::minutes>(std::chrono::minutes(0)));
    // Null is refused for the play time, although the rating and the last played date accept it as
    // empty.
    EXPECT_THAT(readingTestFailure<GamePieceDeserializationFailure>(playTime, R"({"myPlayTime":null})"),
                HasSubstr("raw my play time"));
    // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold.
    EXPECT_THAT(readingTestFailure<GamePieceDeserializationFailure>(playTime, R"({"myPlayTime":4294967296})"),
                HasSubstr("cannot be converted"));

    MyLastPlayedDateGamePiece lastPlayed(readingTestKey, 5);
    // A date is set first, so the null read is seen to clear it and not merely to leave an empty
    // piece empty.
    lastPlayed.setValue(MyLastPlayedDateGamePieceValue(EpochTimePoint(std::chrono::seconds(9))));
    DeserializationVisitor(R"({"myLastPlayedDate":null})").process(lastPlayed);
    EXPECT_FALSE(lastPlayed.value()->lastPlayedDate().hasValue());

    DiskSizeGamePiece diskSize(readingTestKey);
    DeserializationVisitor(R"({"state":"Importing"})").process(diskSize);
    // The text says "Importing", yet the value reads back as Success with neither size nor drive,
    // so the state in the text does not decide the import state here.
    EXPECT_EQ(diskSize.value()->importState(), DiskSizeImportState::Success);
    EXPECT_FALSE(diskSize.value()->diskSize().hasValue());
    EXPECT_FALSE(diskSize.value()->diskDrive().hasValue());
    EXPECT_THAT(readingTestFailure<GamePieceDeserializationFailure>(diskSize, R"({"diskSize":-3})"),
                HasSubstr("disk size deserialization"));

    AddedToLibraryDatesGamePiece added(readingTestKey, 5);
    DeserializationVisitor(R"({"addedTimestamp":7})").process(added);
    // The two dates are read independently: a missing purchase date stays empty and does not stop
    // the added date, 7 seconds after the epoch, from being taken.
    EXPECT_FALSE(added.value()->purchaseDate().hasValue());
    EXPECT_EQ(added.value()->addedDate(), Optional<EpochTimePoint>(EpochTimePoint(std::chrono::seconds(7))));

    MetaGamePiece meta(readingTestKey, 5);
    // 2147483648 is 2^31, one above the largest signed 32-bit number.
    EXPECT_THAT(readingTestFailure<GamePieceDeserializationFailure>(meta, R"({"releaseDate":2147483648})"),
                HasSubstr("deserialising meta game piece"));
    EXPECT_EQ(readingTestFailure(meta, R"({"genres":null})"), "Json does not contain 'genres' array.");
    EXPECT_FALSE(meta.isPartiallyFilled());
}

TEST(GamePieceReading, SubscriptionsCollapseByNameAndABrokenListIsTheClientsError)
{
    SubscriptionsGamePiece subscriptions(readingTestKey, 5);
    DeserializationVisitor(R"({"subscriptions":[{"name":"b","startDate":3},{"name":"a"},{"name":"b"}]})")
        .process(subscriptions);
    // The three entries hold two names, so the second "b" collapses into the first. The result is
    // ordered by name, hence "a" at the front although the text begins with "b". A start date is
    // optional.
    ASSERT_EQ(subscriptions.value()->subscriptions().size(), 2u);
    EXPECT_EQ(subscriptions.value()->subscriptions().begin()->str(), "a");

    for (const std::string text : {R"({})", R"({"subscriptions":null})", R"({"subscriptions":{}})",
                                   R"({"subscriptions":[1]})", R"({"subscriptions":[null]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THAT(readingTestFailure<GamePieceDeserializationFailure>(subscriptions, text), HasSubstr("qov_1"));
    }
    // The text quoted after the piece's name is the failing element, {}, and not the whole
    // document with its array.
    EXPECT_EQ(readingTestFailure<GamePieceDeserializationFailure>(subscriptions, R"({"subscriptions":[{}]})"),
              "Failed to locate JSON field 'name'. subscriptions: {}");
    // Still the two names from the first read, after six failed ones.
    EXPECT_EQ(subscriptions.value()->subscriptions().size(), 2u);
}

TEST(GamePieceReading, PiecesOfTextTakeAnyTextUnchanged)
{
    // Factories rather than pieces, because each text needs a fresh piece: a value left by an
    // earlier text would hide a read that stored nothing.
    const std::vector<std::function<std::unique_ptr<GamePiece>()>> kinds{
        [] { return std::make_unique<IsDlcGamePiece>(readingTestKey); },
        [] { return std::make_unique<IsVisibleInLibraryGamePiece>(readingTestKey); },
        [] { return std::make_unique<ChangelogGamePiece>(readingTestKey); },
        [] { return std::make_unique<AvailableFeaturesGamePiece>(readingTestKey); },
        [] { return std::make_unique<UnknownGamePiece>(readingTestKey, "brandNew"); },
    };
    for (const auto& make : kinds) {
        for (const std::string text : {"not json", "", R"({"isDlc":true})"}) {
            auto piece = make();
            SCOPED_TRACE(piece->identifier() + " <- " + text);
            DeserializationVisitor(text).process(*piece);
            ASSERT_NE(piece->value(), nullptr);
            EXPECT_EQ(piece->value()->serialized(), text);
            EXPECT_TRUE(piece->hasValue());
        }
    }
    // The typed access of such a piece refuses the text instead of misreading it.
    IsDlcGamePiece dlc(readingTestKey);
    DeserializationVisitor("not json").process(dlc);
    // The read above succeeds, and the mismatch shows up at the typed access. Setting a typed
    // value afterwards replaces the held text, so the piece is usable again.
    EXPECT_THROW((void)dlc.value(), fundamentals::BadCast);
    dlc.setValue(false);
    EXPECT_EQ(dlc.value()->serialized(), R"({"isDlc":false})");

    // Achievements read back wait for a source to seal them.
    MyAchievementsGamePiece achievements(readingTestKey, 5);
    DeserializationVisitor(R"({"achievements":[]})").process(achievements);
    EXPECT_TRUE(achievements.isPartiallyFilled());
    EXPECT_FALSE(achievements.hasValue());
}

TEST(GamePieceReading, MetaReadBackIsCompleteAndImagesKeepTheirValueOnAFailedRead)
{
    // User 0 stands for no user. The read fills the value and marks it complete even without
    // fields, but hasValue stays false until setUserId supplies a user.
    MetaGamePiece meta(readingTestKey, 0);
    DeserializationVisitor("{}").process(meta);
    ASSERT_NE(meta.value(), nullptr);
    EXPECT_TRUE(meta.value()->isFullOrSealed());
    EXPECT_FALSE(meta.value()->hasAnyValue());
    EXPECT_FALSE(meta.hasValue());
    meta.setUserId(5);
    EXPECT_TRUE(meta.hasValue());

    ImagesGamePiece images(readingTestKey, 5);
    images.setImagesIfNotDefinedAlready(std::map<std::string, std::string>{{"background", "b"}});
    // "[]" and "null" are valid JSON but not objects, and must fail with the same JsonError type
    // as text that does not parse.
    for (const std::string text : {"not json", "[]", "null"}) {
        SCOPED_TRACE(text);
        (void)readingTestFailure<json::JsonError>(images, text);
        EXPECT_EQ(images.value()->images().size(), 1u);
    }
}

// Whatever a damaged database row holds, reading it throws only the client's own errors.
TEST(GamePieceReading, DamagedTextsThrowOnlyTheClientsErrors)
{
    const std::vector<std::function<std::unique_ptr<GamePiece>()>> typed{
        [] { return std::make_unique<TitleGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<SummaryGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<SortingTitleGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<MyTagsGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<MyIsHiddenGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<MyRatingGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<MyPlayTimeGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<MyLastPlayedDateGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<DiskSizeGamePiece>(readingTestKey); },
        [] { return std::make_unique<AddedToLibraryDatesGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<SubscriptionsGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<OriginalGameLinkGamePiece>(readingTestKey); },
        [] { return std::make_unique<MetaGamePiece>(readingTestKey, 5); },
        [] { return std::make_unique<ImagesGamePiece>(readingTestKey, 5); },
    };
    const std::vector<std::string> damaged{
        "",
        "null",
        "[]",
        "{\"title\":",
        "{\"title\":\"\\ud800\"}",
        R"({"title":{"a":1},"summary":[1],"isModifiedByUser":"maybe","tags":[null],"isHidden":{},"myRating":1.5e300})",
        R"({"myPlayTime":"soon","myLastPlayedDate":[1],"diskSize":"big","diskDrive":{},"purchaseTimestamp":-1})",
        R"({"subscriptions":[{"name":{}}],"target":[],"criticsScore":"high","developers":[1],"background":[]})",
        R"({"addedTimestamp":1e40,"releaseDate":"2020","themes":{},"squareIcon":{}})",
    };
    // The parse failures are logged; keep them out of the test's output.
    const service_library::LogCapture quiet;
    for (const auto& make : typed) {
        for (const auto& text : damaged) {
            auto piece = make();
            SCOPED_TRACE(piece->identifier() + " <- " + text);
            try {
                // A read that succeeds is accepted too. The test limits which errors may come out,
                // not which texts must be refused.
                DeserializationVisitor(text).process(*piece);
            } catch (const error_handling::TracedError&) {
                // A failed read must leave a fresh piece without a value, with the images piece
                // exempt from this check.
                EXPECT_FALSE(piece->hasValue() && piece->identifier() != "images") << "a failed read left a value";
            } catch (const std::exception& error) {
                ADD_FAILURE() << "threw " << typeid(error).name() << ": " << error.what();
            }
        }
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
