/*
 * Checks how fields of one library object end up in game pieces of the same release. Most cases
 * build a LibraryObject holding just the fields under test, send a fresh piece through
 * visitedByLibraryObject and look at the value and user id it comes back with. What a missing
 * field does depends on the piece: title, summary and sorting title stay unfilled, while the
 * hidden flag, tags and rating still get a value. The last two cases use the visitor directly,
 * once on a whole collection and once built from response text instead of an object.
 */
#include "user_library/internals/library/LibraryGamePiecesVisitor.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "test_support/ErrorMessageOf.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals::library {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;

const GameReleaseKey libraryVisitorKey("steam_4");
// Differs from the 0 and 5 that pieces are created with below, so a user id set by the visitor can
// be told from one left alone.
constexpr unsigned long long libraryVisitorUser = 31;

// Carries a release key and no other field, so each case sets what it needs and everything else
// counts as missing.
LibraryObject libraryVisitorObject()
{
    LibraryObject object;
    object.setGameReleaseKey(libraryVisitorKey);
    return object;
}

// Takes the piece over and hands it back after the visit, so a case can create, visit and inspect
// it in one expression. The visitor lives only for the call.
template <typename Piece>
std::unique_ptr<Piece> visitedByLibraryObject(const LibraryObject& object, std::unique_ptr<Piece> piece)
{
    LibraryGamePiecesVisitor visitor(object, libraryVisitorUser);
    // The qualified name selects the base interface's process for a single piece, as opposed to
    // the one that takes an abort signal and a collection.
    visitor.GamePieceVisitorInterface::process(*piece);
    return piece;
}

TEST(LibraryGamePiecesVisitor, SortingTitleOfTheUserWinsAndNoneLeavesThePieceUnfilled)
{
    struct Case {
        Optional<std::string> mine;
        Optional<std::string> generated;
        Optional<std::string> expectedTitle;
        bool expectedModified;
    };
    // An empty string from the user is still a title of the user: the first case expects "" marked
    // as modified, although "Zed" was generated. Only when the user has none does "Zed" come
    // through, and then it is not marked as modified.
    const std::vector<Case> cases = {
        {std::string(), std::string("Zed"), std::string(), true},
        {fundamentals::nullOpt, std::string("Zed"), std::string("Zed"), false},
        {std::string("Mine"), fundamentals::nullOpt, std::string("Mine"), true},
    };
    for (const Case& entry : cases) {
        LibraryObject object = libraryVisitorObject();
        object.setMySortingTitle(entry.mine);
        object.setGeneratedSortingTitle(entry.generated);
        const auto piece =
            visitedByLibraryObject(object, std::make_unique<SortingTitleGamePiece>(libraryVisitorKey, 5));
        EXPECT_EQ(piece->userId(), libraryVisitorUser);
        // ASSERT rather than EXPECT, because the next lines dereference the value.
        ASSERT_NE(piece->value(), nullptr);
        EXPECT_EQ(piece->value()->title(), entry.expectedTitle);
        EXPECT_EQ(piece->value()->isModifiedByUser(), entry.expectedModified);
    }

    const auto neither =
        visitedByLibraryObject(libraryVisitorObject(), std::make_unique<SortingTitleGamePiece>(libraryVisitorKey, 5));
    // The user changes from 5 to 31 even though no title was found. Title and summary pieces
    // behave differently and keep their 5 in that situation.
    EXPECT_EQ(neither->userId(), libraryVisitorUser);
    EXPECT_FALSE(neither->hasValue());
}

