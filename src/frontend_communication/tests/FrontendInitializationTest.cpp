#include "frontend_communication/FrontendInitializationData.h"

#include "cloud_storage/CloudSynchronization.h"
#include "communication/Actions.h"
#include "frontend_communication/GameViewTabId.h"
#include "frontend_communication/SettingsData.h"
#include "frontend_communication/WindowIds.h"
#include "frontend_communication/tests/FrontendTestSupport.h"
#include "frontend_communication/tests/SettingsTestSupport.h"
#include "fundamentals/Constants.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/SettingsDataKeys.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/LogicErrorOf.h"
#include "json/Object.h"

#include <Poco/JSON/Array.h>
#include <QTime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace tolvan::frontend_communication {
namespace {

using testing_support::FreshSettings;
using testing_support::FrontendFixture;
using testing_support::messageArguments;

class SettingsDataTest : public ::testing::Test, public FreshSettings {
protected:
    Poco::JSON::Object::Ptr written(std::uint64_t userId = 7)
    {
        fundamentals::JsonMessageBuilder message;
        SettingsData(*preferences, userId).fillJson(message.makeCommand("SetSettingsData"));
        return messageArguments(message.toString());
    }
};

TEST_F(SettingsDataTest, SchedulesAreTwoDigitTimesAndUnsetValuesHaveTheirEmptyForms)
{
    preferences->setBandwidthLimitScheduleStop(QTime(7, 30));
    preferences->setBandwidthLimitScheduleStart(QTime(23, 15));
    preferences->setBandwidthLimitValue(fundamentals::nullOpt);
    preferences->setExtrasDirectoryPath(fundamentals::nullOpt);
    preferences->setProblemReportsDisallowed(true);
    const auto settings = written();
    EXPECT_EQ(settings->getValue<std::string>("bandwidthLimitScheduleStop"), "07:30");
    EXPECT_EQ(settings->getValue<std::string>("bandwidthLimitScheduleStart"), "23:15");
    EXPECT_EQ(settings->getValue<int>("bandwidthLimitValue"), 0);
    EXPECT_FALSE(settings->getValue<bool>("sendBugReports"));
    EXPECT_EQ(settings->getObject("subscriptionVisibility")->size(), 0U);
    EXPECT_TRUE(settings->has("overlaySuppressOtherGameInvites"));

    const std::string defaultExtras = settings->getValue<std::string>("extrasPath");
    preferences->setExtrasDirectoryPath(std::string("/t/extras"));
    preferences->setBandwidthLimitValue(http::BytesPerSecond(4096));
    const auto changed = written();
    EXPECT_EQ(changed->getValue<std::string>("extrasPath"), "/t/extras");
    EXPECT_NE(defaultExtras, "/t/extras");
    EXPECT_EQ(changed->getValue<int>("bandwidthLimitValue"), 4096);
}

TEST_F(SettingsDataTest, EachNotificationKeyHoldsExactlyItsTwoFlags)
{
    preferences->setNotifWishlist(preferences::Preferences::NotificationLocation::Desktop, false);
    preferences->setNotifWishlist(preferences::Preferences::NotificationLocation::Overlay, true);
    const auto settings = written();
    const char* keys[] = {
        "notifChatMessage",           "notifFriendInvite",        "notifGameInvite",      "notifFriendOnline",
        "notifFriendStartsGame",      "notifDownloadStatus",      "notifWishlist",        "notifAnnouncement",
        "notifSoundChatMessage",      "notifSoundFriendInvite",   "notifSoundGameInvite", "notifSoundFriendOnline",
        "notifSoundFriendStartsGame", "notifSoundDownloadStatus", "notifSoundWishlist",   "notifSoundAnnouncement"};
    for (const char* key : keys) {
        const auto flags = settings->getObject(key);
        ASSERT_FALSE(flags.isNull()) << key;
        std::vector<std::string> names;
        flags->getNames(names);
        EXPECT_THAT(names, ::testing::UnorderedElementsAre("desktop", "overlay")) << key;
        EXPECT_TRUE(flags->get("desktop").isBoolean() && flags->get("overlay").isBoolean()) << key;
    }
    EXPECT_FALSE(settings->getObject("notifWishlist")->getValue<bool>("desktop"));
    EXPECT_TRUE(settings->getObject("notifWishlist")->getValue<bool>("overlay"));
}

TEST_F(SettingsDataTest, AStoredTextThatIsNoObjectGivesAnEmptyObjectAndAWarning)
{
    preferences->setSubscriptionVisibility(7, R"({"steam":{"sub":"hidden"}})");
    EXPECT_EQ(written()->getObject("subscriptionVisibility")->getObject("steam")->getValue<std::string>("sub"),
              "hidden");
    // A settings file edited by hand: the setters never store such a text.
    preferences.reset();
    std::ofstream(fundamentals::constants::userConfigurationFilePath, std::ios::trunc)
        << R"({"closeExternalClientAfterGameIsQuit": "\"x\"}, \"Forged\": {"})";
    preferences = preferences::Preferences::createForTesting();
    const service_library::LogCapture log(4);
    const auto settings = written();
    EXPECT_EQ(settings->getObject("closeExternalClientAfterGameIsQuit")->size(), 0U);
    EXPECT_FALSE(settings->has("Forged"));
    EXPECT_TRUE(log.contains("The stored setting 'closeExternalClientAfterGameIsQuit' is no JSON object"));
}

