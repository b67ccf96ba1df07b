#include "browser/InitialRendererInformation.h"
#include "service_library/LogCapture.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <sstream>

namespace tolvan::browser {
namespace {

std::string startJson(const Poco::JSON::Object& value)
{
    std::ostringstream text;
    value.stringify(text);
    return text.str();
}

Poco::JSON::Object startParsed(const std::string& json)
{
    return *Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
}

TEST(InitialRendererInformationTest, ARecordWithoutOptionalsHasExactlyTheAlwaysMembersAndReadsBackEqual)
{
    InitialRendererInformation record;
    record.installedGameReleaseKeys = {fundamentals::GameReleaseKey("qov_2"), fundamentals::GameReleaseKey("steam_1")};
    record.endpoints = {{"users", "https://users.invalid"}};
    record.clientInstanceId = "instance";
    record.visitId = "visit";
    record.experiments = {{experiments::ExperimentId("e1"), 18446744073709551615ULL}};
    const Poco::JSON::Object value = record.asCefValue();
    std::vector<std::string> names;
    value.getNames(names);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("ownedGameReleaseKeys", "installedGameReleaseKeys",
                                                       "subscribedGameReleaseKeys", "isLoggedIn", "inSingleGameMode",
                                                       "friendsRecentPlaySessions", "clientInstanceId", "visitId",
                                                       "endpoints", "experiments"));
    EXPECT_EQ(value.getValue<std::string>("friendsRecentPlaySessions"), "");
    EXPECT_EQ(value.getObject("experiments")->getValue<std::string>("e1"), "18446744073709551615");
    EXPECT_EQ(InitialRendererInformation::fromCefValue(startParsed(startJson(value))), record);

    InitialRendererInformation full = record;
    full.friendsRecentPlaySessions = "[]";
    full.loginType = frontend_communication::LoginTypes::Register;
    full.brandedGame = fundamentals::GameReleaseKey("qov_7");
    full.connectedPlatforms = std::vector<fundamentals::SupportedPlatform>{};
    full.nvidiaDriverVersion = "535.1";
    full.amdDriverVersion = "";
    const Poco::JSON::Object fullValue = full.asCefValue();
    EXPECT_EQ(fullValue.getValue<std::string>("loginType"), "register");
    EXPECT_TRUE(fullValue.has("connectedPlatformsKey"));
    EXPECT_EQ(InitialRendererInformation::fromCefValue(startParsed(startJson(fullValue))), full);
}

TEST(InitialRendererInformationTest, BadPlatformsAndVariantsAreLeftOutWithAnError)
{
    service_library::LogCapture log;
    const InitialRendererInformation record = InitialRendererInformation::fromCefValue(startParsed(
        R"({"connectedPlatformsKey":["steam",""],"experiments":{"a":"12x","b":"7","c":"18446744073709551616"},)"
        R"("friendsRecentPlaySessions":""})"));
    ASSERT_TRUE(record.connectedPlatforms.has_value());
    EXPECT_EQ(*record.connectedPlatforms,
              (std::vector<fundamentals::SupportedPlatform>{fundamentals::SupportedPlatform("steam")}));
    EXPECT_EQ(log.count("Failed to extract supported Platform from the InitialRendererInformation. Error: "), 1U);
    EXPECT_TRUE(log.contains("Supported platform value cannot be empty"));
    EXPECT_EQ(record.experiments,
              (std::map<experiments::ExperimentId, std::uint64_t>{{experiments::ExperimentId("b"), 7}}));
    EXPECT_TRUE(log.contains("Failed to retrieve experiment 'a' variant '12x' from CEF dictionary: "));
    EXPECT_TRUE(log.contains("Failed to retrieve experiment 'c' variant '18446744073709551616'"));
    EXPECT_FALSE(record.friendsRecentPlaySessions.has_value());
    EXPECT_EQ(startJson(Poco::JSON::Object().set("k", gameIdsToJsonVector({fundamentals::GameReleaseKey("qov_1"),
                                                                           fundamentals::GameReleaseKey("gog_2")}))),
              R"({"k":["qov_1","gog_2"]})");
}

}  // namespace
}  // namespace tolvan::browser
