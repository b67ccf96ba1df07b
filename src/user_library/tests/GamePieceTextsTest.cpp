/*
 * Builds one table of filled game pieces with their expected JSON text and runs it through two
 * checks: the value writes exactly that text, and DeserializationVisitor reads the text back into
 * a second piece that writes it again. The remaining tests cover what the table cannot show: how
 * null members look through the getters, whether the hand-written meta and title texts match
 * json::Object byte for byte, and what happens to an enum number without a name. Texts are
 * compared as whole strings, so a changed member order, an added space or a null in place of a
 * left-out member fails a test. No state passes between tests; the table is built anew for each
 * loop.
 */
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/AllGamePieces.h"
#include "user_library/internals/DeserializationVisitor.h"
#include "json/Object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;
using fundamentals::chrono_algorithms::EpochTimePoint;
using SubscriptionNames = std::set<external_platforms_fundamentals::SubscriptionName>;

// Whole seconds go in and the same number comes out in the texts: textsTestAt(1600000000) is
// expected as "myLastPlayedDate":1600000000, with no change of unit or time zone.
EpochTimePoint textsTestAt(long long seconds)
{
    return EpochTimePoint(std::chrono::seconds(seconds));
}

// One written text: how the piece is filled, the text it writes and, where reading changes it,
// the text the piece read back from it writes.
struct TextsTestRow {
    std::string name;
    // A factory rather than a finished piece, because the read-back test needs two separate pieces
    // from one row: one to write the text and one to read it into.
    std::function<std::unique_ptr<GamePiece>()> filled;
    std::string text;
    // Empty means that reading changes nothing and the first text is expected again. The two disk
    // size rows set it.
    std::string textAfterReading = {};
};

// Piece has to be named by the caller, while Fill is deduced from the lambda. The lambda is
// captured by copy, so the returned function stays usable after the row is built. The inner
// closure is not mutable and calls its copy as const, so a filler declared mutable would not
// compile.
template <typename Piece, typename Fill>
std::function<std::unique_ptr<GamePiece>()> textsTestPiece(Fill fill)
{
    return [fill]() -> std::unique_ptr<GamePiece> {
        auto piece = std::make_unique<Piece>(GameReleaseKey("qov_1"));
        // Filled while the pointer still has the concrete type; once returned as GamePiece, the
        // setValue of the concrete piece can no longer be reached without a cast.
        fill(*piece);
        return piece;
    };
}