TEST(FrontendInitializationTest, TheMainPageStartsWithTheEndpointsLanguagesAndTheRightPage)
{
    // The environment file is read once per process: the page starts in a child of its own.
    const std::string result = service_library::testing_support::runInChild([] {
        FreshSettings settings;
        // The configured hosts, the backend's own override of one of them included.
        preferences::ConfigurationProvider::initialize(
            json::Object::parse(R"({"end_points": {"users": "users.remote.invalid"}})"),
            preferences::EndpointOverrides::Enabled);
        const service_library::LogCapture log(8);
        testing_support::RecordingPage page;
        settings.preferences->setStartingPage("library");
        sendFrontendInitializationData(page, *settings.preferences, fundamentals::ProductId("5"), std::string("store"),
                                       7);
        sendFrontendInitializationData(page, *settings.preferences, {}, std::string("store"), 7);
        sendFrontendInitializationData(page, *settings.preferences, {}, fundamentals::nullOpt, 7);
        std::string report;
        for (const auto& text : page.messages) {
            const auto arguments = messageArguments(text);
            report += testing_support::messageCommand(text) + " " + arguments->getValue<std::string>("StartupPage") +
                      " " + arguments->optValue<std::string>("StartupPageGameId", "-") + ";";
        }
        const auto first = messageArguments(page.messages[0]);
        const auto endpoints = first->getObject("Endpoints");
        std::size_t secure = 0;
        std::vector<std::string> names;
        endpoints->getNames(names);
        for (const auto& name : names) {
            secure += endpoints->getValue<std::string>(name).rfind("https://", 0) == 0 ? 1 : 0;
        }
        const auto languages = first->getArray("Languages");
        std::size_t complete = 0;
        for (std::size_t index = 0; index < languages->size(); ++index) {
            const auto language = languages->getObject(static_cast<unsigned>(index));
            complete += language->has("EnglishName") && language->has("NativeName") && language->has("Code") ? 1 : 0;
        }
        report += fmt::format(
            " endpoints={} secure={} users={} languages={} complete={} launcher={} settings={} "
            "versions={} clientId={}",
            names.size(), secure, endpoints->getValue<std::string>("Users"), languages->size(), complete,
            log.count("Launcher mode: using game id 5."), first->getObject("SettingsData")->has("limitBandwidth"),
            first->getObject("ClientVersions")->size(), first->getValue<std::string>("ClientId").size());
        return report;
    });
    EXPECT_EQ(result, "Initialize game_view 5;Initialize store -;Initialize library -; endpoints=20 secure=20 "
                      "users=https://users.remote.invalid languages=85 complete=85 launcher=1 settings=true versions=4 "
                      "clientId=17");
}

TEST(FrontendInitializationTest, CloudSynchronisationTimesAreWholeSecondsOrNull)
{
    using TimePoint = cloud_storage::CloudSynchronization::TimePoint;
    const cloud_storage::CloudSynchronization synchronization(fundamentals::ProductId("8"), fundamentals::nullOpt,
                                                              TimePoint(std::chrono::seconds(1700000000)));
    fundamentals::JsonMessageBuilder::JsonObject object;
    addCloudSynchronization(object, synchronization, true);
    addOverlayInfo(object, false);
    EXPECT_EQ(object.toString(), R"({"isCloudStorageSupported":true,"isOverlaySupported":false,)"
                                 R"("lastSyncFailure":null,"lastSyncSuccess":1700000000})");
}

class GameReleaseKeySenderTest : public ::testing::Test, public FrontendFixture {
protected:
    GameReleaseKeySender sender{page};
};

