/*
 * Tests how a parsed project.json object is turned into products with their depots, and which
 * errors a wrong object gives. The first test follows a valid project through parsing and
 * formatting, and the second runs a table of broken ones. All texts used are valid JSON, so a
 * failure comes from ProjectJson and not from the JSON parser.
 */
#include "offline_products/ProjectJson.h"
#include "content_system_base/ContentSystemErrors.h"
#include "test_support/ErrorMessageOf.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::offline_products {
namespace {

json::Object projectObject(const std::string& text)
{
    return json::Object::parse(text).value();
}

TEST(ProjectJsonTest, ReadsTheProductsAndTheirDepots)
{
    // Three entries give two products, as the last one repeats id 1 and its "dropped" depot is
    // ignored. The id may also be a number: 2 is read as the id "2".
    const auto project = ProjectJson::parse(projectObject(R"({"project": {"baseProductId": "1", "products": [
        {"productId": "1", "depots": [{"folder": "base", "languages": ["*"]},
                                      {"folder": "german", "languages": ["de-DE"], "os": ["osx"]}]},
        {"productId": 2, "depots": []},
        {"productId": "1", "depots": [{"folder": "dropped", "languages": ["*"]}]}]}})"));
    EXPECT_EQ(project.baseProductId, fundamentals::ProductId("1"));
    ASSERT_EQ(project.products.size(), 2U);
    const auto& first = *project.products.begin();
    ASSERT_EQ(first.depots.size(), 2U) << "of two products with one id the first stays";
    EXPECT_EQ(first.depots[0].folder.string(), "base");
    EXPECT_EQ(first.depots[1].languages.count(fundamentals::language::Language("de-DE")), 1U);
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the text and leaves the list of systems open.
    const std::string text = fmt::format("{}", first.depots[1]);
    EXPECT_EQ(text.rfind(fmt::format("(Project.json depot: path='{:n}', OSes=", file_system::Path("german")), 0), 0U)
        << text;
    EXPECT_EQ(std::next(project.products.begin())->productId, fundamentals::ProductId("2"));
    EXPECT_TRUE(
        ProjectJson::parse(projectObject(R"({"project": {"baseProductId": "1", "products": []}})")).products.empty());
}

TEST(ProjectJsonTest, MissingOrMalformedMembersAreManifestErrors)
{
    // Pairs an object with a part of the expected message; the text after that part is not
    // compared. The empty part in the last case is found in any message, so there only the type of
    // the error counts.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"project": {"products": []}})", "Failed to locate JSON field 'baseProductId'. Project object: "},
        {R"({"products": []})", "Failed to locate JSON field 'project'. project.json: "},
        {R"({"project": {"baseProductId": "1", "products": [{"productId": "1", "depots": [{"languages": ["*"]}]}]}})",
         "Failed to locate JSON field 'folder'. Project.json depot object: "},
        {R"({"project": {"baseProductId": "1", "products": [{"depots": []}]}})",
         "Failed to locate JSON field 'productId'. Product object: "},
        {R"({"project": {"baseProductId": "1", "products": [{"productId": {}, "depots": []}]}})",
         "Cannot convert the value 'productId' in 'Product object'"},
        {R"({"project": {"baseProductId": "1", "products": [7]}})", ""},
    };
    for (const auto& testCase : cases) {
        const std::string& text = testCase.first;
        SCOPED_TRACE(text);
        try {
            ProjectJson::parse(projectObject(text));
            // Reached only if parse returns normally. An exception of another type is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << "no error";
        } catch (const content_system_base::ManifestParsingError& error) {
            EXPECT_NE(error.message().find(testCase.second), std::string::npos) << error.message();
        }
    }
}

}  // namespace
}  // namespace tolvan::offline_products