// In the expected texts the members of an object stand in alphabetical order, whatever the order
// of the constructor arguments. A new row has to follow that, since the comparison knows nothing
// of JSON and sees two strings.
std::vector<TextsTestRow> textsTestRows()
{
    std::vector<TextsTestRow> rows{
        {"title absent", textsTestPiece<TitleGamePiece>([](auto& p) { p.setValue(nullOpt); }), R"({"title":null})"},
        {"title", textsTestPiece<TitleGamePiece>([](auto& p) { p.setValue(std::string("Ünï \"q\"")); }),
         R"({"title":"Ünï \"q\""})"},
        {"summary absent", textsTestPiece<SummaryGamePiece>([](auto& p) { p.setValue(nullOpt); }),
         R"({"summary":null})"},
        {"sorting title",
         textsTestPiece<SortingTitleGamePiece>([](auto& p) { p.setValue(SortingTitleGamePieceValue("x", false)); }),
         R"({"isModifiedByUser":false,"title":"x"})"},
        {"tags absent", textsTestPiece<MyTagsGamePiece>([](auto& p) { p.setValue(nullOpt); }), R"({"tags":null})"},
        {"tags in the user's order", textsTestPiece<MyTagsGamePiece>([](auto& p) {
             // Order and the repeated "b" both survive writing and reading; the text is neither
             // sorted nor stripped of duplicates.
             p.setValue(std::vector<std::string>{"b", "a", "b"});
         }),
         R"({"tags":["b","a","b"]})"},
        {"hidden", textsTestPiece<MyIsHiddenGamePiece>([](auto& p) { p.setValue(true); }), R"({"isHidden":true})"},
        {"hidden absent", textsTestPiece<MyIsHiddenGamePiece>([](auto& p) { p.setValue(nullOpt); }),
         R"({"isHidden":null})"},
        {"rating", textsTestPiece<MyRatingGamePiece>([](auto& p) { p.setValue(std::uint8_t{255}); }),
         R"({"myRating":255})"},
        {"rating absent", textsTestPiece<MyRatingGamePiece>([](auto& p) { p.setValue(nullOpt); }),
         R"({"myRating":null})"},
        {"play time absent",
         textsTestPiece<MyPlayTimeGamePiece>([](auto& p) { p.setValue(MyPlayTimeGamePieceValue(nullOpt)); }),
         R"({"myPlayTime":0})"},
        {"play time", textsTestPiece<MyPlayTimeGamePiece>([](auto& p) {
             // Minutes are written as a plain number, so 95 minutes give 95. The row above shows
             // the exception among the absent values: an unknown play time is written as 0, not as
             // null, and so looks the same as a real zero in the text.
             p.setValue(MyPlayTimeGamePieceValue(std::chrono::minutes(95)));
         }),
         R"({"myPlayTime":95})"},
        {"last played", textsTestPiece<MyLastPlayedDateGamePiece>([](auto& p) {
             p.setValue(MyLastPlayedDateGamePieceValue(textsTestAt(1600000000)));
         }),
         R"({"myLastPlayedDate":1600000000})"},
        {"last played absent", textsTestPiece<MyLastPlayedDateGamePiece>([](auto& p) {
             // Unlike the play time, a missing date stays visible as null.
             p.setValue(MyLastPlayedDateGamePieceValue(nullOpt));
         }),
         R"({"myLastPlayedDate":null})"},
        {"dlc", textsTestPiece<IsDlcGamePiece>([](auto& p) { p.setValue(true); }), R"({"isDlc":true})"},
        {"visible absent", textsTestPiece<IsVisibleInLibraryGamePiece>([](auto& p) { p.setValue(nullOpt); }),
         R"({"isVisibleInLibrary":null})"},
        {"disk size importing", textsTestPiece<DiskSizeGamePiece>([](auto& p) {
             // The state is written but does not survive reading: "Importing" comes back as
             // "Success", while drive and size keep their values. Hence the second text in the
             // row.
             p.setValue(DiskSizeGamePieceValue(DiskSizeImportState::Importing, std::uint64_t{10}, std::string("d")));
         }),
         R"({"diskDrive":"d","diskSize":10,"state":"Importing"})",
         R"({"diskDrive":"d","diskSize":10,"state":"Success"})"},
        {"disk size unknown", textsTestPiece<DiskSizeGamePiece>([](auto& p) {
             // Even with neither drive nor size known, the piece read back says "Success"; the two
             // nulls stay null.
             p.setValue(DiskSizeGamePieceValue(DiskSizeImportState::NotConnected, nullOpt, nullOpt));
         }),
         R"({"diskDrive":null,"diskSize":null,"state":"NotConnected"})",
         R"({"diskDrive":null,"diskSize":null,"state":"Success"})"},
        {"added to library",
         textsTestPiece<AddedToLibraryDatesGamePiece>([](auto& p) { p.setValue(textsTestAt(1), textsTestAt(2)); }),
         R"({"addedTimestamp":2,"purchaseTimestamp":1})"},
        {"added to library, purchase unknown",
         textsTestPiece<AddedToLibraryDatesGamePiece>([](auto& p) { p.setValue(nullOpt, textsTestAt(2)); }),
         R"({"addedTimestamp":2,"purchaseTimestamp":null})"},
        {"subscriptions by name", textsTestPiece<SubscriptionsGamePiece>([](auto& p) {
             // The names are given as b, a and expected as a, b because std::set sorts them. Both
             // dates are written as null, since a bare name carries none.
             p.setValue(SubscriptionNames{external_platforms_fundamentals::SubscriptionName("b"),
                                          external_platforms_fundamentals::SubscriptionName("a")});
         }),
         R"({"subscriptions":[{"endDate":null,"name":"a","startDate":null},{"endDate":null,"name":"b","startDate":null}]})"},
        {"no subscriptions", textsTestPiece<SubscriptionsGamePiece>([](auto& p) { p.setValue(SubscriptionNames{}); }),
         R"({"subscriptions":[]})"},
        {"game link",
         textsTestPiece<OriginalGameLinkGamePiece>([](auto& p) { p.setValue(games_db_data::GameId("1207658924")); }),
         R"({"target":"1207658924"})"},
        {"no game link", textsTestPiece<OriginalGameLinkGamePiece>([](auto& p) { p.setValue(nullOpt); }),
         R"({"target":null})"},
        {"features without a name for 64", textsTestPiece<AvailableFeaturesGamePiece>([](auto& p) {
             // Bits are turned into names one by one and a bit without a name is dropped silently:
             // cloudSaves, overlay and 64 give two names, and 64 alone gives an empty list. The
             // loss happens while writing, so the text read back still writes the same.
             p.setValue(AvailableFeatures::CloudSaves | AvailableFeatures::Overlay |
                        static_cast<AvailableFeatures>(64));
         }),
         R"({"availableFeatures":["cloudSaves","overlay"]})"},
        {"64 alone",
         textsTestPiece<AvailableFeaturesGamePiece>([](auto& p) { p.setValue(static_cast<AvailableFeatures>(64)); }),
         R"({"availableFeatures":[]})"},
        {"all features", textsTestPiece<AvailableFeaturesGamePiece>([](auto& p) {
             // All 32 bits set yield the 14 names known to the writer, which pins both the full
             // list and its order. The order is not alphabetical: "cloudStorageBackupDownload"
             // follows "overlay". A newly named feature has to be added here.
             p.setValue(static_cast<AvailableFeatures>(0xFFFFFFFFu));
         }),
         R"({"availableFeatures":["cloudSaves","overlay","cloudStorageBackupDownload","changeBuild","changeDlcs",)"
         R"("changeBranch","changeLanguage","showInstallationFolder","importFolder","verify","linkExecutable",)"
         R"("unlinkExecutable","showScreenshotsFolder","downloadGoodies"]})"},
        {"empty meta", textsTestPiece<MetaGamePiece>([](auto& p) {
             // Absent members are treated in two ways: score and release date are written as null,
             // while the four absent lists leave no member at all.
             p.setValue(MetaGamePieceValue(nullOpt, nullOpt, nullOpt, nullOpt, nullOpt, nullOpt));
         }),
         R"({"criticsScore":null,"releaseDate":null})"},
        {"meta", textsTestPiece<MetaGamePiece>([](auto& p) {
             // An empty list differs from an absent one: the empty third argument is written as
             // "themes":[], while the absent fifth leaves no trace. The score 85.5 has an exact
             // binary form, so its text is short.
             p.setValue(MetaGamePieceValue(85.5f, std::vector<std::string>{"rpg"}, std::vector<std::string>{},
                                           std::vector<std::string>{"Studio"}, nullOpt, textsTestAt(1400000000)));
         }),
         R"({"criticsScore":85.5,"developers":["Studio"],"genres":["rpg"],"releaseDate":1400000000,"themes":[]})"},
        {"images of expected types only", textsTestPiece<ImagesGamePiece>([](auto& p) {
             // "logo" is stored like the others but missing from the expected text, so the writer
             // filters by type. An image of an expected type without an address, here
             // "squareIcon", is still written, as null.
             p.value()->updateImage("logo", std::string("l.png"));
             p.value()->updateImage("background", std::string("b.png"));
             p.value()->updateImage("squareIcon", nullOpt);
         }),
         R"({"background":"b.png","squareIcon":null})"},
        {"no images", textsTestPiece<ImagesGamePiece>([](auto&) {}), R"({})"},
    };
    return rows;
}

