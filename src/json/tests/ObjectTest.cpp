/*
 * Checks the JSON object and array wrappers: presence and null, key order, text output, and the
 * refusal of unsuitable input. Parsing reports failure through an empty result, while reading an
 * element of the wrong kind throws JsonError.
 */
#include "json/Object.h"
#include "json/tests/JsonTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QByteArray>

namespace tolvan::json {
namespace {

using testing_support::parsed;

TEST(ObjectTest, PresenceNullAndRemoval)
{
    Object object = parsed(R"({"a": null, "b": 1})");
    EXPECT_TRUE(object.has("a"));
    EXPECT_TRUE(object.isNull("a"));
    EXPECT_FALSE(object.isNull("b"));
    EXPECT_FALSE(object.has("c"));
    // A missing member counts as null, so has is needed to tell the two apart.
    EXPECT_TRUE(object.isNull("c"));

    EXPECT_FALSE(object.remove("c"));
    EXPECT_TRUE(object.remove("b"));
    EXPECT_EQ(object.keys(), std::vector<std::string>{"a"});

    const Object empty;
    EXPECT_FALSE(empty.has("a"));
    EXPECT_TRUE(empty.isNull("a"));
}

TEST(ObjectTest, KeysAreInByteOrderAndStringifyIsCompactRawUtf8)
{
    const Object object = parsed(R"({"b": 1, "a": "\u00e9", "B": [1, 2]})");
    EXPECT_EQ(object.keys(), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(object.stringify(), "{\"B\":[1,2],\"a\":\"\xC3\xA9\",\"b\":1}");
    EXPECT_EQ(fmt::format("{}", object), object.stringify());
}

TEST(ObjectTest, ParseRefusesWhatIsNotAnObject)
{
    for (const char* text : {"[1, 2]", "", "{\"a\": 1", "42"}) {
        EXPECT_FALSE(Object::parse(text).hasValue()) << text;
    }
    EXPECT_TRUE(Object::fromBytes(QByteArray("{\"a\":1}")).hasValue());
    EXPECT_FALSE(Object::fromPoco(Poco::JSON::Object::Ptr()).hasValue());
}

TEST(ObjectTest, ArrayParseAndElementReads)
{
    EXPECT_TRUE(Array<Object>::parse("[]").hasValue());
    EXPECT_EQ(Array<Object>::parse("[]")->size(), 0u);
    EXPECT_FALSE(Array<Object>::parse("{}").hasValue());
    EXPECT_FALSE(Array<Object>::parse("").hasValue());

    // Parsing accepts an array of numbers even for Array<Object>; the element type is checked only
    // when an element is read.
    const auto numbers = Array<Object>::parse("[1]");
    ASSERT_TRUE(numbers.hasValue());
    try {
        (void)(*numbers)[0];
        FAIL() << "an element that is no object must not be read as one";
    } catch (const JsonError& error) {
        EXPECT_EQ(error.message(), "The value '' in 'Array' is not an object: 1");
    }
}

}  // namespace
}  // namespace tolvan::json
