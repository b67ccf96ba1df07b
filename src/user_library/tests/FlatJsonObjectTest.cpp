/*
 * Tests a quick reader for small flat JSON objects against Poco's full parser. One test feeds it
 * texts it must accept and compares every member with what Poco reads; the other feeds it texts it
 * must refuse, valid JSON among them. Together they fix the contract: the quick reader either
 * gives the full parser's result or gives nothing.
 */
#include "user_library/internals/FlatJsonObject.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

// Each member the flat reading gives must be what the full parser gives for the same text.
void expectSameAsFullParser(const std::string& text)
{
    // The assertion leaves just this helper, so the calling loop still goes on to its next text.
    const auto flat = FlatJsonObject::read(text);
    ASSERT_TRUE(flat) << text;
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
    const auto document = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    std::size_t members = 0;
    for (const auto& [name, value] : *document) {
        ++members;
        const FlatJsonObject::Member* member = flat->find(name);
        ASSERT_NE(member, nullptr) << text << ": " << name;
        // Null has to be tested first, because an empty Var holds no value to extract. What is
        // neither null nor boolean must be a string, as the flat reading takes no numbers, arrays
        // or objects.
        if (value.isEmpty()) {
            EXPECT_EQ(member->kind, FlatJsonObject::Kind::Null) << text;
        } else if (value.isBoolean()) {
            EXPECT_EQ(member->kind, value.extract<bool>() ? FlatJsonObject::Kind::True : FlatJsonObject::Kind::False)
                << text;
        } else {
            ASSERT_EQ(member->kind, FlatJsonObject::Kind::String) << text;
            EXPECT_EQ(FlatJsonObject::text(*member), value.extract<std::string>()) << text;
        }
    }
    EXPECT_EQ(flat->find("absent"), nullptr);
    // The comparison above cannot notice a member the flat reading has too many, so names the
    // document lacks are looked up too, the empty name included.
    for (const char* name : {"title", "summary", "isModifiedByUser", "a", "b", "c", "d", ""}) {
        if (!document->has(name)) {
            EXPECT_EQ(flat->find(name), nullptr) << text << ": " << name;
        }
    }
    // Four members is the most the reader accepts: the text with a to d is in this test's list,
    // the one with a to e is among the refused ones.
    EXPECT_LE(members, 4u);
}

// Covers the edges of what is accepted: no members, whitespace around every token, empty strings
// and names, each short escape, and text of one to four UTF-8 bytes per character.
TEST(FlatJsonObject, ReadsFlatTextsToWhatTheFullParserReads)
{
    const std::vector<std::string> texts = {
        R"({"title":"A game"})",
        "{}",
        " \t\r\n{ \"title\" :\t\"spaced\" ,\n\"isModifiedByUser\" : false }\r\n",
        R"({"title":""})",
        R"({"title":null,"isModifiedByUser":true})",
        R"({"summary":"quote \" backslash \\ slash \/ controls \b\f\n\r\t"})",
        R"({"title":"\u00e9t\u00C9 \u20ac \u0041 \u07ff \u0800 \uffff"})",
        "{\"title\":\"raw UTF-8: \xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae \xef\xbf\xbd \x7f\"}",
        R"({"a":"1","b":"2","c":"3","d":"4"})",
        R"({"":"empty name"})",
        "{\"na\xc3\xafve\":\"non-ASCII name\"}",
    };
    for (const auto& text : texts) {
        expectSameAsFullParser(text);
    }
}

// A refusal does not mean bad JSON. Numbers, nesting, an escaped name, a surrogate pair and a
// fifth member are valid and still refused, next to repeated names, malformed UTF-8, raw control
// characters, cut texts and trailing content. The character written as an escaped pair here is
// accepted as raw UTF-8 in the other test.
TEST(FlatJsonObject, LeavesEveryOtherTextToTheFullParser)
{
    const std::vector<std::string> texts = {
        "",
        "   ",
        "[]",
        R"("title")",
        "null",
        R"({"title":12})",
        R"({"title":-1.5e3})",
        R"({"title":{"nested":"x"}})",
        R"({"title":["x"]})",
        R"({"title":"a","title":"b"})",
        R"({"ti\u0074le":"escaped name"})",
        R"({"title":"nul \u0000"})",
        R"({"title":"lone \ud83c"})",
        R"({"title":"pair \ud83c\udfae"})",
        R"({"title":"bad \x"})",
        R"({"title":"short \u12"})",
        R"({"title":"short \u12g4"})",
        "{\"title\":\"raw control \x01\"}",
        "{\"title\":\"tab \t inside\"}",
        "{\"title\":\"bad lead \xff\"}",
        "{\"title\":\"lone continuation \x80\"}",
        "{\"title\":\"overlong \xc0\xaf\"}",
        "{\"title\":\"overlong \xe0\x80\xaf\"}",
        "{\"title\":\"encoded surrogate \xed\xa0\x80\"}",
        "{\"title\":\"beyond U+10FFFF \xf4\x90\x80\x80\"}",
        "{\"title\":\"cut \xe2\x82\"}",
        R"({"a":"1","b":"2","c":"3","d":"4","e":"5"})",
        R"({"title":"unterminated)",
        R"({"title":"x")",
        R"({"title":"x",})",
        R"({"title" "x"})",
        R"({title:"x"})",
        R"({"title":tru})",
        R"({"title":nulls})",
        R"({"title":"x"} trailing)",
        R"({"title":"x"}{})",
        "{\"title\":\"x\"}\f",
        "\xef\xbb\xbf{\"title\":\"after a byte-order mark\"}",
    };
    for (const auto& text : texts) {
        // Not an assertion that stops, so one run names every text that was wrongly accepted.
        EXPECT_FALSE(FlatJsonObject::read(text)) << text;
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
