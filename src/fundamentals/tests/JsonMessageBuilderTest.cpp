/*
 * Compares the exact text that JsonMessageBuilder writes for command and problem-report envelopes,
 * nested values, nulls, escapes and numbers that JSON cannot express. The tests fill an object by
 * chained add calls, either on root() or on the arguments object that makeCommand and
 * makeProblemReport return, and then call toString() on the builder. Since whole strings are
 * compared, they also fix the layout: properties sorted by name, no blanks between them, and
 * blanks inside array brackets.
 */
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/internals/Utf8Repair.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::JsonMessageBuilder;
using tolvan::fundamentals::nullOpt;
using tolvan::fundamentals::Optional;
using JsonObject = JsonMessageBuilder::JsonObject;

TEST(JsonMessageBuilder, EnvelopeWritesArgumentsBeforeCommand)
{
    JsonMessageBuilder builder;
    builder.makeCommand("SetInternetConnectivityState").addBoolProperty("State", true);
    EXPECT_EQ(builder.toString(), R"({"Arguments":{"State":true},"Command":"SetInternetConnectivityState"})");

    JsonMessageBuilder empty;
    empty.makeCommand("Ping");
    EXPECT_EQ(empty.toString(), R"({"Arguments":{},"Command":"Ping"})");

    JsonMessageBuilder literal;
    EXPECT_EQ(literal.makeCommand("Ping", "").toString(), R"({"Arguments":{},"Command":"Ping"})");
    JsonMessageBuilder ready;
    // The second argument is ready JSON text and is placed as an object, not quoted as a string.
    // This form's result prints the whole envelope, while the one-argument form returns the
    // arguments object to be filled.
    EXPECT_EQ(ready.makeCommand("Show", R"({"id":1})").toString(), R"({"Arguments":{"id":1},"Command":"Show"})");

    JsonMessageBuilder report;
    report.makeProblemReport("Crash").addStringProperty("where", "here");
    EXPECT_EQ(report.toString(), R"({"Arguments":{"where":"here"},"ProblemReport":"Crash"})");
}

TEST(JsonMessageBuilder, ValuesOfEveryKindInNameOrder)
{
    JsonMessageBuilder builder;
    // Each of these calls returns the object it was called on, so the chain keeps adding to the
    // root. In the last value the backslash and the r are two characters, so only the backslash is
    // doubled; no carriage return is involved.
    builder.root()
        .addNumericSignedProperty("a", -3)
        .addStringArrayProperty("b", {"x", "y"})
        .addNull("c")
        .addFloatProperty("d", 0.5f)
        .addStringProperty("e", "p\"q\\r");
    EXPECT_EQ(builder.toString(), R"({"a":-3,"b":[ "x", "y" ],"c":null,"d":0.5,"e":"p\"q\\r"})");
}

TEST(JsonMessageBuilder, NestedObjectsArraysAndExtremeIntegers)
{
    JsonMessageBuilder builder;
    auto& arguments = builder.makeCommand("Games");
    auto& game = arguments.addObject("game");
    // addObject returns the new child and not its parent, so "deep" lands inside "inner". Anything
    // added later in this chain would go there too. The two limits need all 64 bits, so passing
    // them through a double would change their digits.
    game.addNumericUnsignedProperty("max", std::numeric_limits<unsigned long long>::max())
        .addNumericSignedProperty("min", std::numeric_limits<long long>::min())
        .addObject("inner")
        .addBoolProperty("deep", false);
    auto element = std::make_shared<JsonObject>();
    element->addWStringProperty("w", L"say \"hi\"");
    // Elements are shared pointers to values, which lets one array mix a string, an object and an
    // empty array.
    arguments.addArrayProperty("list", {std::make_shared<JsonMessageBuilder::JsonString>("s"), element,
                                        std::make_shared<JsonMessageBuilder::JsonArray>()});
    arguments.addStringArrayProperty("none", {});
    EXPECT_EQ(builder.toString(),
              R"({"Arguments":{"game":{"inner":{"deep":false},"max":18446744073709551615,)"
              R"("min":-9223372036854775808},"list":[ "s", {"w":"say \"hi\""}, [  ] ],"none":[  ]},)"
              R"("Command":"Games"})");
}

TEST(JsonMessageBuilder, SharedValuesAppearInSeveralMessages)
{
    auto shared = std::make_shared<JsonObject>();
    shared->addStringProperty("k", "v");
    JsonMessageBuilder first;
    JsonMessageBuilder second;
    first.root().addProperty("x", shared);
    // The same pointer stands twice in one array and also in the other message; the value is
    // written out in full at each place.
    second.root().addArrayProperty("y", {shared, shared});
    EXPECT_EQ(first.toString(), R"({"x":{"k":"v"}})");
    EXPECT_EQ(second.toString(), R"({"y":[ {"k":"v"}, {"k":"v"} ]})");
}

TEST(JsonMessageBuilder, ReplacingKeepsOnlyTheLastValue)
{
    JsonMessageBuilder builder;
    // "zeta" is set twice and keeps only "3". It was also added before "alpha", so the output
    // shows that names, not insertion order, decide the sequence.
    builder.root().addStringProperty("zeta", "1").addStringProperty("alpha", "2").addStringProperty("zeta", "3");
    EXPECT_EQ(builder.toString(), R"({"alpha":"2","zeta":"3"})");
    // The replacement may be of another kind: the string "2" gives way to an empty object.
    builder.root().addObject("alpha");
    EXPECT_EQ(builder.toString(), R"({"alpha":{},"zeta":"3"})");
    // Despite its name, this asks whether a property exists, whatever its kind: the value of
    // "zeta" is a string.
    EXPECT_TRUE(builder.root().containsObject("zeta"));
    EXPECT_FALSE(builder.root().containsObject("absent"));
    EXPECT_EQ(builder.root().get("absent"), nullptr);
    EXPECT_EQ(builder.root().get("zeta")->toString(), R"("3")");
    // The message is compared again to show that looking up "absent" did not add it.
    EXPECT_EQ(builder.toString(), R"({"alpha":{},"zeta":"3"})");
}

