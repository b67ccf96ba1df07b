/*
 * Fixes the contract of typed access to JSON objects: lenient reads with get, strict reads with
 * getExact, and writes with set. Failing reads are compared by their full message, which names the
 * key, the caller's context and the offending JSON, with secrets masked and length capped. Objects
 * are parsed from literals or filled through set, then read back through the same interface or
 * through the Poco object underneath. The Colour enumeration and its name table serve the writing
 * tests.
 */
#include "fundamentals/EnumTraits.h"
#include "json/Object.h"
#include "json/tests/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <typeindex>

namespace tolvan::json {
namespace {

using fundamentals::Optional;

// A second error type for the readers' template argument, which shows whether the caller's choice
// or JsonError is thrown.
class ManifestError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

using testing_support::parsed;

// Returns the message of the expected error, or a marker text if nothing was thrown, so one
// comparison covers both the type and the wording. An exception of an unrelated type is not caught
// and fails the test.
template <typename Error, typename Function>
std::string messageOf(Function function)
{
    try {
        function();
    } catch (const Error& error) {
        return error.message();
    }
    return "<no error>";
}

TEST(TypedAccessTest, MissingRequiredMemberNamesKeyContextAndObject)
{
    const Object object = parsed(R"({"name": "x"})");
    EXPECT_EQ(messageOf<JsonError>([&] { object.get<std::string>("id", "bonus"); }),
              R"(Failed to locate JSON field 'id'. bonus: {"name":"x"})");
    // An empty context is not left out: the message keeps its separator, hence the ". : ".
    EXPECT_EQ(messageOf<JsonError>([&] { object.verifyHasKey("id", ""); }),
              R"(Failed to locate JSON field 'id'. : {"name":"x"})");
    // The caller's error type is thrown, not JsonError.
    EXPECT_EQ(messageOf<ManifestError>([&] { object.get<unsigned long long, ManifestError>("id", "Depot object"); }),
              R"(Failed to locate JSON field 'id'. Depot object: {"name":"x"})");
    try {
        object.get<std::string>("id", "bonus");
    } catch (const JsonError& error) {
        // A missing member is found by the lookup itself, so there is no underlying error to
        // record, unlike the conversion failures in the next test.
        EXPECT_TRUE(error.rootTypes().empty());
    }
    // Names are matched byte for byte.
    EXPECT_EQ(messageOf<JsonError>([&] { object.get<std::string>("Name", "c"); }).rfind("Failed to locate", 0), 0u);
}

TEST(TypedAccessTest, ConversionFailuresCarryTheLibraryErrorAsRoot)
{
    const Object object = parsed(R"({"n": null, "t": "abc", "neg": -1, "o": {"a": 1}, "arr": ["x"]})");
    struct Case {
        // The reads return different types; wrapping them as functions without a result lets them
        // share one table.
        std::function<void()> read;
        std::string message;
    };
    // Type names depend on the compiler, so this one is taken at run time. The "j" in the rows
    // below is the name of unsigned int under the Itanium C++ ABI.
    const std::string uint64Name = typeid(unsigned long long).name();
    // Null is present but not convertible, so it fails here rather than counting as missing. In
    // the last row the failing element is named by its index '0' in place of a key, with the
    // reader's context kept.
    const Case cases[] = {
        {[&] { object.get<Object>("n", "ctx"); }, "The value 'n' in 'ctx' is not an object: null"},
        {[&] { object.get<std::string>("n", "ctx"); },
         "Cannot convert the value 'n' in 'ctx' to " + std::string(typeid(std::string).name()) + ": null"},
        {[&] { object.get<unsigned long long>("t", "ctx"); },
         "Cannot convert the value 't' in 'ctx' to " + uint64Name + ": \"abc\""},
        {[&] { object.get<unsigned int>("neg", "ctx"); }, "Cannot convert the value 'neg' in 'ctx' to j: -1"},
        {[&] { object.get<Array<Object>>("o", "ctx"); }, R"(The value 'o' in 'ctx' is not an array: {"a":1})"},
        {[&] { object.get<Optional<Object>>("t", "ctx"); }, R"(The value 't' in 'ctx' is not an object: "abc")"},
        {[&] { object.get<std::vector<unsigned int>>("arr", "ctx"); },
         "Cannot convert the value '0' in 'ctx' to j: \"x\""},
    };
    for (const auto& testCase : cases) {
        try {
            testCase.read();
            ADD_FAILURE() << "no error for " << testCase.message;
        } catch (const JsonError& error) {
            EXPECT_EQ(error.message(), testCase.message);
            // The original conversion error must stay attached as a root, so its type is not lost
            // when JsonError replaces it.
            ASSERT_FALSE(error.rootTypes().empty()) << testCase.message;
        }
    }
}

TEST(TypedAccessTest, ScalarReadsFollowTheLibraryConversions)
{
    const Object object = parsed(
        R"({"s": "42", "o": {"b": [1, 2], "a": "x"}, "f1": "FALSE", "f2": "0", "f3": "", "t": "yes", "d": 1.5})");
    EXPECT_EQ(object.get<unsigned long long>("s", "c"), 42u);
    // Reading an object as a string gives its compact JSON text with the keys sorted, so "a" comes
    // before "b" although the source has them the other way round.
    EXPECT_EQ(object.get<std::string>("o", "c"), R"({"a":"x","b":[1,2]})");
    EXPECT_FALSE(object.get<bool>("f1", "c"));
    EXPECT_FALSE(object.get<bool>("f2", "c"));
    // The empty text is false, like "0" and "FALSE" in its odd case; "yes" below is true.
    EXPECT_FALSE(object.get<bool>("f3", "c"));
    EXPECT_TRUE(object.get<bool>("t", "c"));
    EXPECT_DOUBLE_EQ(object.get<double>("d", "c"), 1.5);
    EXPECT_EQ(object.get<Object>("o", "c").get<std::string>("a", "c"), "x");
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments. The value of "b" is an array, and it too is accepted as a string.
    EXPECT_EQ((object.get<std::map<std::string, std::string>>("o", "c").size()), 2u);
}

TEST(TypedAccessTest, OptionalReadsTreatAbsentAndNullAlike)
{
    const Object object = parsed(R"({"n": null, "e": "", "u": 7})");
    EXPECT_FALSE(object.get<Optional<std::string>>("n", "c").hasValue());
    EXPECT_FALSE(object.get<Optional<std::string>>("missing", "c").hasValue());
    // An empty string is a value, distinct from null and from an absent member.
    EXPECT_EQ(object.get<Optional<std::string>>("e", "c").value(), "");
    EXPECT_EQ(object.get<Optional<unsigned char>>("u", "c").value(), 7);
    EXPECT_FALSE(object.get<Optional<Array<Object>>>("missing", "c").hasValue());
}

TEST(TypedAccessTest, ArrayElementsFailWithJsonErrorWhateverTheReadersError)
{
    const Object object = parsed(R"({"items": [{"a": 1}, "text"], "empty": []})");
    // Succeeds although the second element is no object: elements are converted when they are
    // accessed, not when the array is read.
    const auto items = object.get<Array<Object>, ManifestError>("items", "Manifest");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].get<int>("a", "c"), 1);
    // The error type given to get does not carry over to the elements. The element's message has
    // an empty key and the fixed context 'Array' instead of "Manifest".
    EXPECT_EQ(messageOf<JsonError>([&] { (void)items[1]; }), R"(The value '' in 'Array' is not an object: "text")");
    EXPECT_TRUE(object.get<Array<Object>>("empty", "c").empty());
}