TEST_F(GameReleaseKeySenderTest, HoldsTheListsUntilThePageHasInitialisedThenPassesThem)
{
    using fundamentals::GameReleaseKey;
    const GameReleaseKey one("qov_1");
    publish(std::make_unique<communication::NotifyGameInstalledAction>(one, communication::GameReleaseKeys{one}));
    publish(std::make_unique<communication::OwnedGameReleaseKeysChangedAction>(
        12, communication::GameReleaseKeys{GameReleaseKey("steam_4")}, false));
    EXPECT_TRUE(page.messages.empty());
    publish(std::make_unique<communication::FrontendInitializedAction>());
    publish(std::make_unique<communication::UserChangedAction>(12, communication::GameReleaseKeys{one},
                                                               communication::GameReleaseKeys{}));
    EXPECT_THAT(
        page.messages,
        ::testing::ElementsAre(
            R"({"Arguments":{"GameReleaseKeys":[ "qov_1" ],"UpdateType":"add"},"Command":"InstalledGameReleaseKeys"})",
            R"({"Arguments":{"GameReleaseKeys":[ "steam_4" ],"UpdateType":"remove","UserId":"12"},)"
            R"("Command":"OwnedGameReleaseKeys"})",
            R"({"Arguments":{"GameReleaseKeys":[ "qov_1" ],"UpdateType":"set","UserId":"12"},)"
            R"("Command":"OwnedGameReleaseKeys"})",
            R"({"Arguments":{"GameReleaseKeys":[  ],"UpdateType":"set","UserId":"12"},)"
            R"("Command":"SubscribedGameReleaseKeys"})"));
}

// A page that initialises again is a new document: it gets every list whole, as the changes left it,
// each time it loads, and nothing of a list it was never told of.
struct ReloadCase {
    const char* name;
    std::function<void(GameReleaseKeySenderTest&)> changes;
    std::vector<std::string> expected;
};

class GameReleaseKeySenderReloadTest : public GameReleaseKeySenderTest,
                                       public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(GameReleaseKeySenderReloadTest, APageThatLoadsAgainGetsEveryListWhole)
{
    publish(std::make_unique<communication::FrontendInitializedAction>());
    GetParam().changes(*this);
    for (int load = 1; load <= 2; ++load) {
        page.messages.clear();
        publish(std::make_unique<communication::FrontendInitializedAction>());
        EXPECT_THAT(page.messages, ::testing::ElementsAreArray(GetParam().expected)) << "load " << load;
    }
}

namespace reload {

using fundamentals::GameReleaseKey;
using Keys = communication::GameReleaseKeys;

void install(GameReleaseKeySenderTest& test, const Keys& keys)
{
    test.publish(std::make_unique<communication::NotifyGameInstalledAction>(keys.front(), keys));
}

void uninstall(GameReleaseKeySenderTest& test, const Keys& keys)
{
    test.publish(std::make_unique<communication::NotifyGameUninstalledAction>(keys.front(), keys));
}

void own(GameReleaseKeySenderTest& test, const Keys& keys, bool owned)
{
    test.publish(std::make_unique<communication::OwnedGameReleaseKeysChangedAction>(7, keys, owned));
}

void subscribe(GameReleaseKeySenderTest& test, const Keys& keys, bool inSubscription)
{
    test.publish(std::make_unique<communication::SubscribedGameReleaseKeysChangedAction>(7, keys, inSubscription));
}

void user(GameReleaseKeySenderTest& test, const Keys& owned, const Keys& subscribed)
{
    test.publish(std::make_unique<communication::UserChangedAction>(7, owned, subscribed));
}

const GameReleaseKey q1("qov_1");
const GameReleaseKey q2("qov_2");
const GameReleaseKey q3("qov_3");
const GameReleaseKey s4("steam_4");

}  // namespace reload