TEST(LibraryGamePiecesVisitor, MissingTitleAndSummaryLeaveTheirPiecesAndUsersAlone)
{
    const auto title =
        visitedByLibraryObject(libraryVisitorObject(), std::make_unique<TitleGamePiece>(libraryVisitorKey, 5));
    EXPECT_FALSE(title->hasValue());
    // Without a title in the object the visitor must not touch the piece at all, so the user it
    // was created with remains.
    EXPECT_EQ(title->userId(), 5U);
    const auto summary =
        visitedByLibraryObject(libraryVisitorObject(), std::make_unique<SummaryGamePiece>(libraryVisitorKey, 5));
    EXPECT_FALSE(summary->hasValue());
    EXPECT_EQ(summary->userId(), 5U);

    LibraryObject object = libraryVisitorObject();
    object.setTitle(std::string("Quest"));
    object.setSummary(std::string("A quest"));
    const auto filledTitle = visitedByLibraryObject(object, std::make_unique<TitleGamePiece>(libraryVisitorKey, 5));
    // The same starting user 5 is replaced once there is a title to fill in.
    EXPECT_EQ(filledTitle->userId(), libraryVisitorUser);
    ASSERT_NE(filledTitle->value(), nullptr);
    EXPECT_EQ(filledTitle->value()->title(), Optional<std::string>("Quest"));
    const auto filledSummary = visitedByLibraryObject(object, std::make_unique<SummaryGamePiece>(libraryVisitorKey, 5));
    EXPECT_EQ(filledSummary->userId(), libraryVisitorUser);
    ASSERT_TRUE(filledSummary->hasValue());
}