TEST(TypedAccessTest, SensitiveValuesAreMaskedInMessages)
{
    const std::string token = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.secret-token-value";
    // One secret at the top level and one in a nested object, so masking has to reach below the
    // first level.
    const Object object = parsed(R"({"access_token": ")" + token + R"(", "nested": {"password": "hunter2hunter2"}})");
    const std::string missing = messageOf<JsonError>([&] { object.get<std::string>("id", "auth"); });
    EXPECT_EQ(missing.find(token), std::string::npos) << missing;
    EXPECT_EQ(missing.find("hunter2hunter2"), std::string::npos) << missing;
    // The member's name must still appear, which shows that the object was printed with its value
    // masked and not simply left out.
    EXPECT_NE(missing.find("access_token"), std::string::npos) << missing;

    // A conversion failure quotes the value itself rather than the whole object, so it is a second
    // path by which the token could reach a message.
    const std::string wrongType = messageOf<JsonError>([&] { object.get<unsigned int>("access_token", "auth"); });
    EXPECT_EQ(wrongType.find(token), std::string::npos) << wrongType;
}

TEST(TypedAccessTest, HugeObjectsAreCappedInMessages)
{
    Object object;
    object.set("big", std::string(100000, 'x'));
    const std::string message = messageOf<JsonError>([&] { object.get<std::string>("id", "c"); });
    // The object's text alone exceeds 100000 characters; the message has to cut it.
    EXPECT_LT(message.size(), 5000u);
}

