/*
 * Pins down how product ids, game release keys and product types turn into text and back, how they
 * are ordered and hashed, and which messages their failures carry. A ProductId is kept as text and
 * becomes a release key on the "qov" platform, and a key of that platform converts back to the
 * bare id. Other keys are parsed from "platform_id" text. Failures are compared through the
 * message of the traced error, and the hashing test also captures the log to see the warning.
 */
#include "fundamentals/ProductId.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductType.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace tolvan::fundamentals {
namespace {

using namespace literals;

// The message of the traced error that `make` throws.
template <typename Make>
std::string tracedMessage(const Make& make)
{
    // Other exception types are not caught here and so fail the calling test.
    try {
        make();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    // Stands for success, so that callers can compare outcomes as plain text.
    return "no error";
}

TEST(ProductIdTest, ConstructionKeepsTheText)
{
    EXPECT_EQ(ProductId(305).str(), "305");
    // The largest 64-bit value, which would not fit a signed type.
    EXPECT_EQ(ProductId(std::uint64_t{18446744073709551615u}).str(), "18446744073709551615");
    EXPECT_EQ(ProductId("0042").str(), "0042");
    // The parentheses are required: without them "1207658924_prodId.str" is read as one number
    // token and does not compile.
    EXPECT_EQ((1207658924_prodId).str(), "1207658924");
    EXPECT_EQ(("abc"_prodId).str(), "abc");
    EXPECT_STREQ(ProductId("77").c_str(), "77");
    EXPECT_TRUE(ProductId().empty());
    EXPECT_EQ(ProductId(), ProductId::Empty);

    ProductId id("1");
    id = std::string("2");
    EXPECT_EQ(id, ProductId("2"));
}

// As with strtoull in base 10, leading blanks are skipped and reading stops at the first character
// that is no digit, so "12ab" gives 12. Leading zeros do not mean octal: "0042" gives 42.
TEST(ProductIdTest, AsNumberFollowsStrtoull)
{
    EXPECT_EQ(ProductId("0042").asNumber(), 42u);
    EXPECT_EQ(ProductId(" 7").asNumber(), 7u);
    EXPECT_EQ(ProductId("12ab").asNumber(), 12u);
    // These have no digits, no text, and a value above the 64-bit maximum. ADD_FAILURE does not
    // leave the loop, so the remaining texts are still tried.
    for (const std::string text : {"abc", "", "99999999999999999999"}) {
        try {
            (void)ProductId(text).asNumber();
            ADD_FAILURE() << text;
        } catch (const std::logic_error& error) {
            // rfind with position 0 tests for a prefix, which leaves the reason after the colon
            // open.
            EXPECT_EQ(std::string(error.what()).rfind("Failed to convert '" + text + "' to a number: ", 0), 0u)
                << error.what();
        }
    }
}

TEST(ProductIdTest, OrderIsByTextNotByNumber)
{
    const std::set<ProductId> ids{ProductId(9), ProductId(10), ProductId(100)};
    // "100" sorts before "9" because '1' is less than '9'. The key vector below keeps this order.
    EXPECT_EQ(fmt::format("{}", ids), R"({"10", "100", "9"})");
    const auto keys = toGameReleaseKeyVector(ids);
    EXPECT_EQ(fmt::format("{}", fmt::join(keys, " ")), "qov_10 qov_100 qov_9");
    // An empty id becomes the default key, not a "qov_" key without an id.
    EXPECT_EQ(toGameReleaseKeyVector({ProductId()}), (std::vector<GameReleaseKey>{GameReleaseKey()}));
}

TEST(ProductIdTest, HashingFallsBackToTextWithAWarning)
{
    // The capture must exist before the first hash, so that the silence of the numeric case is
    // checked as well.
    service_library::LogCapture capture;
    EXPECT_EQ(std::hash<ProductId>{}(ProductId("42")), std::hash<std::uint64_t>{}(42));
    EXPECT_TRUE(capture.records().empty());

    EXPECT_EQ(std::hash<ProductId>{}(ProductId("abc")), std::hash<std::string>{}("abc"));
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("Failed to hash numeric product ID, hashing as a string instead. Failed to "
                                      "convert 'abc' to a number: "),
              std::string::npos);

    // Both texts read as the number 42 and so share a hash, but equality compares the text, so the
    // set keeps two entries.
    const std::unordered_set<ProductId> ids{ProductId("42"), ProductId("042")};
    EXPECT_EQ(ids.size(), 2u);
}

TEST(ProductIdTest, TextForms)
{
    std::ostringstream stream;
    stream << ProductId("42");
    EXPECT_EQ(stream.str(), "42");
    EXPECT_EQ(fmt::format("[{:>6}]", ProductId("42")), "[    42]");
    EXPECT_EQ(fmt::format("[{:*<4}]", ProductId("1")), "[1***]");
    // Inside a container the ids are printed quoted. The empty element format in "{::}" turns the
    // quotes off.
    EXPECT_EQ(fmt::format("{}", std::vector<ProductId>{ProductId(1), ProductId(2)}), R"(["1", "2"])");
    EXPECT_EQ(fmt::format("{::}", std::vector<ProductId>{ProductId(1), ProductId(2)}), "[1, 2]");
    EXPECT_EQ(string_algorithms::toString(ProductId("42")), "42");
}

TEST(ProductIdTest, ConversionFromReleaseKeys)
{
    EXPECT_EQ(ProductId(GameReleaseKey("qov_7")), ProductId("7"));
    EXPECT_EQ(tracedMessage([] { return ProductId(GameReleaseKey("epic_7")); }),
              "Trying to convert non-QOV GRK 'epic_7' to product ID");
    // The try form answers with an empty result where the constructor above throws. The default
    // key gives the same, as its platform is "unknown".
    EXPECT_FALSE(tryToProductId(GameReleaseKey("epic_7")));
    ASSERT_TRUE(tryToProductId(GameReleaseKey("qov_7")));
    EXPECT_EQ(*tryToProductId(GameReleaseKey("qov_7")), ProductId("7"));
    EXPECT_FALSE(tryToProductId(GameReleaseKey()));
}

TEST(GameReleaseKeyTest, DefaultAndStoreKeys)
{
    const GameReleaseKey defaultKey;
    EXPECT_EQ(defaultKey.platform(), known_platform::Unknown);
    EXPECT_EQ(defaultKey.platformProductId(), "");
    EXPECT_EQ(defaultKey.str(), "unknown_");
    EXPECT_EQ(GameReleaseKey(ProductId()), defaultKey);

    const GameReleaseKey store(ProductId("5"));
    EXPECT_EQ(store.platform(), known_platform::Qov);
    EXPECT_EQ(store.platformProductId(), "5");
    // An id taken from a ProductId keeps its blanks, unlike one given with a platform or parsed
    // from text.
    EXPECT_EQ(GameReleaseKey(ProductId(" x ")).platformProductId(), " x ");
}

// The emptiness check works on the trimmed id, so an id of blanks alone is refused.
TEST(GameReleaseKeyTest, PlatformAndIdConstructorTrimsTheId)
{
    EXPECT_EQ(GameReleaseKey("steam"_platform, "\t76 ").platformProductId(), "76");
    EXPECT_EQ(tracedMessage([] { return GameReleaseKey("steam"_platform, "  "); }),
              "The game release key cannot have an empty platform product ID on the platform 'steam'.");
}

TEST(GameReleaseKeyTest, ParsingTakesTheFirstSeparator)
{
    struct Row {
        std::string text;
        std::string platform;
        std::string id;
    };
    // The first underscore ends the platform, so "steam_a_b" has the id "a_b". Trimming applies to
    // the id alone: the platform keeps its leading blank and its letter case. A control byte that
    // is not white space also stops the trim, so the blank in "\x01 7" stays.
    const std::vector<Row> rows{
        {"steam_123", "steam", "123"},
        {"steam_ 76 ", "steam", "76"},
        {" steam_1", " steam", "1"},
        {"Steam_1", "Steam", "1"},
        {"steam_a_b", "steam", "a_b"},
        {"qov_ 123 ", "qov", "123"},
        {"eaApp_x", "eaApp", "x"},
        {"unknown_9", "unknown", "9"},
        // Only white space is trimmed, of the control characters too; bytes past ASCII stay.
        {"steam_\t7\n", "steam", "7"},
        {"steam_\v7\f\r", "steam", "7"},
        {"steam_7\x01", "steam", "7\x01"},
        {"steam_\x01 7", "steam", "\x01 7"},
        {"steam_\xc3\xa9", "steam", "\xc3\xa9"},
    };
    for (const auto& row : rows) {
        const GameReleaseKey key(row.text);
        EXPECT_EQ(key.platform().str(), row.platform) << row.text;
        EXPECT_EQ(key.platformProductId(), row.id) << row.text;
    }
    EXPECT_NE(GameReleaseKey("Steam_1"), GameReleaseKey("steam_1"));
}

// A key parsed from a part of a longer text is the key of that part alone, and fails as it does.
TEST(GameReleaseKeyTest, ParsingAPartOfATextAnswersAsItsOwnString)
{
    // Covers texts that parse and texts that fail, and an id of 100 digits, far too long for a
    // 64-bit number.
    for (const std::string& text :
         std::vector<std::string>{"steam_123", "steam_ 76 ", " steam_1", "steam_a_b", "eaApp_x", "unknown_9", "steam",
                                  "", "_123", "steam_", "steam_   ", "gw2_" + std::string(100, '9')}) {
        SCOPED_TRACE(text);
        // The text is followed by another underscore, a letter and a blank, so reading past the
        // end of the part would change the id or the message. The part is a view into this string,
        // which must outlive it.
        const std::string longer = "x_" + text + "_y z";
        const std::string_view part = std::string_view(longer).substr(2, text.size());
        const std::string own = tracedMessage([&text] { return GameReleaseKey(text); });
        EXPECT_EQ(tracedMessage([part] { return GameReleaseKey::fromText(part); }), own);
        // The outcomes were compared as text above, so failing texts are done. Keys can be
        // compared only where parsing succeeds.
        if (own == "no error") {
            EXPECT_EQ(GameReleaseKey::fromText(part), GameReleaseKey(text));
        }
    }
}

TEST(GameReleaseKeyTest, ParsingErrors)
{
    // The rows follow the possible failures: no separator, an empty platform, an empty id. The
    // message quotes the text as given, so the blanks of "steam_   " show although the id is
    // trimmed.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"steam", "The game release key 'steam' is malformed. Expected 'platform_id'."},
        {"", "The game release key '' is malformed. Expected 'platform_id'."},
        {"_123", "The game release key '_123' has an unknown platform."},
        {"steam_", "The game release key 'steam_' cannot have an empty platform product ID."},
        {"steam_   ", "The game release key 'steam_   ' cannot have an empty platform product ID."},
    };
    for (const auto& [text, message] : rows) {
        // The init-capture gives the lambda a plain reference, since capturing a structured
        // binding directly is not portable before C++20.
        EXPECT_EQ(tracedMessage([&text = text] { return GameReleaseKey(text); }), message) << text;
    }
    try {
        GameReleaseKey("_1");
        ADD_FAILURE();
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.rootTypes().size(), 1u);
        // The cause does not appear in message(), but it must still be found in what().
        EXPECT_NE(std::string(error.what()).find("Supported platform value cannot be empty"), std::string::npos);
    }
}

