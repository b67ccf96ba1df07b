/*
 * Checks the text form and the equality of the value that says which build of a product is meant.
 * One test formats a value with nothing but a product id and one with all fields set; the other
 * compares a base value with variants of it.
 */
#include "product_management/ProductBuildIdentification.h"
#include "test_support/Streamed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvan::product_management {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;

TEST(ProductBuildIdentificationTest, TextForms)
{
    // With only the id given, the language prints as Unknown, the build numbers as 0, the branch
    // as (none) and the DLC list as empty.
    const ProductBuildIdentification bare(ProductId("5"));
    const std::string bareText =
        "productId '5' (language 'Unknown' buildId '0' latestBuildId '0' branch '(none)' dlcs '')";
    EXPECT_EQ(fmt::format("{}", bare), bareText);
    EXPECT_EQ(test_support::streamed(bare), bareText);

    const ProductBuildIdentification full(ProductId("5"), 77ULL, {ProductId("9"), ProductId("10"), ProductId("6")},
                                          Language("de-DE"), std::string("beta"), 88ULL);
    // The DLCs in the order of product ids, which compare as texts.
    EXPECT_EQ(fmt::format("{}", full),
              "productId '5' (language 'German' buildId '77' latestBuildId '88' branch 'beta' dlcs '10 6 9')");
}

TEST(ProductBuildIdentificationTest, EqualityComparesEveryField)
{
    const ProductBuildIdentification base(ProductId("5"), 1ULL, {ProductId("6"), ProductId("7")}, Language("en-US"),
                                          std::string("main"), 2ULL);
    const ProductBuildIdentification reordered(ProductId("5"), 1ULL, {ProductId("7"), ProductId("6")},
                                               Language("en-US"), std::string("main"), 2ULL);
    // The DLCs are a set, so the order in which they are listed does not count.
    EXPECT_EQ(base, reordered);

    // Each variant differs from the base in one field, so a failed check points to the field that
    // the comparison misses.
    auto otherLatest = base;
    otherLatest.latestBuildId = fundamentals::nullOpt;
    auto otherBranch = base;
    otherBranch.branch = fundamentals::nullOpt;
    auto otherLanguage = base;
    otherLanguage.language = Language("fr-FR");
    auto otherDlcs = base;
    otherDlcs.dlcs.erase(ProductId("7"));
    auto otherBuild = base;
    otherBuild.buildId = 3ULL;
    for (const auto* other : {&otherLatest, &otherBranch, &otherLanguage, &otherDlcs, &otherBuild}) {
        EXPECT_NE(base, *other) << fmt::format("{}", *other);
    }
}

}  // namespace
}  // namespace tolvan::product_management