TEST(LibraryGamePiecesVisitor, HiddenTagsAndRatingAlwaysAnswerForTheUser)
{
    const LibraryObject empty = libraryVisitorObject();
    const auto hidden = visitedByLibraryObject(empty, std::make_unique<MyIsHiddenGamePiece>(libraryVisitorKey));
    ASSERT_NE(hidden->value(), nullptr);
    // A hidden flag missing from the object is answered as false, not as unknown.
    EXPECT_EQ(hidden->value()->myIsHidden(), Optional<bool>(false));
    EXPECT_EQ(hidden->userId(), libraryVisitorUser);
    const auto tags = visitedByLibraryObject(empty, std::make_unique<MyTagsGamePiece>(libraryVisitorKey));
    ASSERT_NE(tags->value(), nullptr);
    // Missing tags become a list that is present but empty, which is not equal to an optional
    // without a list.
    EXPECT_EQ(tags->value()->tags(), Optional<std::vector<std::string>>(std::vector<std::string>()));
    const auto rating = visitedByLibraryObject(empty, std::make_unique<MyRatingGamePiece>(libraryVisitorKey));
    ASSERT_NE(rating->value(), nullptr);
    // Here the piece has a value object, but the rating inside it is empty. That is how "not
    // rated" differs from a piece nobody has filled.
    EXPECT_FALSE(rating->value()->myRating().hasValue());
    EXPECT_EQ(rating->userId(), libraryVisitorUser);

    LibraryObject full = libraryVisitorObject();
    full.setHidden(true);
    // Deliberately not in alphabetical order: the expectation below holds only if the visitor
    // keeps the order of the tags.
    full.setTags(LibraryObject::Texts{"b", "a"});
    full.setRating(std::uint8_t{4});
    EXPECT_EQ(
        visitedByLibraryObject(full, std::make_unique<MyIsHiddenGamePiece>(libraryVisitorKey))->value()->myIsHidden(),
        Optional<bool>(true));
    EXPECT_EQ(visitedByLibraryObject(full, std::make_unique<MyTagsGamePiece>(libraryVisitorKey))->value()->tags(),
              Optional<std::vector<std::string>>(std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(visitedByLibraryObject(full, std::make_unique<MyRatingGamePiece>(libraryVisitorKey))->value()->myRating(),
              Optional<std::uint8_t>(4));
}

TEST(LibraryGamePiecesVisitor, PicturesFillOnlyTypesThePieceHasNotDefined)
{
    LibraryObject object = libraryVisitorObject();
    object.setBackground(games_db::UserLibraryImage("https://img/bg{formatter}.{ext}", "background"));
    object.setSquareIcon(games_db::UserLibraryImage("https://img/icon{formatter}.{ext}", "square_icon"));

    auto piece = std::make_unique<ImagesGamePiece>(libraryVisitorKey);
    // The background is defined before the visit, so the library's own background must not replace
    // it, while the square icon is still free to be filled.
    piece->setImagesIfNotDefinedAlready(std::map<std::string, std::string>{{"background", "file:///mine.png"}});
    const auto visited = visitedByLibraryObject(object, std::move(piece));
    ASSERT_NE(visited->value(), nullptr);
    // For the icon, {formatter} becomes "_tnv_square_icon_v2" and {ext} becomes "webp", turning
    // "icon{formatter}.{ext}" into "icon_tnv_square_icon_v2.webp". The image type "square_icon" is
    // filed under the key "squareIcon".
    const ImagesGamePieceValue::Images expected = {
        {"background", std::string("file:///mine.png")},
        {"squareIcon", std::string("https://img/icon_tnv_square_icon_v2.webp")},
    };
    EXPECT_EQ(visited->value()->images(), expected);
    EXPECT_EQ(visited->userId(), libraryVisitorUser);

    LibraryObject backgroundOnly = libraryVisitorObject();
    backgroundOnly.setBackground(games_db::UserLibraryImage("https://img/bg{formatter}.{ext}", "background"));
    const auto images = frontendImagesOfLibraryObject(backgroundOnly);
    // Pictures the object lacks get no entry, not even an empty one.
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(images.begin()->first, "background");
    EXPECT_TRUE(frontendImagesOf(fundamentals::nullOpt).empty());
}

TEST(LibraryGamePiecesVisitor, TemplatesWithOtherBracesDoNotThrowInAVisit)
{
    LibraryObject object = libraryVisitorObject();
    // Only {formatter} and {ext} are replaced. The unknown {id} and the unclosed brace at the end
    // must pass through unchanged.
    object.setVerticalCover(games_db::UserLibraryImage("https://img/{id}/{formatter}.{ext}{", "vertical_cover"));
    const auto visited = visitedByLibraryObject(object, std::make_unique<ImagesGamePiece>(libraryVisitorKey));
    ASSERT_NE(visited->value(), nullptr);
    EXPECT_EQ(visited->value()->images().at("verticalCover"),
              Optional<std::string>("https://img/{id}/_tnv_vertical_cover.webp{"));
}

TEST(LibraryGamePiecesVisitor, ProcessFillsTheKnownPiecesOfACollectionAndPassesOthersBy)
{
    LibraryObject object = libraryVisitorObject();
    object.setTitle(std::string("Quest"));
    GamePiecesCollection collection;
    collection.add(std::make_unique<TitleGamePiece>(libraryVisitorKey, 0));
    // A piece this visitor has no data for. It has to stay in the collection, unfilled, without
    // stopping the visit.
    collection.add(std::make_unique<LocalStateGamePiece>(libraryVisitorKey));
    LibraryGamePiecesVisitor visitor(object, libraryVisitorUser);
    visitor.process(fundamentals::AbortSignal::nonAbortable_, collection);
    // Counting both kinds also shows that neither piece was dropped from the collection.
    int filled = 0;
    int unfilled = 0;
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                            [&](std::unique_ptr<GamePiece>& piece) { (piece->hasValue() ? filled : unfilled) += 1; });
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(unfilled, 1);
}

TEST(LibraryGamePiecesVisitor, ResponseTextsThatAreNoObjectFail)
{
    // The first text is valid JSON but an array, the second is not JSON and the third is empty.
    // The constructor reports all of them with the same message.
    for (const std::string text : {"[]", "x", ""}) {
        EXPECT_EQ(test_support::errorMessageOf(
                      [&] { const LibraryGamePiecesVisitor visitor(libraryVisitorKey, text, libraryVisitorUser); }),
                  "Failed to deserialize response data from Library backend.")
            << text;
    }
    // The text names no release, so the key has to be passed beside it.
    LibraryGamePiecesVisitor visitor(libraryVisitorKey, R"({"title": "Quest"})", libraryVisitorUser);
    TitleGamePiece piece(libraryVisitorKey, 0);
    visitor.GamePieceVisitorInterface::process(piece);
    ASSERT_NE(piece.value(), nullptr);
    EXPECT_EQ(piece.value()->title(), Optional<std::string>("Quest"));
}

}  // namespace
}  // namespace tolvan::user_library::internals::library