TEST(GamePieceTexts, EachValueWritesItsOneText)
{
    for (const auto& row : textsTestRows()) {
        SCOPED_TRACE(row.name);
        const auto piece = row.filled();
        // Stops the test before the null pointer would be dereferenced in the next line.
        ASSERT_NE(piece->value(), nullptr);
        EXPECT_EQ(piece->value()->serialized(), row.text);
    }
}

// What the client writes it reads back: a fresh piece of the same kind takes the text without
// an error and, written again, gives the same text (the disk size reads as imported).
TEST(GamePieceTexts, EveryWrittenTextReadsBack)
{
    for (const auto& row : textsTestRows()) {
        SCOPED_TRACE(row.name);
        const auto written = row.filled();
        // Taken from the piece and not from row.text, so a wrong expectation in the table fails
        // the writing test without disturbing the round trip.
        const std::string text = written->value()->serialized();
        auto fresh = row.filled();
        // The reading replaces whatever the fresh piece held.
        ASSERT_NO_THROW(DeserializationVisitor(text).process(*fresh));
        EXPECT_EQ(fresh->value()->serialized(), row.textAfterReading.empty() ? text : row.textAfterReading);
    }
}

// Two levels of absence are kept apart: after reading a null member the piece holds a value
// object, and the optional inside that object is empty.
TEST(GamePieceTexts, NullMembersTheWriterGivesReadAsAbsent)
{
    const GameReleaseKey key("qov_1");
    MyTagsGamePiece tags(key, 5);
    DeserializationVisitor(R"({"tags":null})").process(tags);
    ASSERT_NE(tags.value(), nullptr);
    EXPECT_FALSE(tags.value()->tags().hasValue());

    MyIsHiddenGamePiece hidden(key, 5);
    DeserializationVisitor(R"({"isHidden":null})").process(hidden);
    ASSERT_NE(hidden.value(), nullptr);
    EXPECT_FALSE(hidden.value()->myIsHidden().hasValue());
    // hasValue() of the piece is true although the flag itself is absent: a null that was read
    // counts as an answer, not as a piece still waiting for one.
    EXPECT_TRUE(hidden.hasValue());

    OriginalGameLinkGamePiece link(key);
    DeserializationVisitor(R"({"target":null})").process(link);
    ASSERT_NE(link.value(), nullptr);
    EXPECT_FALSE(link.value()->target().hasValue());

    ImagesGamePiece images(key, 5);
    DeserializationVisitor(R"({"background":null,"squareIcon":"s","verticalCover":null})").process(images);
    // A null address leaves the image known by type but without an address, so hasImage() is true
    // while the stored optional is empty. Code that needs an address has to check both.
    EXPECT_TRUE(images.value()->hasImage("background"));
    EXPECT_FALSE(images.value()->images().at("background").hasValue());
    EXPECT_EQ(images.value()->images().at("squareIcon"), Optional<std::string>("s"));
    EXPECT_TRUE(images.hasValue());
}

