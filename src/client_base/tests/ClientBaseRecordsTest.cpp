/*
 * Covers three small value types: the id of a goody that belongs to a product, a product video,
 * and the event that tells which games changed and why. The tests look at what the constructors do
 * with their input, at ordering and equality, and at the printed text. Formatting through fmt and
 * through a stream is checked for the first two types, and for the id both must give the same
 * text.
 */
#include "client_base/ExtrasId.h"
#include "client_base/GameDataChangedEvent.h"
#include "client_base/ProductVideo.h"
#include "error_handling/TracedError.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using tolvan::client_base::ExtrasId;
using tolvan::client_base::GameDataChangedEvent;
using tolvan::client_base::GameDataChangedReason;
using tolvan::client_base::ProductVideo;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::nullOpt;
using tolvan::fundamentals::Optional;
using tolvan::fundamentals::ProductId;

TEST(ExtrasId, TrimsTheGoodyIdAndFormats)
{
    const ExtrasId id(ProductId("1207"), "  manual_en \t");
    EXPECT_EQ(id.goodyId(), "manual_en");
    EXPECT_EQ(id.productId(), ProductId("1207"));
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(fmt::format("{}", id), "manual_en (1207)");
    std::ostringstream stream;
    stream << id;
    EXPECT_EQ(stream.str(), "manual_en (1207)");
    // The constructor refuses empty parts, so the tests get an empty id from this constant
    // instead.
    EXPECT_TRUE(ExtrasId::Empty.empty());
    EXPECT_TRUE(ExtrasId::Empty.productId().empty());
}

// The product is checked before the goody, so when both are empty the message names the product.
// The goody is trimmed before its check: three blanks count as empty.
TEST(ExtrasId, EmptyPartsAreRefusedProductFirst)
{
    // Turns the outcome into a string, so that a missing exception shows up as a plain mismatch
    // with "no error".
    const auto messageOf = [](const ProductId& product, const std::string& goody) {
        try {
            ExtrasId id(product, goody);
        } catch (const tolvan::error_handling::TracedError& error) {
            return error.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(messageOf(ProductId(), "wallpaper"),
              "The associated product ID for the goody 'wallpaper' cannot be empty.");
    EXPECT_EQ(messageOf(ProductId("42"), "   "), "The goody ID for the product '42' cannot be empty.");
    EXPECT_EQ(messageOf(ProductId(), ""), "The associated product ID for the goody '' cannot be empty.");
}

TEST(ExtrasId, OrdersByProductTextThenGoody)
{
    // Product ids compare as text, not as numbers: "10" comes before "9" because '1' sorts before
    // '9'. The goody decides only between equal products.
    EXPECT_LT(ExtrasId(ProductId("10"), "b"), ExtrasId(ProductId("9"), "a"));
    EXPECT_LT(ExtrasId(ProductId("9"), "a"), ExtrasId(ProductId("9"), "b"));
    EXPECT_FALSE(ExtrasId(ProductId("9"), "b") < ExtrasId(ProductId("9"), "b"));
    EXPECT_EQ(ExtrasId(ProductId("9"), "b"), ExtrasId(ProductId("9"), " b"));
    EXPECT_NE(ExtrasId(ProductId("9"), "b"), ExtrasId(ProductId("19"), "b"));
    const std::set<ExtrasId> ids{ExtrasId(ProductId("9"), "a"), ExtrasId(ProductId("10"), "z"),
                                 ExtrasId(ProductId("10"), "a")};
    // The sorted order is 10/a, 10/z, 9/a, whatever the order of insertion.
    EXPECT_EQ(fmt::format("{}", *ids.begin()), "a (10)");
}

TEST(ProductVideo, FormatsAbsentPartsAsNull)
{
    const ProductVideo bare{"youtube", "abc123", nullOpt, nullOpt};
    // The quotes belong to the format and stay around the placeholder of an absent title, while
    // the thumbnail id has none.
    EXPECT_EQ(fmt::format("{}", bare), "'<NULL>' - abc123@youtube, thumbnailId: <NULL>");
    // The thumbnail id comes before the title in the initialiser, but the title is printed first.
    const ProductVideo full{"youtube", "abc123", Optional<std::string>("t1"), Optional<std::string>("Trailer")};
    std::ostringstream stream;
    stream << full;
    EXPECT_EQ(stream.str(), "'Trailer' - abc123@youtube, thumbnailId: t1");
    EXPECT_EQ(full, full);
    EXPECT_FALSE(full == bare);
    ProductVideo copy = bare;
    copy = full;
    EXPECT_EQ(copy, full);
}

TEST(GameDataChangedEvent, OneKeyAndReasonOrSets)
{
    // A single key and reason are wrapped into sets of one element, so readers of the event handle
    // one form only.
    const GameDataChangedEvent single(GameReleaseKey("qov_1"), GameDataChangedReason::GamePlay);
    EXPECT_EQ(single.gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("qov_1")});
    EXPECT_EQ(single.reasons, std::set<GameDataChangedReason>{GameDataChangedReason::GamePlay});
    const GameDataChangedEvent several({GameReleaseKey("qov_1"), GameReleaseKey("steam_2")},
                                       {GameDataChangedReason::Language, GameDataChangedReason::Achievement});
    EXPECT_EQ(several.gameReleaseKeys.size(), 2u);
    EXPECT_EQ(several.reasons.size(), 2u);
}

}  // namespace
