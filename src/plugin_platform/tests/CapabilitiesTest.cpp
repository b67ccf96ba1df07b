#include "plugin_platform/internals/Capabilities.h"
#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <string>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::Feature;
using test_support::errorMessageOf;

Poco::JSON::Object::Ptr capabilitiesObject(const std::string& text)
{
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

TEST(CapabilitiesTest, AnswersAreReadFeatureByFeature)
{
    service_library::LogCapture log;
    const auto response = internals::parseCapabilitiesResponse(
        capabilitiesObject(R"({"platform_name":"steam","features":["ImportOwnedGames","Foo","ImportOSCompatibility"],)"
                           R"("token":"T"})"));
    EXPECT_EQ(response.platform, fundamentals::SupportedPlatform("steam"));
    EXPECT_EQ(response.features, Feature::ImportOwnedGames | Feature::ImportOsCompatibility);
    EXPECT_EQ(response.token, "T");
    EXPECT_TRUE(log.contains("Failed to parse capability: Unrecognized Feature value: Foo"));

    EXPECT_EQ(errorMessageOf([] {
                  internals::parseCapabilitiesResponse(
                      capabilitiesObject(R"({"platform_name":"steam","features":[]})"));
              }),
              "Missing token field");
    EXPECT_EQ(errorMessageOf([] {
                  internals::parseCapabilitiesResponse(
                      capabilitiesObject(R"({"platform_name":"steam","features":[],"token":null})"));
              }).rfind("Failed to extract token field, error ", 0),
              0U);
    EXPECT_NE(errorMessageOf([] {
                  internals::parseCapabilitiesResponse(
                      capabilitiesObject(R"({"platform_name":"","features":[],"token":"T"})"));
              }).find("Failed to extract platform_name field"),
              std::string::npos);
    EXPECT_THROW(internals::parseCapabilitiesResponse(
                     capabilitiesObject(R"({"platform_name":"steam","features":"all","token":"T"})")),
                 Poco::NullPointerException);
    EXPECT_THROW(internals::parseCapabilitiesResponse({}), Poco::NullPointerException);
}

TEST(CapabilitiesTest, ThePersistentCacheTravelsAsTextMembersOfData)
{
    EXPECT_EQ(internals::parsePersistentCache(capabilitiesObject(R"({"data":{"k":"v"}})")),
              (std::map<std::string, std::string>{{"k", "v"}}));
    EXPECT_TRUE(internals::parsePersistentCache(capabilitiesObject(R"({"data":{}})")).empty());
    EXPECT_NE(errorMessageOf([] { internals::parsePersistentCache(capabilitiesObject(R"({"data":[1]})")); }),
              "no error");
    const auto json = internals::persistentCacheToJson({{"k", "v"}});
    EXPECT_EQ(json->getObject("data")->getValue<std::string>("k"), "v");
}

}  // namespace
}  // namespace tolvan::plugin_platform
