#include "browser/ClientRenderDelegate.h"

#include "service_library/LogCapture.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <gmock/gmock.h>

#include <sstream>
#include <tuple>

namespace tolvan::browser {
namespace {

using fundamentals::GameReleaseKey;

PageScriptValues delegateValues()
{
    PageScriptValues values;
    values.os = "osx";
    values.osVersion = "macOS Sonoma";
    values.environment = "test";
    values.loggingLevel = 7;
    values.settingsDataJson = R"({"language":"en-US"})";
    values.userId = 42;
    values.username = "a \"name\" </script>\u2028";
    values.avatar = "file:///cache/avatar.png";
    values.presence = "away";
    values.installationSource = "qov";
    values.clientId = "client";
    return values;
}

// The object the script assigns to the member of window.
Poco::JSON::Object::Ptr assigned(const std::string& script, const std::string& member)
{
    const std::string start = "window." + member + " = ";
    const std::size_t at = script.find(start);
    EXPECT_NE(at, std::string::npos) << script;
    const std::size_t end = script.find("\n};", at);
    return Poco::JSON::Parser()
        .parse(script.substr(at + start.size(), end + 2 - at - start.size()))
        .extract<Poco::JSON::Object::Ptr>();
}

std::string stringified(const Poco::Dynamic::Var& value)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(value, text);
    return text.str();
}

TEST(ClientRenderDelegateTest, TheInitObjectOfASignedOutPage)
{
    InitialRendererInformation start;
    start.installedGameReleaseKeys = {GameReleaseKey("steam_4"), GameReleaseKey("qov_1")};
    start.endpoints = {{"store", "https://store.invalid"}};
    start.clientInstanceId = "instance";
    PageScriptValues values = delegateValues();
    values.userId = 0;
    const Poco::JSON::Object::Ptr data =
        assigned(ClientRenderDelegate(start).tolvanInitDataJs(values), "tolvanInitData");
    EXPECT_EQ(stringified(data->get("initialGameReleaseKeys")),
              R"({"installedGameReleaseKeys":["steam_4","qov_1"],"ownedGameReleaseKeys":null})");
    EXPECT_TRUE(data->isNull("friendsRecentPlaySessions"));
    EXPECT_TRUE(data->isNull("connectedPlatforms"));
    EXPECT_EQ(stringified(data->get("driverVersions")), R"({"amd":null,"nvidia":null})");
    EXPECT_EQ(stringified(data->get("endpoints")), R"({"store":"https://store.invalid"})");
    EXPECT_EQ(data->getValue<std::string>("os"), "osx");
    EXPECT_EQ(data->getValue<int>("loggingLevel"), 7);
    EXPECT_EQ(stringified(data->get("settingsData")), R"({"language":"en-US"})");
    EXPECT_FALSE(data->getValue<bool>("inSingleGameMode"));
    const Poco::JSON::Object::Ptr user = data->getObject("userData");
    EXPECT_EQ(user->getValue<std::string>("userId"), "0");
    EXPECT_EQ(user->getValue<std::string>("avatar"), "");
    EXPECT_EQ(user->getValue<std::string>("username"), values.username);
    EXPECT_EQ(user->getArray("experiments")->size(), 0U);
}

TEST(ClientRenderDelegateTest, TheInitObjectOfASignedInPage)
{
    InitialRendererInformation start;
    start.isLoggedIn = true;
    start.subscribedGameReleaseKeys = {GameReleaseKey("qov_7")};
    start.connectedPlatforms = std::vector<fundamentals::SupportedPlatform>{};
    start.friendsRecentPlaySessions = R"( [ {"friend": "7"} ] )";
    start.experiments = {{experiments::ExperimentId("e1"), 18446744073709551615ULL}};
    start.nvidiaDriverVersion = "535.1";
    start.inSingleGameMode = true;
    const Poco::JSON::Object::Ptr data =
        assigned(ClientRenderDelegate(start).tolvanInitDataJs(delegateValues()), "tolvanInitData");
    EXPECT_EQ(stringified(data->get("initialGameReleaseKeys")),
              R"({"installedGameReleaseKeys":[],"ownedGameReleaseKeys":null,"subscribedGameReleaseKeys":["qov_7"]})");
    EXPECT_EQ(stringified(data->get("connectedPlatforms")), "[]");
    EXPECT_EQ(stringified(data->get("friendsRecentPlaySessions")), R"([{"friend":"7"}])");
    EXPECT_EQ(stringified(data->get("driverVersions")), R"({"amd":null,"nvidia":"535.1"})");
    EXPECT_TRUE(data->getValue<bool>("inSingleGameMode"));
    const Poco::JSON::Object::Ptr user = data->getObject("userData");
    EXPECT_EQ(user->getValue<std::string>("userId"), "42");
    EXPECT_EQ(user->getValue<std::string>("avatar"), "file:///cache/avatar.png");
    EXPECT_EQ(stringified(user->get("experiments")), R"([{"id":"e1","variant":18446744073709551615}])");
}

TEST(ClientRenderDelegateTest, StoredSessionsThatAreNoJsonReachThePageAsNull)
{
    for (const std::string& stored : {std::string("x;alert(1)"), std::string("[1]; alert(1)"), std::string("{")}) {
        service_library::LogCapture log;
        InitialRendererInformation start;
        start.friendsRecentPlaySessions = stored;
        const std::string script = ClientRenderDelegate(start).tolvanInitDataJs(delegateValues());
        EXPECT_EQ(script.find("alert"), std::string::npos) << stored;
        EXPECT_TRUE(assigned(script, "tolvanInitData")->isNull("friendsRecentPlaySessions")) << stored;
        EXPECT_EQ(log.count("The stored friends' recent play sessions are no JSON"), 1U) << stored;
    }
}

TEST(ClientRenderDelegateTest, TheLoginPageGetsItsWindowNameAndInitObject)
{
    InitialRendererInformation start;
    start.clientInstanceId = "instance";
    start.visitId = "visit";
    PageScriptValues values = delegateValues();
    values.campaignParamsForLogin = std::string("utm=1");
    std::string script = ClientRenderDelegate(start).loginInitDataJs(values);
    EXPECT_EQ(script.rfind("window.name = \"authenticationWindow\";\n", 0), 0U) << script;
    Poco::JSON::Object::Ptr data = assigned(script, "loginInitData");
    EXPECT_EQ(data->getValue<std::string>("loginType"), "previousSession");
    EXPECT_TRUE(data->isNull("brandedGame"));
    EXPECT_EQ(data->getValue<std::string>("campaignParamsForLogin"), "utm=1");
    EXPECT_EQ(data->getValue<std::string>("clientId"), "client");
    EXPECT_EQ(data->getValue<std::string>("clientInstanceId"), "instance");
    EXPECT_EQ(data->getValue<std::string>("visitId"), "visit");
    EXPECT_FALSE(data->has("userData"));

    start.loginType = frontend_communication::LoginTypes::Register;
    start.brandedGame = GameReleaseKey("qov_9");
    values.campaignParamsForLogin = fundamentals::nullOpt;
    data = assigned(ClientRenderDelegate(start).loginInitDataJs(values), "loginInitData");
    EXPECT_EQ(data->getValue<std::string>("loginType"), "register");
    EXPECT_EQ(data->getValue<std::string>("brandedGame"), "qov_9");
    EXPECT_TRUE(data->isNull("campaignParamsForLogin"));
}

TEST(ClientRenderDelegateTest, OnlyChangesOfTheEditableFocusAreReported)
{
    ClientRenderDelegate delegate{InitialRendererInformation()};
    struct Row {
        bool editable;
        std::optional<bool> reported;
    };
    for (const Row& row : std::vector<Row>{{false, std::nullopt},
                                           {true, true},
                                           {true, std::nullopt},
                                           {false, false},
                                           {false, std::nullopt},
                                           {true, true}}) {
        EXPECT_EQ(delegate.OnFocusedNodeChanged(row.editable), row.reported);
    }
}

}  // namespace
}  // namespace tolvan::browser

