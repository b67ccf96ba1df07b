#include "website_data_legacy/ProductDetailsUpdate.h"

#include "json/JsonSerializer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace tolvan::website_data_legacy {
namespace {

using fundamentals::ProductId;

ProductDetails updatedDetails(const std::string& id)
{
    ProductDetails details(ProductId(id), fundamentals::language::defaultClientLanguage,
                           std::chrono::system_clock::time_point());
    details.title = "Title " + id;
    details.downloads = "{bad";
    details.dlcs = R"({"products":[{"id":4294967296}]})";
    return details;
}

Poco::JSON::Array::Ptr messageValues(const std::string& message)
{
    Poco::JSON::Object::Ptr parsed;
    EXPECT_TRUE(json::JsonSerializer::readFromBuffer(parsed, message)) << message;
    if (parsed.isNull()) {
        return new Poco::JSON::Array;
    }
    EXPECT_EQ(parsed->getValue<std::string>("Command"), "ProductDetailsUpdate");
    const Poco::JSON::Object::Ptr arguments = parsed->getObject("Arguments");
    EXPECT_FALSE(arguments.isNull()) << message;
    const Poco::JSON::Array::Ptr values = arguments.isNull() ? nullptr : arguments->getArray("Values");
    EXPECT_FALSE(values.isNull()) << message;
    return values.isNull() ? new Poco::JSON::Array : values;
}

TEST(ProductDetailsUpdateTest, EmptyContainersGiveAnEmptyList)
{
    EXPECT_EQ(messageValues(buildProductDetailsUpdateFromStrings(std::vector<std::string>{}))->size(), 0U);
    EXPECT_EQ(messageValues(buildProductDetailsUpdateFromStrings(std::deque<std::string>{}))->size(), 0U);
    EXPECT_EQ(messageValues(buildProductDetailsUpdate(std::deque<ProductDetails>{}))->size(), 0U);
}

TEST(ProductDetailsUpdateTest, RecordsGoInTheirOrderAsTheirJsonForm)
{
    const std::deque<ProductDetails> details = {updatedDetails("9"), updatedDetails("10")};
    const auto values = messageValues(buildProductDetailsUpdate(details));
    ASSERT_EQ(values->size(), 2U);
    for (unsigned index = 0; index < values->size(); ++index) {
        const Poco::JSON::Object::Ptr value = values->getObject(index);
        ASSERT_FALSE(value.isNull());
        EXPECT_EQ(value->getValue<std::string>("id"), details[index].productId.str());
        EXPECT_EQ(value->getValue<std::string>("game_type"), "game");
        EXPECT_EQ(value->getValue<std::string>("title"), *details[index].title);
        EXPECT_EQ(value->getValue<std::string>("downloads"), "{bad");
        EXPECT_EQ(value->getObject("dlcs")->getArray("products")->getObject(0)->getValue<std::uint64_t>("id"),
                  4294967296U);
    }
}

TEST(ProductDetailsUpdateTest, TextsGoInVerbatim)
{
    const std::vector<std::string> texts = {R"({"id":"1"})", "not json", R"([ 1,  2 ])"};
    const std::string message = buildProductDetailsUpdateFromStrings(texts);
    EXPECT_EQ(message,
              R"({"Arguments":{"Values":[ {"id":"1"}, not json, [ 1,  2 ] ]},"Command":"ProductDetailsUpdate"})");
    const std::deque<std::string> queued(texts.begin(), texts.end());
    EXPECT_EQ(buildProductDetailsUpdateFromStrings(queued), message);
}

}  // namespace
}  // namespace tolvan::website_data_legacy