TEST(JsonMessageBuilder, NullableValues)
{
    JsonMessageBuilder builder;
    // An empty Optional still writes its property, as null, instead of leaving it out. A present 0
    // must stay 0 ("h") and not be taken for empty, and a null pointer ("k") is written as null
    // too.
    builder.root()
        .addNullableStringProperty("a", nullOpt)
        .addNullableStringProperty("b", Optional<std::string>("t"))
        .addNullableBoolProperty("c", nullOpt)
        .addNullableBoolProperty("d", Optional<bool>(true))
        .addNullableFloatProperty("e", nullOpt)
        .addNullableFloatProperty("f", Optional<float>(1.25f))
        .addNullableNumericSignedProperty("g", nullOpt)
        .addNullableNumericSignedProperty("h", Optional<long long>(0))
        .addNullableGameReleaseKeyProperty("i", nullOpt)
        .addNullableGameReleaseKeyProperty("j", Optional<GameReleaseKey>(GameReleaseKey("steam_42")))
        .addProperty("k", nullptr);
    EXPECT_EQ(builder.toString(), R"({"a":null,"b":"t","c":null,"d":true,"e":null,"f":1.25,"g":null,"h":0,)"
                                  R"("i":null,"j":"steam_42","k":null})");
}

TEST(JsonMessageBuilder, EmptyArrayElementsAreNull)
{
    const std::shared_ptr<JsonMessageBuilder::JsonVar> none;
    const auto text = std::make_shared<JsonMessageBuilder::JsonString>("s");
    // Null pointers keep their place as null, so the positions of the other elements do not shift.
    EXPECT_EQ(JsonMessageBuilder::JsonArray({none, text, none}).toString(), R"([ null, "s", null ])");
    JsonMessageBuilder builder;
    builder.root()
        .addArrayProperty("a", {none})
        .addProperty("b", std::make_shared<JsonMessageBuilder::JsonArray>(
                              std::vector<std::shared_ptr<JsonMessageBuilder::JsonVar>>{text, none}));
    EXPECT_EQ(builder.toString(), R"({"a":[ null ],"b":[ "s", null ]})");
}

struct EscapeCase {
    std::string text;
    std::string expected;
};

class JsonEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapeTest, StringsAndNamesAreEscapedAlike)
{
    JsonMessageBuilder builder;
    // One text serves as both name and value, so each case checks the escaping of both.
    builder.root().addStringProperty(GetParam().text, GetParam().text);
    EXPECT_EQ(builder.toString(), "{\"" + GetParam().expected + "\":\"" + GetParam().expected + "\"}");
}

// The length given with "a\0b" is needed because a plain literal would end at the zero byte. In
// the last case 0xFF can never occur in UTF-8 and 0xC3 lacks its second byte; each becomes one
// replacement character, EF BF BD. The byte 0x7F and the slash stay as they are.
INSTANTIATE_TEST_SUITE_P(Cases, JsonEscapeTest,
                         ::testing::Values(EscapeCase{"line\nand\ttab", "line\\nand\\ttab"},
                                           EscapeCase{"\b\f\r", "\\b\\f\\r"}, EscapeCase{"\x01", "\\u0001"},
                                           EscapeCase{"\x1b[0m", "\\u001b[0m"},
                                           EscapeCase{std::string("a\0b", 3), "a\\u0000b"},
                                           EscapeCase{"\x7f/", "\x7f/"},
                                           EscapeCase{"caf\xC3\xA9 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xF0\x9F\x8E\xAE"},
                                           EscapeCase{"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"}));

TEST(JsonMessageBuilder, NumbersThatJsonCannotSpellAreNull)
{
    JsonMessageBuilder builder;
    builder.root()
        .addFloatProperty("nan", std::numeric_limits<float>::quiet_NaN())
        .addFloatProperty("inf", std::numeric_limits<float>::infinity())
        .addFloatProperty("ninf", -std::numeric_limits<float>::infinity())
        .addFloatProperty("small", 0.1f);
    // 0.1f must print in the shortest form that fits a float; widened to double first, it would
    // show digits such as 0.10000000149.
    EXPECT_EQ(builder.toString(), R"({"inf":null,"nan":null,"ninf":null,"small":0.1})");
}

TEST(JsonMessageBuilder, WideTextIsWrittenAsValidUtf8)
{
    JsonMessageBuilder builder;
    // The first text is valid beyond the basic plane; the second holds 0xD800, half of a surrogate
    // pair, which has no UTF-8 form of its own.
    builder.root()
        .addWStringProperty("ok", L"\u00e9\U0001F3AE")
        .addWStringProperty("w", std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'});
    const std::string text = builder.toString();
    // rfind with position 0 tests only the start of the text. The check stops after "a", so it
    // leaves open what replaces the lone surrogate; the next line only requires that repairUtf8
    // finds nothing to change.
    EXPECT_EQ(text.rfind("{\"ok\":\"\xC3\xA9\xF0\x9F\x8E\xAE\",\"w\":\"a", 0), 0u) << text;
    EXPECT_EQ(tolvan::fundamentals::internals::repairUtf8(text), text);
}

}  // namespace
