#include "json/TextBounds.h"

#include "service_library/LogCapture.h"
#include "test_support/HostileJson.h"
#include "test_support/PeakMemory.h"
#include "json/JsonSerializer.h"
#include "json/Object.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace tolvan::json {
namespace {

// The scan's table, with small bounds: what counts as a value, a level, a string's byte.
struct ScanRow {
    const char* text;
    std::optional<TextBound> passed;
};

template <std::size_t Count>
void expectScanRows(const TextBounds& bounds, const ScanRow (&rows)[Count])
{
    for (const ScanRow& row : rows) {
        const auto passed = firstBoundPassed(row.text, bounds);
        EXPECT_EQ(passed.has_value(), row.passed.has_value()) << row.text;
        if (passed && row.passed) {
            EXPECT_EQ(passed->bound, *row.passed) << row.text;
        }
    }
}

TEST(TextBoundsScan, CountsEveryValueEachLevelAndEachStringByte)
{
    const TextBounds bounds{64, 4, 3, 5, 2};
    const ScanRow rows[] = {
        {R"([0,1,2])", std::nullopt},  // the array and three numbers: four values
        {R"([0,1,2,3])", TextBound::Values},
        {R"([[],[],[]])", std::nullopt},
        {R"([[],[],[],[]])", TextBound::Values},
        {R"({"a":0,"b":1,"c":2})", std::nullopt},  // member names are no values
        {R"({"a":0,"b":1,"c":2,"d":3})", TextBound::Values},
        {R"({"a":{},"b":{}})", TextBound::Objects},
        {R"([[[1]]])", std::nullopt},
        {R"([[[[1]]]])", TextBound::Depth},
        {R"(["12345"])", std::nullopt},
        {R"(["123456"])", TextBound::StringBytes},
        {R"({"123456":0})", TextBound::StringBytes},  // a name is a string too
        {R"(["{[{[", "\"]}"])", std::nullopt},        // brackets and escaped quotes inside strings count nothing
        {R"([true,false,null])", std::nullopt},
        {R"([-1.5e+3, 2, 3, 4])", TextBound::Values},
        {"not json at all", std::nullopt},  // left to the parser
    };
    expectScanRows(bounds, rows);
    EXPECT_EQ(firstBoundPassed(std::string(65, ' '), bounds)->bound, TextBound::Bytes);
}

// Each kind of value at its weight against the bound of the document: an object at 896 bytes, a
// list at 144, a number at 48, a string value at 64 and a member's name at 80, each string with its
// bytes.
TEST(TextBoundsScan, EstimatesTheDocumentEachKindOfValueAtItsWeight)
{
    const TextBounds bounds{4096, 100, 8, 64, 0, 1040};
    const ScanRow rows[] = {
        {R"([{}])", std::nullopt},  // 144 + 896
        {R"([{},0])", TextBound::DocumentBytes},
        {R"([[],[],[],[],[],[]])", std::nullopt},  // 7 * 144: a list costs a sixth of an object
        {R"([[],[],[],[],[],[],[]])", TextBound::DocumentBytes},
        {R"({"":""})", std::nullopt},                                // 896 + 80 + 64
        {R"({"":"b"})", TextBound::DocumentBytes},                   // a string's bytes count
        {R"({"b":""})", TextBound::DocumentBytes},                   // a name's too
        {R"([0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0])", std::nullopt},  // 144 + 18 * 48
        {R"([0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0])", TextBound::DocumentBytes},
    };
    expectScanRows(bounds, rows);
    EXPECT_EQ(describeBound(BoundPassed{TextBound::DocumentBytes, 1040}), "1040 bytes its document may take");
}

TEST(TextBoundsScan, TheRefusalNamesTheAnswerAndTheBound)
{
    try {
        refuseTextPastBounds(R"([0,1,2,3,4])", TextBounds{64, 4, 3, 5}, "The builds list of product 1207");
        ADD_FAILURE() << "a text past its bound was taken";
    } catch (const TextBoundError& error) {
        EXPECT_EQ(error.message(),
                  "The builds list of product 1207 passed the bound of 4 values; it was refused before it was read.");
        EXPECT_EQ(error.bound(), TextBound::Values);
        EXPECT_EQ(error.limit(), 4U);
    }
    EXPECT_EQ(parseBoundedText(R"({"a":[1,2]})", TextBounds{64, 4, 3, 5}, "x")
                  .extract<Poco::JSON::Object::Ptr>()
                  ->getArray("a")
                  ->size(),
              2U);
    EXPECT_THROW((void)parseBoundedText("{broken", TextBounds{64, 4, 3, 5}, "x"), Poco::Exception);
}

// Every reader of answers in the JSON layer refuses a text that costs far more as a document than
// as text before it builds anything: the peak of resident memory grows by less than a few
// mebibytes (the document of each would take hundreds).
class HostileAnswerTextTest : public testing::TestWithParam<test_support::HostileJson> {};

TEST_P(HostileAnswerTextTest, IsRefusedBeforeItIsBuilt)
{
    const test_support::HostileJson& row = GetParam();
    const std::string text = row.text();
    const std::uint64_t bound = 16 * 1024 * 1024;
    const service_library::LogCapture capture;
    const auto measure = [](const auto& read) {
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        read();
        return test_support::peakResidentGrowthSince(before);
    };

    EXPECT_LT(measure([&] {
                  const auto passed = firstBoundPassed(text, answerTextBounds);
                  ASSERT_TRUE(passed.has_value());
                  EXPECT_EQ(describeBound(*passed), row.answerBound);
              }),
              bound);
    EXPECT_LT(measure([&] {
                  Poco::JSON::Object::Ptr object;
                  EXPECT_FALSE(JsonSerializer::readFromBuffer(object, text));
              }),
              bound);
    EXPECT_LT(measure([&] {
                  Poco::JSON::Array::Ptr array;
                  EXPECT_FALSE(JsonSerializer::readFromBuffer(array, text));
              }),
              bound);
    EXPECT_LT(measure([&] { EXPECT_FALSE(Object::parse(text).hasValue()); }), bound);
    EXPECT_TRUE(capture.contains("A JSON answer passed the bound of " + row.answerBound +
                                 "; it was refused before it was read."))
        << testing::PrintToString(capture.lines());
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileAnswerTextTest, testing::ValuesIn(test_support::hostileJsonTexts()),
                         [](const testing::TestParamInfo<test_support::HostileJson>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvan::json