// Text made of digits alone is taken as a "qov" id, and other text must be a full release key.
TEST(GameReleaseKeyTest, ToGameReleaseKeyAcceptsBareStoreNumbers)
{
    EXPECT_EQ(toGameReleaseKey("123"), GameReleaseKey("qov_123"));
    EXPECT_EQ(toGameReleaseKey("steam_123"), GameReleaseKey("steam"_platform, "123"));
    EXPECT_EQ(toGameReleaseKey("qov_ 123 "), GameReleaseKey("qov_123"));
    // Leading zeros are part of the id, so "00123" and "123" are different keys, and '0' before
    // '1' puts the padded one first.
    const GameReleaseKey padded = toGameReleaseKey("00123");
    EXPECT_EQ(padded.platformProductId(), "00123");
    EXPECT_NE(padded, toGameReleaseKey("123"));
    EXPECT_LT(padded, toGameReleaseKey("123"));

    // Both readings fail for these texts, and one message covers them. Here " 123" is no number,
    // although asNumber() would skip the blank.
    for (const std::string text : {"12a", " 123", "", "steam_"}) {
        EXPECT_EQ(tracedMessage([&text] { return toGameReleaseKey(text); }),
                  "The given key, '" + text + "', is neither a GRK nor QOV product ID.");
        EXPECT_FALSE(tryToGameReleaseKey(text)) << text;
    }
    ASSERT_TRUE(tryToGameReleaseKey("7"));
    EXPECT_EQ(*tryToGameReleaseKey("7"), GameReleaseKey("qov_7"));
}

