#include "browser/RendererStartData.h"
#include "browser/CefClientApp.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "experiments/UserExperiment.h"
#include "external_platforms/PlatformConnectionEntity.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "sql_fundamentals/PlayTask.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/SubscriptionRelease.h"
#include "website_data/FriendsRecentPlaySessions.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>
#include <gmock/gmock.h>

#include <sstream>

namespace tolvan::browser {
namespace {

using external_platforms::PlatformConnectionEntity;
using external_platforms::PlatformConnectionState;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;

constexpr unsigned long long startUser = 31;

std::vector<std::string> startKeyTexts(const std::vector<GameReleaseKey>& keys)
{
    std::vector<std::string> texts;
    for (const GameReleaseKey& key : keys) {
        texts.push_back(key.str());
    }
    return texts;
}

class RendererStartDataTest : public test_support::MainDatabaseTest {
protected:
    // Stored games announce themselves on this queue.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};

    RendererStartSources sources(unsigned long long userId, bool loggedIn)
    {
        RendererStartSources result;
        result.userId = [userId] { return userId; };
        result.isLoggedIn = [loggedIn] { return loggedIn; };
        result.ownedGames = [](unsigned long long user) {
            return user == startUser ? std::vector<GameReleaseKey>{GameReleaseKey("qov_5")}
                                     : std::vector<GameReleaseKey>{};
        };
        result.installedStoreGames = [] {
            return std::vector<GameReleaseKey>{GameReleaseKey("qov_1207"), GameReleaseKey("qov_1208")};
        };
        result.endpoints = [] { return std::unordered_map<std::string, std::string>{{"store", "https://s.invalid"}}; };
        result.driverVersions = [] {
            return std::make_pair(std::optional<std::string>("535.1"), std::optional<std::string>());
        };
        return result;
    }

    static RendererStartSettings settings()
    {
        return RendererStartSettings{frontend_communication::LoginTypes::Register, GameReleaseKey("qov_9"), "instance",
                                     "visit", true};
    }

