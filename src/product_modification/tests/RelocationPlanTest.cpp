#include "product_modification/internals/RelocationPlan.h"

#include "product_modification/tests/ProductOperationsTestSupport.h"

#include <gtest/gtest.h>

namespace tolvan::product_modification::internals {
namespace {

using testing_support::contentsOf;
using testing_support::gameFile;

struct RelocationRow {
    const char* label;
    std::vector<std::pair<std::string, std::string>> installed;
    std::vector<std::pair<std::string, std::string>> target;
    RelocationPlan expected;
};

TEST(RelocationPlanTest, ContentsFindTheirNewPlaces)
{
    const std::vector<RelocationRow> rows{
        {"kept and copied", {{"a", "M"}}, {{"a", "M"}, {"b", "M"}, {"c", "M"}}, {{"a", {{"b", "c"}, true}}}},
        {"only moved", {{"x", "N"}}, {{"y", "N"}}, {{"x", {{"y"}, false}}}},
        {"unchanged", {{"a", "M"}}, {{"a", "M"}}, {}},
        {"same content twice", {{"a", "M"}, {"b", "M"}}, {{"c", "M"}}, {{"a", {{"c"}, false}}}},
        {"new content", {{"a", "M"}}, {{"b", "O"}}, {}},
    };
    for (const RelocationRow& row : rows) {
        auto installed = contentsOf("1");
        for (const auto& [name, md5] : row.installed) {
            installed.addBaseContent(gameFile(name, md5));
        }
        installed.addBaseContent(testing_support::supportFile("s", "M"));
        auto target = contentsOf("1");
        for (const auto& [name, md5] : row.target) {
            target.addBaseContent(gameFile(name, md5));
        }
        target.addDlcContent(fundamentals::ProductId("2"), testing_support::supportFile("t", "M"));
        EXPECT_EQ(planRelocations(target, installed), row.expected) << row.label;
    }
}

}  // namespace
}  // namespace tolvan::product_modification::internals