// The meta and title texts are written directly, not through a JSON object: for texts and numbers
// that are hard to write (quotes, back and forward slashes, control bytes, raw UTF-8, floats that
// have no short decimal form, the float's limits) they are byte for byte what the JSON object
// writes, so a cached copy written either way compares equal.
TEST(GamePieceTexts, MetaAndTitleTextsAreWhatTheJsonObjectWrites)
{
    // The text with the zero byte needs its length of 8 given, as the constructor from a plain
    // literal would stop after "nul". The bytes \xff\xfe can never occur in valid UTF-8 and show
    // that both writers treat broken input alike.
    const std::vector<std::string> hardTexts = {"",
                                                "plain",
                                                "say \"hi\"",
                                                "back\\slash",
                                                "a/b",
                                                "tab\tnew\nline\r",
                                                std::string("nul\0byte", 8),
                                                "\x01\x1f\x7f",
                                                "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xae",
                                                "\xff\xfe not UTF-8",
                                                "</script>"};
    // Chosen for where two number writers tend to differ: -0.0f compares equal to 0.0f but has a
    // sign to print, 0.1f and 1/3 are not exact, and 123456789.0f is really stored as 123456792.
    const std::vector<Optional<float>> scores = {nullOpt,
                                                 0.0f,
                                                 -0.0f,
                                                 0.1f,
                                                 85.5f,
                                                 -3.25f,
                                                 1.0f / 3.0f,
                                                 100.0f,
                                                 1e-7f,
                                                 123456789.0f,
                                                 std::numeric_limits<float>::max(),
                                                 std::numeric_limits<float>::denorm_min()};
    for (const auto& score : scores) {
        // The index also decides which members are absent, so the 11 texts cover different shapes
        // for each score. Index 0 has no date, two entries in the second argument and an empty
        // fourth; index 1 has a date but neither the second nor the fourth argument.
        for (std::size_t index = 0; index < hardTexts.size(); ++index) {
            const std::vector<std::string> one = {hardTexts[index]};
            // Each text is paired with its successor to exercise the separator between entries;
            // the modulo wraps, so the last text is paired with the first, the empty one.
            const std::vector<std::string> two = {hardTexts[index], hardTexts[(index + 1) % hardTexts.size()]};
            const Optional<std::vector<std::string>> none;
            const Optional<EpochTimePoint> date =
                index % 3 == 0 ? Optional<EpochTimePoint>() : Optional<EpochTimePoint>(textsTestAt(-86400 + index));
            const MetaGamePieceValue meta(score, index % 2 == 0 ? Optional(two) : none, Optional(one),
                                          index % 4 == 1 ? none : Optional(std::vector<std::string>{}), Optional(two),
                                          date);
            // The reference text: the same members are set on a json::Object, with score and date
            // set even when absent so that they come out as null.
            json::Object object;
            object.set("criticsScore", score);
            // The lists are read through the getters of the value and not taken from the local
            // variables, so a getter that returned the wrong list would put it under the wrong
            // name and break the comparison.
            for (const auto& [name, list] :
                 {std::pair{"developers", meta.developers()}, std::pair{"genres", meta.genres()},
                  std::pair{"publishers", meta.publishers()}, std::pair{"themes", meta.themes()}}) {
                // Skips absent lists but keeps empty ones, matching the writer: no member for the
                // former, [] for the latter.
                if (list.hasValue()) {
                    object.set(std::string(name), *list);
                }
            }
            object.set("releaseDate", date.hasValue() ? Optional<std::int64_t>(
                                                            static_cast<std::int64_t>(date->time_since_epoch().count()))
                                                      : Optional<std::int64_t>());
            SCOPED_TRACE(object.stringify());
            EXPECT_EQ(meta.serialized(), object.stringify());

            // Indexes 4 and 9 test the absent title, the others their text.
            const TitleGamePieceValue title(index % 5 == 4 ? Optional<std::string>() : Optional(hardTexts[index]));
            EXPECT_EQ(title.serialized(), json::Object().set("title", title.title()).stringify());
        }
    }
}

TEST(GamePieceTexts, AnImportStateOutsideTheTableCannotBeWritten)
{
    // Building the value with a number outside the enum succeeds; the error is expected only once
    // the state has to be turned into its name.
    const DiskSizeGamePieceValue value(static_cast<DiskSizeImportState>(5), nullOpt, nullOpt);
    // Caught by hand instead of with a throw macro because the message matters too: it has to name
    // the type and the offending number, here 5.
    try {
        (void)value.serialized();
        // Reached when nothing was thrown; FAIL() records the failure and returns from the test.
        FAIL() << "an unknown import state was written";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type DiskSizeImportState(5) to its weak "
                     "type mapping.");
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