#include "preferences/Preferences.h"

namespace tolvan::browser {
namespace {

TEST(ClientRenderDelegateTest, TheStoredUserIdAsANumber)
{
    for (const auto& [stored, expected, error] : std::vector<std::tuple<std::string, std::uint64_t, bool>>{
             {"", 0, false},
             {"42", 42, false},
             {"18446744073709551615", 18446744073709551615ULL, false},
             {"18446744073709551616", 0, true},
             {"12x", 0, true},
             {"-1", 0, true},
         }) {
        service_library::LogCapture log;
        preferences::Preferences& settings = preferences::Preferences::Instance();
        settings.setUserId(stored);
        EXPECT_EQ(currentUserId(settings), expected) << stored;
        settings.setUserId("");
        EXPECT_EQ(log.count("Failed to convert stored user ID '" + stored + "' to UserIdType."), error ? 1U : 0U)
            << stored;
    }
}

}  // namespace
}  // namespace tolvan::browser

#include "service_library/tests/ChildProcess.h"

namespace tolvan::browser {
namespace {

TEST(ClientRenderDelegateTest, TheSettingsOfTheMomentGoIntoThePageValues)
{
    // The environment is read once per process: in a child, so that other tests read their own.
    EXPECT_EQ(service_library::testing_support::runInChild([] {
                  preferences::Preferences& settings = preferences::Preferences::Instance();
                  for (const auto& [stored, presence] : std::vector<std::pair<std::string, std::string>>{
                           {"away", "online"}, {"invisible", "invisible"}, {"", "online"}, {"Offline", "online"}}) {
                      settings.setUserPresence(0, stored);
                      EXPECT_EQ(currentPageScriptValues(settings).presence, presence) << stored;
                  }
                  settings.setUserId("12x");
                  const PageScriptValues values = currentPageScriptValues(settings);
                  EXPECT_EQ(values.userId, 0U);
                  EXPECT_EQ(values.avatar, "");
                  EXPECT_EQ(values.os, "osx");
                  EXPECT_FALSE(values.ownDomains.empty());
                  settings.setUserId("");
                  return ::testing::Test::HasFailure() ? std::string("failed in the child") : std::string("passed");
              }),
              "passed");
}

}  // namespace
}  // namespace tolvan::browser
