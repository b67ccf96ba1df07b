/*
 * Pins down how the field helpers read and write members of Poco objects and of Object, including
 * the wording of their errors. Most tests parse a small document, call a helper and compare either
 * the result or the message that messageOf catches. Together they fix the line between missing,
 * null and wrongly typed members, which the helpers treat differently. The last tests cover arrays
 * mapped to structs, where incomplete items are skipped with a logged warning, and bit flags
 * listed by name.
 */
#include "json/FieldHelpers.h"
#include "service_library/LogCapture.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

namespace tolvan::json {
namespace {

using error_handling::TracedError;
using fundamentals::Optional;

// Returns a copy of the object, so the result does not depend on the parser. A text that is
// malformed or not an object throws out of the test.
Poco::JSON::Object parsedPoco(const std::string& text)
{
    Poco::JSON::Parser parser;
    return *parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

// Catches TracedError and types derived from it; any other exception fails the test. When nothing
// is thrown the marker text is returned, so a missing error shows up as a failed comparison.
template <typename Function>
std::string messageOf(Function function)
{
    try {
        function();
    } catch (const TracedError& error) {
        return error.message();
    }
    return "<no error>";
}

TEST(FieldHelpersTest, RequiredAndOptionalReads)
{
    const auto object = parsedPoco(R"({"name": "x", "n": null, "f": false, "t": "abc", "u": 5})");
    EXPECT_EQ(messageOf([&] { extractField<std::string, TracedError>("bonus", parsedPoco(R"({"name":"x"})"), "id"); }),
              R"(Failed to locate JSON field 'id'. bonus: {"name":"x"})");
    EXPECT_EQ((extractField<unsigned int, TracedError>("c", object, "u")), 5u);
    // rfind with position 0 finds the text only at the very start, so it compares a prefix and
    // leaves the document's text open. The "j" is the name GCC and Clang give unsigned int through
    // typeid.
    EXPECT_EQ(messageOf([&] {
                  extractField<unsigned int, TracedError>("c", object, "n");
              }).rfind("The value of the field 'n' cannot be converted to requested type j. c: ", 0),
              0u);

    // Null and missing both read as empty here, whereas the required read above refuses null.
    EXPECT_FALSE((extractOptionalField<bool, TracedError>("c", object, "n").hasValue()));
    EXPECT_FALSE((extractOptionalField<bool, TracedError>("c", object, "missing").hasValue()));
    // A value of the wrong type is an error even for an optional field, not an empty result. The
    // error is caught by hand because its root types are checked as well as its message.
    try {
        extractOptionalField<float, TracedError>("c", object, "t");
        FAIL();
    } catch (const TracedError& error) {
        EXPECT_EQ(error.message().rfind("The value of the field t cannot be converted to requested type f. c: ", 0),
                  0u);
        EXPECT_FALSE(error.rootTypes().empty());
    }

    // false is a value, so it must not be taken for null; and a field that exists may be null. The
    // two verifiers differ only on such a null field.
    verifyFieldNotNull<TracedError>("c", object, "f");
    verifyFieldExists<TracedError>("c", object, "n");
    EXPECT_EQ(messageOf([&] {
                  verifyFieldNotNull<TracedError>("c", object, "n");
              }).rfind("JSON Field 'n' is null (or does not exist). c: ", 0),
              0u);
}

TEST(FieldHelpersTest, ArraysObjectsAndMaps)
{
    const auto object =
        parsedPoco(R"({"texts": ["b", "a", "b"], "mixed": ["a", 1], "withNull": ["a", null], "empty": [],
                      "inner": {"a": "1", "b": "2"}, "nullInner": {"a": null}, "n": null, "items": [{"x": 1}, 2]})");
    EXPECT_EQ((extractArrayField<std::string, TracedError>("c", object, "texts")),
              (std::vector<std::string>{"b", "a", "b"}));
    // The same field read as a set drops the second "b" and orders the rest, while the vector
    // keeps both duplicates and order.
    EXPECT_EQ((extractArrayFieldAsSet<std::string, TracedError>("c", object, "texts")),
              (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE((extractArrayField<std::string, TracedError>("c", object, "empty")).empty());
    // One bad element fails the whole read: neither the number 1 nor a null is turned into a
    // string or skipped.
    for (const char* field : {"mixed", "withNull"}) {
        const std::string message = messageOf([&] { extractArrayField<std::string, TracedError>("c", object, field); });
        EXPECT_EQ(
            message.rfind(std::string("The value of the field '") + field + "' cannot be converted to array of ", 0),
            0u)
            << message;
    }
    EXPECT_EQ(messageOf([&] {
                  extractArrayField<std::string, TracedError>("c", object, "n");
              }).rfind("The value of the field 'n' is not an array. c: ", 0),
              0u);

    EXPECT_EQ((extractFieldAsMap<std::string, TracedError>("c", object, "inner")),
              (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    // The error names the inner member 'a', and its text shows only the inner object, not the
    // whole document.
    EXPECT_EQ(messageOf([&] { extractFieldAsMap<std::string, TracedError>("c", object, "nullInner"); }),
              std::string("The value of the field 'a' cannot be converted to requested type ") +
                  typeid(std::string).name() + R"(. c: {"a":null})");
    // A null field is refused as a map, not read as an empty one.
    EXPECT_EQ(messageOf([&] {
                  extractFieldAsMap<std::string, TracedError>("c", object, "n");
              }).rfind("'n' does not contain map object. c: ", 0),
              0u);

    EXPECT_EQ(messageOf([&] {
                  extractArray<TracedError>("c", object, "inner");
              }).rfind("JSON Field 'inner' is not an array (or does not exist). c: ", 0),
              0u);
    EXPECT_EQ(extractObject<TracedError>("c", object, "inner")->size(), 2u);
    // Index 0 holds an object. The array has two items, so index 2 is the first one past its end
    // and must give the error rather than a null pointer.
    const auto items = extractArray<TracedError>("c", object, "items");
    EXPECT_FALSE(extractObject<TracedError>("c", *items, 0).isNull());
    EXPECT_EQ(messageOf([&] { extractObject<TracedError>("c", *items, 2); }),
              R"(JSON array item at index '2' is not an object (or does not exist). c: [{"x":1},2])");
}

TEST(FieldHelpersTest, WritersOfOptionalValuesAndTextArrays)
{
    Poco::JSON::Object object;
    object.set("keep", "old");
    // An empty Optional leaves the field alone, so the old value has to survive.
    addFieldWhenPresent(object, "keep", Optional<std::string>());
    EXPECT_EQ(object.getValue<std::string>("keep"), "old");
    addFieldWhenPresent(object, "flag", Optional<bool>(true));
    EXPECT_TRUE(object.getValue<bool>("flag"));

    Poco::JSON::Object nested;
    nested.set("a", 1);
    addFieldWhenPresent(object, "nested", Optional<Poco::JSON::Object>(nested));
    ASSERT_FALSE(object.getObject("nested").isNull());  // stored through a pointer Poco's lookups see

    // In contrast to addFieldWhenPresent, an empty Optional overwrites the field with null: it
    // still exists, but its value is gone.
    setNullableField(object, "keep", Optional<std::string>());
    EXPECT_TRUE(object.has("keep"));
    EXPECT_TRUE(object.isNull("keep"));
    setNullableField(object, "text", Optional<std::string>("t"));
    EXPECT_EQ(object.getValue<std::string>("text"), "t");

    setStringArray(object, "list", {"b", "a"});
    EXPECT_EQ(extractStrings(object, "list"), (std::vector<std::string>{"b", "a"}));
    // An empty list is stored as an empty array. Without the field, extractStrings would throw, as
    // the next check shows.
    setStringArray(object, "none", {});
    EXPECT_TRUE(extractStrings(object, "none").empty());
    EXPECT_EQ(messageOf([&] { extractStrings(object, "missing"); }), "Json does not contain 'missing' array.");
    // extractStrings does not convert: the number 1 is an error, not the text "1".
    object.set("numbers", parsedPoco(R"({"x": [1]})").getArray("x"));
    EXPECT_EQ(messageOf([&] { extractStrings(object, "numbers"); }), "Array 'numbers' contain non-string element.");
}

// The fields stand in the order in which the tests pass the member names to extractMappingArray,
// slug first and then name.
struct Tag {
    std::string slug;
    std::string name;
};

TEST(FieldHelpersTest, MappingArraysSkipIncompleteItems)
{
    // Has to exist before the array is read, since the warning is logged during that call.
    service_library::LogCapture capture;
    const auto object = Object::parse(
        R"({"tags": [{"slug": "a", "name": "A"}, {"name": "B"}, {"slug": "c", "name": "C"}], "bad": [1], "o": {}})");
    ASSERT_TRUE(object.hasValue());
    const auto tags = extractMappingArray<Tag>(*object, "CatalogData", "tags", "slug", "name");
    // The second item has no slug and is left out, so "c" moves from index 2 of the document to
    // index 1 of the result, and exactly one warning is logged.
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].slug, "c");
    EXPECT_EQ(capture.count("Failed to deserialize item in 'tags' array: "), 1u);
    EXPECT_TRUE(capture.contains("CatalogData/tags/[]"));

    // A missing array gives an empty result. An item that is not an object, or a field that is not
    // an array, throws instead of being skipped.
    EXPECT_TRUE(extractMappingArray<Tag>(*object, "CatalogData", "missing", "slug", "name").empty());
    EXPECT_THROW(extractMappingArray<Tag>(*object, "CatalogData", "bad", "slug", "name"), JsonError);
    EXPECT_THROW(extractMappingArray<Tag>(*object, "CatalogData", "o", "slug", "name"), JsonError);
}

// Well-formed arrays are read in place, anything else through the general conversions: both give
// the same items in the same order.
TEST(FieldHelpersTest, MappingArraysReadTheSameWhetherWellFormedOrNot)
{
    // One document with the columns it must give and the number of items skipped with a warning.
    struct Row {
        const char* document;
        std::vector<std::string> slugs;
        std::vector<std::string> names;
        std::size_t warnings;
    };
    // A null array counts as empty and logs nothing. An item whose name is null is skipped like
    // one without a name, hence one warning. The slug 7 is converted to the text "7", so that item
    // is kept. Extra members and another member order make no difference.
    const std::vector<Row> rows = {
        {R"({"tags": [{"slug": "a", "name": "A", "extra": 1}, {"name": "N", "slug": "b"}]})",
         {"a", "b"},
         {"A", "N"},
         0},
        {R"({"tags": []})", {}, {}, 0},
        {R"({"tags": null})", {}, {}, 0},
        {R"({"tags": [{"slug": "a", "name": "A"}, {"slug": "b", "name": null}]})", {"a"}, {"A"}, 1},
        {R"({"tags": [{"slug": 7, "name": "Seven"}, {"slug": "c", "name": "C"}]})", {"7", "c"}, {"Seven", "C"}, 0},
    };
    for (const Row& row : rows) {
        // One capture per row, so that the count is compared with the warnings of this document.
        service_library::LogCapture capture;
        const auto object = Object::parse(row.document);
        ASSERT_TRUE(object.hasValue()) << row.document;
        const auto tags = extractMappingArray<Tag>(*object, "CatalogData", "tags", "slug", "name");
        std::vector<std::string> slugs;
        std::vector<std::string> names;
        for (const Tag& tag : tags) {
            slugs.push_back(tag.slug);
            names.push_back(tag.name);
        }
        EXPECT_EQ(slugs, row.slugs) << row.document;
        EXPECT_EQ(names, row.names) << row.document;
        EXPECT_EQ(capture.count("Failed to deserialize item in 'tags' array: "), row.warnings) << row.document;
    }
}

// Bit flags: Both (3) is Install (1) and Play (2) together, and None has no bit set.
enum class Operations : unsigned { None = 0, Install = 1, Play = 2, Both = 3 };

TEST(FieldHelpersTest, ToArrayListsEntriesWhoseBitsAreAllSet)
{
    const std::map<Operations, std::string> names = {{Operations::None, "none"},
                                                     {Operations::Install, "install"},
                                                     {Operations::Play, "play"},
                                                     {Operations::Both, "both"}};
    // None requires no bits, so it is listed for every value, even for None itself.
    EXPECT_EQ(toArray(Operations::None, names).size(), 1u);
    // The names come in the map's key order, by numeric value: none, install, play, both.
    const auto some = toArray(Operations::Both, names);
    std::vector<std::string> listed(some.begin(), some.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"none", "install", "play", "both"}));
    // Play is 2. Install needs bit 1 and 2 & 1 is 0, so it is left out; Both needs 3, but 2 & 3 is
    // only 2. None and Play remain.
    const auto play = toArray(Operations::Play, names);
    EXPECT_EQ(std::vector<std::string>(play.begin(), play.end()), (std::vector<std::string>{"none", "play"}));
}

}  // namespace
}  // namespace tolvan::json