// Unnamed has no entry in the name table below, which gives the writing test a value that cannot
// be converted.
enum class Colour { Red, Green, Unnamed };

}  // namespace
}  // namespace tolvan::json

// A specialization must be declared in a namespace enclosing the template, so the test's
// namespaces are closed before it and reopened after. It has to precede the first use of Colour in
// set.
template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::json::Colour> : ValueNameTable<tolvan::json::Colour> {
    static constexpr std::string_view typeName = "Colour";
    static constexpr ValueName<tolvan::json::Colour> valueNames[] = {{tolvan::json::Colour::Red, "Red"},
                                                                     {tolvan::json::Colour::Green, "Green"}};
};

namespace tolvan::json {
namespace {

TEST(TypedWritingTest, ValuesConvertByTheirRules)
{
    Object object;
    // The calls chain because set returns the object it was called on, as the address comparison
    // below confirms.
    Object& same = object.set("empty", Optional<std::string>())
                       .set("zero", Optional<unsigned int>(0u))
                       .set("seconds", Optional<std::chrono::seconds>(std::chrono::seconds(90)))
                       .set("set", std::set<std::string>{"b", "a"})
                       .set("list", std::vector<std::string>{"b", "a"})
                       .set("colour", Colour::Green)
                       .set("null", fundamentals::nullOpt)
                       .set("emptyList", std::vector<std::string>{});
    EXPECT_EQ(&same, &object);
    EXPECT_TRUE(object.has("empty"));
    EXPECT_TRUE(object.isNull("empty"));
    // An empty optional is stored as null and not skipped, a duration becomes its plain count, and
    // the enumeration its name. The set comes out sorted while the vector keeps its order; the
    // keys are sorted.
    EXPECT_EQ(object.stringify(), R"({"colour":"Green","empty":null,"emptyList":[],"list":["b","a"],)"
                                  R"("null":null,"seconds":90,"set":["a","b"],"zero":0})");

    object.set("zero", 5);
    EXPECT_EQ(object.get<int>("zero", "c"), 5);
    // Setting "zero" again replaced the member, so the count stays at the eight keys first
    // written.
    EXPECT_EQ(object.keys().size(), 8u);
}

TEST(TypedWritingTest, UnnamedEnumerationValueStoresNothing)
{
    Object object;
    // The conversion fails before the object is touched, so no half-written member remains.
    EXPECT_ANY_THROW(object.set("colour", Colour::Unnamed));
    EXPECT_FALSE(object.has("colour"));
}

TEST(TypedWritingTest, StoredObjectsAreCopiesThatReadBack)
{
    Object inner;
    inner.set("a", 1);
    Object outer;
    outer.set("inner", inner);
    // Changing the source after it was stored must not show up in outer, or callers could not
    // reuse an object once they had passed it on.
    inner.set("b", 2);
    EXPECT_FALSE(outer.get<Object>("inner", "c").has("b"));
    EXPECT_EQ(outer.get<Object>("inner", "c").get<int>("a", "c"), 1);

    // What was stored is visible to Poco's own lookups too.
    EXPECT_FALSE(outer.underlying().getObject("inner").isNull());
    // Poco's getArray gives a null pointer for a member that is not held as an array, so the check
    // below shows that the vector is stored as a real JSON array and not as text.
    outer.set("list", std::vector<Object>{inner});
    EXPECT_FALSE(outer.underlying().getArray("list").isNull());
}

// What an exact read takes: only a value of the target's own JSON kind. Each row is one member of
// the object below and whether each target takes it.
struct ExactRow {
    const char* member;
    bool asBool;
    bool asInt;
    bool asUnsigned;
    bool asText;
    bool asTexts;
};

TEST(TypedExactAccessTest, OnlyAValueOfTheTargetsOwnKindIsTaken)
{
    const Object object = parsed(R"({"true": true, "false": false, "one": 1, "negative": -1, "huge": 9999999999,
        "fraction": 1.5, "yes": "yes", "numberText": "42", "null": null, "empty": [], "texts": ["a"],
        "numbers": [1], "object": {}})");
    // The value 9999999999 exceeds both 32-bit ranges, whose larger limit is 4294967295, and is
    // refused rather than wrapped. 1.5 is not truncated, and "42" is text alone. An empty array
    // passes as a list of texts because no element contradicts it, while [1] fails on its element.
    const ExactRow rows[] = {
        {"true", true, false, false, false, false},    {"false", true, false, false, false, false},
        {"one", false, true, true, false, false},      {"negative", false, true, false, false, false},
        {"huge", false, false, false, false, false},   {"fraction", false, false, false, false, false},
        {"yes", false, false, false, true, false},     {"numberText", false, false, false, true, false},
        {"null", false, false, false, false, false},   {"empty", false, false, false, false, true},
        {"texts", false, false, false, false, true},   {"numbers", false, false, false, false, false},
        {"object", false, false, false, false, false},
    };
    // Turns a read into yes or no. Just JsonError counts as a refusal; another exception escapes
    // and fails the test.
    const auto takes = [](auto read) {
        try {
            read();
            return true;
        } catch (const JsonError&) {
            return false;
        }
    };
    for (const ExactRow& row : rows) {
        const std::string key = row.member;
        EXPECT_EQ(takes([&] { return object.getExact<bool>(key, "c"); }), row.asBool) << key;
        EXPECT_EQ(takes([&] { return object.getExact<int>(key, "c"); }), row.asInt) << key;
        EXPECT_EQ(takes([&] { return object.getExact<unsigned int>(key, "c"); }), row.asUnsigned) << key;
        EXPECT_EQ(takes([&] { return object.getExact<std::string>(key, "c"); }), row.asText) << key;
        EXPECT_EQ(takes([&] { return object.getExact<std::vector<std::string>>(key, "c"); }), row.asTexts) << key;
    }
    // The table shows that a read is accepted, not what it returns, so a few results are compared
    // here by value.
    EXPECT_FALSE(object.getExact<bool>("false", "c"));
    EXPECT_EQ(object.getExact<int>("negative", "c"), -1);
    EXPECT_EQ(object.getExact<std::string>("numberText", "c"), "42");
    // The lenient get<bool> turns "yes" into true, as tested above; the exact read refuses it. The
    // "b" is the Itanium ABI name of bool.
    EXPECT_EQ(messageOf<JsonError>([&] { object.getExact<bool>("yes", "settings"); }),
              R"(Cannot convert the value 'yes' in 'settings' to b: "yes")");
}

}  // namespace
}  // namespace tolvan::json