INSTANTIATE_TEST_SUITE_P(
    Lists, GameReleaseKeySenderReloadTest,
    ::testing::Values(ReloadCase{"NothingHeard", [](GameReleaseKeySenderTest&) {}, {}},
                      ReloadCase{"InstalledOnly",
                                 [](GameReleaseKeySenderTest& test) {
                                     reload::install(test, {reload::q1, reload::q2});
                                     reload::uninstall(test, {reload::q1});
                                     reload::install(test, {reload::q2, reload::q3});
                                 },
                                 {R"({"Arguments":{"GameReleaseKeys":[ "qov_2", "qov_3" ],"UpdateType":"set"},)"
                                  R"("Command":"InstalledGameReleaseKeys"})"}},
                      ReloadCase{
                          "EveryList",
                          [](GameReleaseKeySenderTest& test) {
                              reload::install(test, {reload::q1});
                              reload::user(test, {reload::q1, reload::s4}, {reload::q2});
                              reload::own(test, {reload::q3}, true);
                              reload::own(test, {reload::s4}, false);
                              reload::subscribe(test, {reload::q2}, false);
                          },
                          {R"({"Arguments":{"GameReleaseKeys":[ "qov_1" ],"UpdateType":"set"},)"
                           R"("Command":"InstalledGameReleaseKeys"})",
                           R"({"Arguments":{"GameReleaseKeys":[ "qov_1", "qov_3" ],"UpdateType":"set","UserId":"7"},)"
                           R"("Command":"OwnedGameReleaseKeys"})",
                           R"({"Arguments":{"GameReleaseKeys":[  ],"UpdateType":"set","UserId":"7"},)"
                           R"("Command":"SubscribedGameReleaseKeys"})"}},
                      ReloadCase{"AnAddOfAKeyHeldAlreadyAndARemoveOfAnUnknownOne",
                                 [](GameReleaseKeySenderTest& test) {
                                     reload::own(test, {reload::q1, reload::q1}, true);
                                     reload::own(test, {reload::q1}, true);
                                     reload::own(test, {reload::q2}, false);
                                 },
                                 {R"({"Arguments":{"GameReleaseKeys":[ "qov_1" ],"UpdateType":"set","UserId":"7"},)"
                                  R"("Command":"OwnedGameReleaseKeys"})"}},
                      ReloadCase{"AnotherUserReplacesTheLists",
                                 [](GameReleaseKeySenderTest& test) {
                                     reload::user(test, {reload::q1}, {reload::q2});
                                     test.publish(std::make_unique<communication::UserChangedAction>(
                                         8, reload::Keys{reload::q3}, reload::Keys{}));
                                 },
                                 {R"({"Arguments":{"GameReleaseKeys":[ "qov_3" ],"UpdateType":"set","UserId":"8"},)"
                                  R"("Command":"OwnedGameReleaseKeys"})",
                                  R"({"Arguments":{"GameReleaseKeys":[  ],"UpdateType":"set","UserId":"8"},)"
                                  R"("Command":"SubscribedGameReleaseKeys"})"}}),
    [](const ::testing::TestParamInfo<ReloadCase>& info) { return std::string(info.param.name); });

struct WindowNameCase {
    std::function<bool(const std::string&)> test;
    const char* name;
    bool expected;
};

class WindowNamesTest : public ::testing::TestWithParam<WindowNameCase> {};

TEST_P(WindowNamesTest, ComparesWholeNamesExactlyAndPrefixesByTheirStart)
{
    EXPECT_EQ(GetParam().test(GetParam().name), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowNamesTest,
    ::testing::Values(WindowNameCase{isGameEditWindow, "gameEditWindow", true},
                      WindowNameCase{isGameEditWindow, "gameEditWindowqov_5", true},
                      WindowNameCase{isGameEditWindow, "gameEdit", false},
                      WindowNameCase{isMainWindow, "mainWindow2", false},
                      WindowNameCase{isMainWindow, "mainWindow", true},
                      WindowNameCase{isAuthenticationWindow, "authenticationWindow", true},
                      WindowNameCase{isChatWindow, "tolvanChatWindow", true},
                      WindowNameCase{isSettingsWindow, "tolvanSettingsWindow", true},
                      WindowNameCase{isFindFriendsWindow, "findFriendsWindow", true},
                      WindowNameCase{isFriendsListWindow, "FriendsListWindow", false},
                      WindowNameCase{isRecentCustomizationWindow, "recentViewCustomizationWindow", true},
                      WindowNameCase{isWhatsNewWindow, "whatsNewWindow", true},
                      WindowNameCase{isCloudSyncConflictWindow, "cloudSyncConflictWindow", true},
                      WindowNameCase{isCloudSyncQuotaExceededWindow, "cloudSyncQuotaExceededWindow", true},
                      WindowNameCase{isGameConfigWindow, "gameConfigWindow_steam_3", true},
                      WindowNameCase{isPlatformDisconnectPromptWindow, "platformDisconnectPromptepic", true},
                      WindowNameCase{isPlatformConflictPromptWindow, "platformConflictPrompt", true},
                      WindowNameCase{isPluginFeaturePromptWindow, "pluginFeaturesPrompt_p1", true},
                      WindowNameCase{isPluginFeaturePromptWindow, "pluginFeaturePrompt", false}));

TEST(GameViewTabNamesTest, ReadsTheExactNamesOnly)
{
    EXPECT_EQ(fromString("activity"), GameViewTabId::ActivityFeed);
    EXPECT_EQ(fromString("gamehub"), GameViewTabId::Gamehub);
    EXPECT_EQ(fromString("captures"), GameViewTabId::Captures);
    EXPECT_EQ(fromString("extras"), GameViewTabId::Extras);
    EXPECT_EQ(fromString("store"), GameViewTabId::Store);
    EXPECT_EQ(fromString("shortcuts"), GameViewTabId::Shortcuts);
    EXPECT_EQ(test_support::logicErrorOf([] { (void)fromString("Captures"); }), "Unrecognized TabId value: Captures");
}

}  // namespace
}  // namespace tolvan::frontend_communication