TEST(GameReleaseKeyTest, LiteralParsesButRefusesBareNumbers)
{
    EXPECT_EQ("qov_7"_grk, GameReleaseKey(ProductId("7")));
    // The literal goes straight to key parsing, without the step that turns bare digits into a
    // "qov" key.
    EXPECT_EQ(tracedMessage([] { return "7"_grk; }), "The game release key '7' is malformed. Expected 'platform_id'.");
}

TEST(GameReleaseKeyTest, OrderAndHashUseTheText)
{
    EXPECT_LT("qov_10"_grk, "qov_9"_grk);
    EXPECT_LT("epic_9"_grk, "qov_1"_grk);
    // A key must not be less than itself, which std::set relies on to detect duplicates.
    EXPECT_FALSE("qov_1"_grk < "qov_1"_grk);
    EXPECT_EQ(std::hash<GameReleaseKey>{}("steam_1"_grk), std::hash<std::string>{}("steam_1"));

    std::unordered_set<GameReleaseKey> keys{"steam_1"_grk, "steam_1"_grk, "epic_1"_grk};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(GameReleaseKeyTest, TextForms)
{
    std::ostringstream stream;
    stream << "steam_1"_grk;
    EXPECT_EQ(stream.str(), "steam_1");
    EXPECT_EQ(fmt::format("{}", "steam_1"_grk), "steam_1");
    EXPECT_EQ(string_algorithms::toString("steam_1"_grk), "steam_1");
    // Keys in a container are printed without quotes, unlike product ids.
    EXPECT_EQ(fmt::format("{}", std::set<GameReleaseKey>{"steam_1"_grk, "epic_2"_grk}), "{epic_2, steam_1}");
    // fmt::runtime moves the check of the format text to run time, where the refused width can be
    // caught as an exception.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:>10}"), "steam_1"_grk), fmt::format_error);

    GameReleaseKey key("steam_1");
    // The platform is read from an expiring key, so the result is stored as a value of its own.
    const SupportedPlatform platform = std::move(key).platform();
    EXPECT_EQ(platform.str(), "steam");
    EXPECT_EQ(GameReleaseKey("epic_9").platformProductId(), "9");
}

TEST(ProductTypeTest, TextForms)
{
    // Matching is exact in letter case, and unmatched text gives Unknown instead of an error.
    const std::vector<std::pair<std::string, ProductType>> rows{
        {"game", ProductType::Game},    {"dlc", ProductType::Dlc},  {"pack", ProductType::Pack},
        {"Game", ProductType::Unknown}, {"", ProductType::Unknown}, {"unknown", ProductType::Unknown},
    };
    for (const auto& [text, type] : rows) {
        EXPECT_EQ(toProductType(text), type) << text;
    }
    EXPECT_EQ(fmt::format("{} {} {} {}", ProductType::Game, ProductType::Dlc, ProductType::Pack, ProductType::Unknown),
              "game dlc pack unknown");
    EXPECT_EQ(fmt::format("{}", toProductType("Game")), "unknown");
    EXPECT_EQ(string_algorithms::toString(ProductType::Dlc), "dlc");
    try {
        (void)fmt::format("{}", static_cast<ProductType>(4));
        // The cast makes a value without a name. Formatting it must throw, not print "unknown".
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type ProductType(4) to its weak type mapping.");
    }
}

}  // namespace
}  // namespace tolvan::fundamentals
