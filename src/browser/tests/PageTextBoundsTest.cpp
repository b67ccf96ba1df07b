#include "browser/TCefIPC.h"
#include "browser/internals/engine/FrameReport.h"
#include "browser/internals/engine/PageChannel.h"
#include "browser/internals/engine/PageDriving.h"
#include "test_support/HostileJson.h"
#include "test_support/PeakMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::browser {
namespace {

// Every reader of a page's posted text counts it before it builds a document: a text of millions of
// values, lists or members, or nested past the bound, is refused with the peak of resident memory
// grown by a few mebibytes at most (each document would take hundreds). One long string is within a
// page text's bytes by design, so its row is not one of these.
class PageTextBoundsTest : public testing::TestWithParam<test_support::HostileJson> {};

TEST_P(PageTextBoundsTest, EveryReaderOfAPagesTextRefusesItBeforeItIsBuilt)
{
    const std::string text = GetParam().text();
    const std::optional<std::string> evaluated = text;
    const std::vector<std::pair<std::string, std::function<bool()>>> readers = {
        {"the masked message", [&] { return !internals::maskedPageMessage(text).has_value(); }},
        {"the draggable regions", [&] { return !internals::engine::draggableRegionsFromPage(text).has_value(); }},
        {"the frame report", [&] { return !internals::engine::frameReportFromPage(text).has_value(); }},
        {"a page-driving request",
         [&] {
             std::string why;
             return !internals::engine::pageDrivingRequestFromLine(text, why).has_value() &&
                    why.find("the line passed the bound of") != std::string::npos;
         }},
        {"a page's evaluated value",
         [&] {
             return internals::engine::pageDrivingEvaluated(evaluated).find("the page's value passed the bound of") !=
                    std::string::npos;
         }},
    };
    for (const auto& [name, refused] : readers) {
        SCOPED_TRACE(name);
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        EXPECT_TRUE(refused());
        EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{16} * 1024 * 1024);
    }
}

std::vector<test_support::HostileJson> pageHostileTexts()
{
    std::vector<test_support::HostileJson> rows;
    for (test_support::HostileJson& row : test_support::hostileJsonTexts()) {
        if (row.name != "long_string") {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Texts, PageTextBoundsTest, testing::ValuesIn(pageHostileTexts()),
                         [](const testing::TestParamInfo<test_support::HostileJson>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvan::browser