    // The user's rows of every kind the start data reads, committed for the record's own sessions.
    void storeUserRows()
    {
        session() << PlatformConnectionEntity(startUser, SupportedPlatform("steam"),
                                              PlatformConnectionState::Connected);
        session() << PlatformConnectionEntity(startUser, SupportedPlatform("epic"),
                                              PlatformConnectionState::Disconnected);
        session() << website_data::FriendsRecentPlaySessions(
            startUser, R"([{"friend":"7"}])",
            website_data::FriendsRecentPlaySessions::TimePoint(std::chrono::seconds(5)));
        session() << experiments::UserExperiment(startUser,
                                                 experiments::Experiment(experiments::ExperimentId("e1"), 10, 9),
                                                 fundamentals::Optional<std::uint64_t>(4));
        session() << experiments::UserExperiment(
            startUser, experiments::Experiment(experiments::ExperimentId("e2"), 10, fundamentals::nullOpt),
            fundamentals::Optional<std::uint64_t>(3));
        session() << sql_fundamentals::PlayTask(GameReleaseKey("qov_1207"), startUser, 0,
                                                fundamentals::Optional<std::string>("game.exe"), fundamentals::nullOpt,
                                                fundamentals::nullOpt, sql_fundamentals::PlayTaskType::Custom, true);
        session() << external_platforms_fundamentals::InstalledExternalProduct(GameReleaseKey("steam_42"));
        sql_fundamentals::storeLibraryReleases(session(), startUser, {GameReleaseKey("qov_77")});
        session() << user_library::SubscriptionRelease(GameReleaseKey("qov_77"), startUser,
                                                       {external_platforms_fundamentals::SubscriptionName("GP")});
        reopenDatabase();
    }
};

TEST_F(RendererStartDataTest, TheSignedInUserGetsEveryListOfTheMainDatabase)
{
    storeUserRows();
    const InitialRendererInformation information = fillInitialRendererInformation(settings(), sources(startUser, true));
    EXPECT_EQ(startKeyTexts(information.installedGameReleaseKeys),
              (std::vector<std::string>{"steam_42", "qov_1207", "qov_1207", "qov_1208"}));
    EXPECT_EQ(startKeyTexts(information.ownedGameReleaseKeys), (std::vector<std::string>{"qov_5"}));
    EXPECT_EQ(startKeyTexts(information.subscribedGameReleaseKeys), (std::vector<std::string>{"qov_77"}));
    EXPECT_EQ(information.friendsRecentPlaySessions, std::optional<std::string>(R"([{"friend":"7"}])"));
    EXPECT_EQ(information.connectedPlatforms,
              std::optional(std::vector<SupportedPlatform>{SupportedPlatform("steam")}));
    // A final variant wins over the assigned one.
    EXPECT_EQ(information.experiments,
              (std::map<experiments::ExperimentId, std::uint64_t>{{experiments::ExperimentId("e1"), 9},
                                                                  {experiments::ExperimentId("e2"), 3}}));
    EXPECT_TRUE(information.isLoggedIn);
    EXPECT_EQ(information.loginType, frontend_communication::LoginTypes::Register);
    EXPECT_EQ(information.brandedGame, GameReleaseKey("qov_9"));
    EXPECT_EQ(information.clientInstanceId, "instance");
    EXPECT_EQ(information.visitId, "visit");
    EXPECT_TRUE(information.inSingleGameMode);
    EXPECT_EQ(information.nvidiaDriverVersion, std::optional<std::string>("535.1"));
    EXPECT_FALSE(information.amdDriverVersion.has_value());
    EXPECT_EQ(InitialRendererInformation::fromCefValue(information.asCefValue()), information);
}

TEST_F(RendererStartDataTest, SignedOutOnlyTheStartSettingsAreFilled)
{
    storeUserRows();
    for (const auto& [userId, loggedIn] :
         std::vector<std::pair<unsigned long long, bool>>{{0, true}, {startUser, false}, {0, false}}) {
        const Poco::JSON::Object dictionary =
            fillInitialRendererInformation(settings(), sources(userId, loggedIn)).asCefValue();
        for (const char* list : {"installedGameReleaseKeys", "ownedGameReleaseKeys", "subscribedGameReleaseKeys"}) {
            ASSERT_TRUE(dictionary.getArray(list)) << list;
            EXPECT_EQ(dictionary.getArray(list)->size(), 0U) << list;
        }
        EXPECT_EQ(dictionary.getValue<std::string>("friendsRecentPlaySessions"), "");
        EXPECT_EQ(dictionary.getObject("experiments")->size(), 0U);
        EXPECT_FALSE(dictionary.has("connectedPlatformsKey"));
        EXPECT_EQ(dictionary.getObject("endpoints")->getValue<std::string>("store"), "https://s.invalid");
        EXPECT_EQ(dictionary.getValue<std::string>("clientInstanceId"), "instance");
        EXPECT_EQ(dictionary.getValue<std::string>("visitId"), "visit");
        EXPECT_TRUE(dictionary.getValue<bool>("inSingleGameMode"));
    }
}

TEST_F(RendererStartDataTest, ConnectedPlatformsAreKnownOnceARowIsNotUnknown)
{
    struct Row {
        std::vector<std::pair<std::string, PlatformConnectionState>> rows;
        std::optional<std::vector<SupportedPlatform>> expected;
    };
    const std::vector<Row> rows = {
        {{}, std::nullopt},
        {{{"steam", PlatformConnectionState::Unknown}, {"epic", PlatformConnectionState::Unknown}}, std::nullopt},
        {{{"steam", PlatformConnectionState::Disconnected}}, std::vector<SupportedPlatform>{}},
        {{{"steam", PlatformConnectionState::Connected}, {"epic", PlatformConnectionState::Unknown}},
         std::vector<SupportedPlatform>{SupportedPlatform("steam")}},
    };
    for (const Row& row : rows) {
        execute("DELETE FROM PlatformConnections");
        for (const auto& [platform, state] : row.rows) {
            session() << PlatformConnectionEntity(startUser, SupportedPlatform(platform), state);
        }
        reopenDatabase();
        EXPECT_EQ(fillInitialRendererInformation(settings(), sources(startUser, true)).connectedPlatforms, row.expected)
            << row.rows.size();
    }
}

TEST_F(RendererStartDataTest, AFailedReadKeepsWhatWasFilledAndTheExperiments)
{
    session() << PlatformConnectionEntity(startUser, SupportedPlatform("steam"), PlatformConnectionState::Connected);
    session() << external_platforms_fundamentals::InstalledExternalProduct(GameReleaseKey("steam_42"));
    session() << experiments::UserExperiment(startUser, experiments::Experiment(experiments::ExperimentId("e1"), 10, 9),
                                             fundamentals::Optional<std::uint64_t>(4));
    execute("DROP TABLE FriendsRecentPlaySessions");
    reopenDatabase();
    service_library::LogCapture log;
    const InitialRendererInformation information = fillInitialRendererInformation(settings(), sources(startUser, true));
    EXPECT_EQ(startKeyTexts(information.installedGameReleaseKeys), (std::vector<std::string>{"steam_42"}));
    EXPECT_TRUE(information.ownedGameReleaseKeys.empty());
    EXPECT_TRUE(information.subscribedGameReleaseKeys.empty());
    EXPECT_FALSE(information.connectedPlatforms.has_value());
    EXPECT_EQ(information.experiments.size(), 1U);
    EXPECT_EQ(log.count("There was an error while filling product info for the renderer: "), 1U);
}

TEST_F(RendererStartDataTest, KeptConnectionsReadWhatEachPageFindsAndAFailedOneIsOpenedAnew)
{
    RendererStartConnections connections;
    storeUserRows();
    const auto fill = [&] {
        return fillInitialRendererInformation(settings(), sources(startUser, true), &connections);
    };
    EXPECT_EQ(startKeyTexts(fill().installedGameReleaseKeys),
              (std::vector<std::string>{"steam_42", "qov_1207", "qov_1207", "qov_1208"}));
    // Each record holds its connections' transactions only while it reads: later rows are seen,
    // the other platforms' games grouped by platform.
    session() << external_platforms_fundamentals::InstalledExternalProduct(GameReleaseKey("epic_7"));
    session() << experiments::UserExperiment(
        startUser, experiments::Experiment(experiments::ExperimentId("e3"), 10, fundamentals::nullOpt),
        fundamentals::Optional<std::uint64_t>(1));
    reopenDatabase();
    InitialRendererInformation information = fill();
    EXPECT_EQ(startKeyTexts(information.installedGameReleaseKeys),
              (std::vector<std::string>{"epic_7", "steam_42", "qov_1207", "qov_1207", "qov_1208"}));
    EXPECT_EQ(information.experiments.size(), 3U);

    // A failed read closes its connection; the next page's record reads through a new one.
    execute("DROP TABLE FriendsRecentPlaySessions");
    reopenDatabase();
    service_library::LogCapture log;
    information = fill();
    EXPECT_EQ(log.count("There was an error while filling product info for the renderer: "), 1U);
    EXPECT_EQ(information.experiments.size(), 3U);
    EXPECT_FALSE(connections.productInfo().database);
    execute("CREATE TABLE FriendsRecentPlaySessions (userId INT64 NOT NULL, content TEXT NOT NULL, createdAt TEXT NOT "
            "NULL)");
    reopenDatabase();
    log.clear();
    information = fill();
    EXPECT_EQ(log.count("There was an error while filling product info for the renderer: "), 0U)
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(connections.productInfo().database);
    EXPECT_EQ(startKeyTexts(information.subscribedGameReleaseKeys), (std::vector<std::string>{"qov_77"}));
}

TEST_F(RendererStartDataTest, TheApplicationPutsTheDictionaryFirstInTheStartList)
{
    fundamentals::SingleGameMode single{false};
    CefClientApp app(fundamentals::nullOpt, fundamentals::nullOpt, "instance", "visit", single);
    app.rendererStartSources() = sources(0, false);
    Poco::JSON::Array extraInfo;
    extraInfo.add(std::string("earlier"));
    app.OnRenderProcessThreadCreated(extraInfo);
    ASSERT_EQ(extraInfo.size(), 1U);
    const Poco::JSON::Object::Ptr dictionary = extraInfo.getObject(0);
    ASSERT_TRUE(dictionary);
    EXPECT_FALSE(dictionary->has("loginType"));
    EXPECT_FALSE(dictionary->has("brandedGame"));
    EXPECT_EQ(dictionary->getValue<std::string>("visitId"), "visit");
    EXPECT_FALSE(dictionary->getValue<bool>("inSingleGameMode"));
}

}  // namespace
}  // namespace tolvan::browser
