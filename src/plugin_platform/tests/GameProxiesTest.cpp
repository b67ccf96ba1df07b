#include "plugin_platform/internals/GameProxies.h"
#include "fundamentals/OptionalFormatter.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/ProxyTest.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::LicenseType;
using external_platforms_fundamentals::LocalGameState;
using external_platforms_fundamentals::PlatformLocalGamesImportErrorReason;
using external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason;
using fundamentals::GameReleaseKey;
using internals::JsonRpcDispatcher;
using test::stepUntil;
using test::TestPluginProcess;
using namespace fundamentals::literals;

class GameProxiesTest : public test::ProxyTest {};

struct OwnedOutcome {
    std::vector<ImportedGame> games;
    std::vector<PlatformOwnedGamesImportErrorReason> errors;
    std::vector<std::string> texts;
};

void recordOwned(internals::PluginOwnedGamesProxy& proxy, OwnedOutcome& outcome)
{
    QObject::connect(&proxy, &external_platforms_fundamentals::OwnedGamesImporter::importSuccess, &proxy,
                     [&](const std::vector<ImportedGame>& games) { outcome.games = games; });
    QObject::connect(&proxy, &external_platforms_fundamentals::OwnedGamesImporter::importError, &proxy,
                     [&](const PlatformOwnedGamesImportErrorReason& reason,
                         const external_platforms_fundamentals::PluginErrorText& type,
                         const external_platforms_fundamentals::PluginErrorText& message) {
                         outcome.errors.push_back(reason);
                         outcome.texts.push_back(fmt::format("{}", type) + "/" + fmt::format("{}", message));
                     });
}

TEST_F(GameProxiesTest, OwnedGamesAreImportedWholeOrNotAtAll)
{
    auto proxy = std::make_shared<internals::PluginOwnedGamesProxy>(*m_dispatcher, m_platform);
    OwnedOutcome outcome;
    recordOwned(*proxy, outcome);

    proxy->importOwnedGames();
    answerNextRequest("result",
                      R"({"owned_games":[{"game_id":" 42 ","game_title":"T","license_info":)"
                      R"({"license_owner":"9","license_type":"famous"},"dlcs":[{"dlc_id":"d","dlc_title":"D",)"
                      R"("license_info":{"license_type":"FreeToPlay"}}]},{"game_id":"43","dlcs":"x",)"
                      R"("license_info":{"license_type":"Unknown"}}]})");
    stepUntilDone([&] { return !outcome.games.empty(); });
    ASSERT_EQ(outcome.games.size(), 2U);
    const ImportedGame& first = outcome.games[0];
    EXPECT_EQ(first.releaseKey, GameReleaseKey(m_platform, "42"));
    EXPECT_EQ(first.licenseInfo.licenseType, LicenseType::OtherUserLicense);
    EXPECT_EQ(*first.licenseInfo.licenseOwner, external_platforms_fundamentals::ExternalUserId(m_platform, "9"));
    ASSERT_TRUE(first.dlcs.hasValue());
    ASSERT_EQ(first.dlcs->size(), 1U);
    EXPECT_EQ((*first.dlcs)[0].releaseKey, GameReleaseKey(m_platform, "d"));
    EXPECT_EQ((*first.dlcs)[0].licenseInfo.licenseType, LicenseType::FreeToPlay);
    EXPECT_FALSE(outcome.games[1].dlcs.hasValue());
    EXPECT_FALSE(outcome.games[1].title.hasValue());

    outcome.games.clear();
    proxy->importOwnedGames();
    answerNextRequest("result", R"({"owned_games":[{"game_id":"1","license_info":{"license_type":"Unknown"}},)"
                                R"({"game_id":"2"}]})");
    proxy->importOwnedGames();
    answerNextRequest("result", R"({"games":[]})");
    stepUntilDone([&] { return outcome.errors.size() == 2; });
    EXPECT_TRUE(outcome.games.empty());
    EXPECT_EQ(outcome.errors,
              (std::vector<PlatformOwnedGamesImportErrorReason>(2, PlatformOwnedGamesImportErrorReason::UnknownError)));
    EXPECT_EQ(outcome.texts, (std::vector<std::string>{"<NULL>/<NULL>", "<NULL>/<NULL>"}));
    EXPECT_TRUE(m_log.contains("parseImportedGames error: "));
    EXPECT_TRUE(m_log.contains("responseSuccess: no 'owned_games' in response"));
}

TEST_F(GameProxiesTest, GamesWithoutAUsableIdAreSkippedAndTheRestImported)
{
    auto owned = std::make_shared<internals::PluginOwnedGamesProxy>(*m_dispatcher, m_platform);
    auto local = std::make_shared<internals::PluginLocalGamesProxy>(*m_dispatcher, m_platform);
    OwnedOutcome outcome;
    recordOwned(*owned, outcome);
    external_platforms_fundamentals::LocalGameStateMap imported;
    QObject::connect(local.get(), &external_platforms_fundamentals::LocalGamesImporter::importSuccess, local.get(),
                     [&](const external_platforms_fundamentals::LocalGameStateMap& games) { imported = games; });

    owned->importOwnedGames();
    answerNextRequest("result", R"({"owned_games":[{"game_id":"  ","license_info":{"license_type":"Unknown"}},)"
                                R"({"license_info":{"license_type":"Unknown"}},{"game_id":null},)"
                                R"({"game_id":"8","license_info":{"license_type":"FreeToPlay"}}]})");
    local->importLocalGames();
    answerNextRequest("result", R"({"local_games":[{"game_id":"","local_game_state":1},)"
                                R"({"local_game_state":1},{"game_id":"9","local_game_state":3}]})");
    stepUntilDone([&] { return !outcome.games.empty() && !imported.empty(); });
    ASSERT_EQ(outcome.games.size(), 1U);
    EXPECT_EQ(outcome.games[0].releaseKey, GameReleaseKey(m_platform, "8"));
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(imported, (external_platforms_fundamentals::LocalGameStateMap{
                            {GameReleaseKey(m_platform, "9"), static_cast<LocalGameState>(3)}}));
    EXPECT_EQ(m_log.count("Skipping a game of platform 'steam' that has no usable id."), 5U);
}

TEST_F(GameProxiesTest, ErrorCodesBecomeEachImportsReasons)
{
    auto owned = std::make_shared<internals::PluginOwnedGamesProxy>(*m_dispatcher, m_platform);
    auto local = std::make_shared<internals::PluginLocalGamesProxy>(*m_dispatcher, m_platform);
    OwnedOutcome outcome;
    recordOwned(*owned, outcome);
    std::vector<PlatformLocalGamesImportErrorReason> localErrors;
    QObject::connect(local.get(), &external_platforms_fundamentals::LocalGamesImporter::importError, local.get(),
                     [&](const PlatformLocalGamesImportErrorReason& reason,
                         const external_platforms_fundamentals::PluginErrorText&,
                         const external_platforms_fundamentals::PluginErrorText&) { localErrors.push_back(reason); });
    owned->importOwnedGames();
    answerNextRequest("error", R"({"code":101,"message":"down","internal_type":"net"})");
    local->importLocalGames();
    answerNextRequest("error", R"({"code":101,"message":"down"})");
    stepUntilDone([&] { return outcome.errors.size() == 1 && localErrors.size() == 1; });
    EXPECT_EQ(outcome.errors[0], PlatformOwnedGamesImportErrorReason::NetworkError);
    EXPECT_EQ(outcome.texts[0], "net/down");
    EXPECT_EQ(localErrors[0], PlatformLocalGamesImportErrorReason::UnknownError);

    struct Row {
        long long code;
        PlatformOwnedGamesImportErrorReason owned;
        PlatformLocalGamesImportErrorReason local;
    };
    const Row rows[] = {
        {1, PlatformOwnedGamesImportErrorReason::AuthenticationRequiredError,
         PlatformLocalGamesImportErrorReason::UnknownError},
        {3, PlatformOwnedGamesImportErrorReason::BackendError, PlatformLocalGamesImportErrorReason::UnknownError},
        {5, PlatformOwnedGamesImportErrorReason::BackendTooManyRequests,
         PlatformLocalGamesImportErrorReason::UnknownError},
        {6, PlatformOwnedGamesImportErrorReason::BackendUnknownResponse,
         PlatformLocalGamesImportErrorReason::UnknownError},
        {-32000, PlatformOwnedGamesImportErrorReason::Timeout, PlatformLocalGamesImportErrorReason::Timeout},
        {-32001, PlatformOwnedGamesImportErrorReason::Aborted, PlatformLocalGamesImportErrorReason::Aborted},
        {600, PlatformOwnedGamesImportErrorReason::UnknownError, PlatformLocalGamesImportErrorReason::UnknownError},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(internals::ownedGamesImportReason(row.code), row.owned) << row.code;
        EXPECT_EQ(internals::localGamesImportReason(row.code), row.local) << row.code;
    }
}

TEST_F(GameProxiesTest, LocalGamesFollowThePluginsLastWordFromAnyThread)
{
    auto proxy = std::make_shared<internals::PluginLocalGamesProxy>(*m_dispatcher, m_platform);
    external_platforms_fundamentals::LocalGameStateMap imported;
    std::vector<std::pair<GameReleaseKey, LocalGameState>> changes;
    int failures = 0;
    QObject::connect(proxy.get(), &external_platforms_fundamentals::LocalGamesImporter::importSuccess, proxy.get(),
                     [&](const external_platforms_fundamentals::LocalGameStateMap& games) { imported = games; });
    QObject::connect(proxy.get(), &external_platforms_fundamentals::LocalGamesImporter::importError, proxy.get(),
                     [&](auto&&...) { ++failures; });
    QObject::connect(proxy.get(), &external_platforms_fundamentals::LocalGamesImporter::gameStatusChanged, proxy.get(),
                     [&](const GameReleaseKey& key, LocalGameState state) { changes.emplace_back(key, state); });

    // A reader on another thread sees whole states only.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading.load()) {
            const auto state = proxy->gameStatus(GameReleaseKey(m_platform, "1"));
            EXPECT_LE(static_cast<std::uint32_t>(state), 3U);
        }
    });

    notification("local_game_status_changed", R"({"local_game":{"game_id":"1","local_game_state":"Running"}})");
    stepUntilDone([&] { return changes.size() == 1; });
    EXPECT_EQ(proxy->gameStatus(GameReleaseKey(m_platform, "1")), LocalGameState::Running);

    proxy->importLocalGames();
    answerNextRequest("result",
                      R"({"local_games":[{"game_id":"2","local_game_state":1},)"
                      R"({"game_id":"3","local_game_state":3},{"game_id":"2","local_game_state":"Running"}]})");
    stepUntilDone([&] { return !imported.empty(); });
    EXPECT_EQ(imported, (external_platforms_fundamentals::LocalGameStateMap{
                            {GameReleaseKey(m_platform, "2"), LocalGameState::Running},
                            {GameReleaseKey(m_platform, "3"), static_cast<LocalGameState>(3)}}));
    EXPECT_EQ(proxy->gameStatus(GameReleaseKey(m_platform, "1")), LocalGameState::None);
    EXPECT_EQ(proxy->gameStatus(GameReleaseKey(m_platform, "2")), LocalGameState::Running);
    EXPECT_EQ(proxy->gameStatus(GameReleaseKey(m_platform, "never")), LocalGameState::None);

    proxy->importLocalGames();
    answerNextRequest("result", R"({"local_games":[{"game_id":"2","local_game_state":true}]})");
    notification("local_game_status_changed",
                 R"({"local_game":{"game_id":"2","local_game_state":"Running|Installed"}})");
    notification("local_game_status_changed", R"({})");
    stepUntilDone([&] { return failures == 1 && m_log.contains("No local game info for local game state changed."); });
    EXPECT_TRUE(m_log.contains("parseLocalGames error: "));
    EXPECT_TRUE(m_log.contains("Local game state is neither int nor string"));
    EXPECT_TRUE(m_log.contains("parseLocalGame error: "));
    EXPECT_EQ(changes.size(), 1U);
    EXPECT_EQ(proxy->gameStatus(GameReleaseKey(m_platform, "3")), static_cast<LocalGameState>(3));
    reading = false;
    reader.join();
}

TEST_F(GameProxiesTest, NotificationsOfOwnedGamesAndCommands)
{
    auto proxy = std::make_shared<internals::PluginOwnedGamesProxy>(*m_dispatcher, m_platform);
    std::vector<std::string> heard;
    QObject::connect(proxy.get(), &external_platforms_fundamentals::OwnedGamesImporter::gameAdded, proxy.get(),
                     [&](const ImportedGame& game) { heard.push_back("added " + game.releaseKey.str()); });
    QObject::connect(proxy.get(), &external_platforms_fundamentals::OwnedGamesImporter::gameUpdated, proxy.get(),
                     [&](const ImportedGame& game) { heard.push_back("updated " + game.releaseKey.str()); });
    QObject::connect(proxy.get(), &external_platforms_fundamentals::OwnedGamesImporter::gameRemoved, proxy.get(),
                     [&](const GameReleaseKey& key) { heard.push_back("removed " + key.str()); });
    notification("owned_game_removed", R"({"game_id":""})");
    notification("owned_game_added", R"({})");
    notification("owned_game_updated", R"({"owned_game":{"game_id":"5"}})");
    notification("owned_game_added", R"({"owned_game":{"game_id":"6","license_info":{"license_type":"Unknown"}}})");
    notification("owned_game_removed", R"({"game_id":"7"})");
    stepUntilDone([&] { return heard.size() == 2; });
    EXPECT_EQ(heard, (std::vector<std::string>{"added steam_6", "removed steam_7"}));
    EXPECT_TRUE(m_log.contains("No game id for removed owned game. Ignoring notification."));
    EXPECT_TRUE(m_log.contains("No game for added owned game. Ignoring notification."));
    EXPECT_TRUE(m_log.contains("parseOwnedGame error: "));

    internals::PluginGameInstallerProxy installer(*m_dispatcher);
    internals::PluginGameLauncherProxy launcher(*m_dispatcher);
    internals::PluginGameUninstallerProxy uninstaller(*m_dispatcher);
    installer.install(GameReleaseKey(m_platform, "7"));
    launcher.launch(GameReleaseKey("epic"_platform, "8"));
    uninstaller.uninstall(GameReleaseKey(m_platform, "9"));
    internals::PluginPlatformClientKillerProxy::create(*m_dispatcher)->shutdown();
    internals::PluginPlatformClientLauncherProxy::create(*m_dispatcher)->launch();
    EXPECT_EQ(m_peer.receiveLine(), R"({"jsonrpc":"2.0","method":"install_game","params":{"game_id":"7"}})");
    EXPECT_EQ(m_peer.receiveLine(), R"({"jsonrpc":"2.0","method":"launch_game","params":{"game_id":"8"}})");
    EXPECT_EQ(m_peer.receiveLine(), R"({"jsonrpc":"2.0","method":"uninstall_game","params":{"game_id":"9"}})");
    EXPECT_EQ(m_peer.receiveLine(), R"({"jsonrpc":"2.0","method":"shutdown_platform_client","params":{}})");
    EXPECT_EQ(m_peer.receiveLine(), R"({"jsonrpc":"2.0","method":"launch_platform_client","params":{}})");
}

TEST_F(GameProxiesTest, AnUnknownLicenceTypeIsTheProxysOwnErrorNamingTheType)
{
    // A game or DLC whose licence type this client does not know is unreadable: the notification
    // is ignored with the proxy's error line and an import fails whole, never an escaping error.
    auto proxy = std::make_shared<internals::PluginOwnedGamesProxy>(*m_dispatcher, m_platform);
    OwnedOutcome outcome;
    recordOwned(*proxy, outcome);
    std::vector<std::string> heard;
    QObject::connect(proxy.get(), &external_platforms_fundamentals::OwnedGamesImporter::gameAdded, proxy.get(),
                     [&](const ImportedGame& game) { heard.push_back("added " + game.releaseKey.str()); });
    QObject::connect(proxy.get(), &external_platforms_fundamentals::OwnedGamesImporter::gameUpdated, proxy.get(),
                     [&](const ImportedGame& game) { heard.push_back("updated " + game.releaseKey.str()); });
    notification("owned_game_added", R"({"owned_game":{"game_id":"5","license_info":{"license_type":""}}})");
    notification("owned_game_updated", R"({"owned_game":{"game_id":"6","license_info":{"license_type":"Unknown"},)"
                                       R"("dlcs":[{"dlc_id":"d","license_info":{"license_type":"Rented"}}]}})");
    notification("owned_game_added", R"({"owned_game":{"game_id":"7","license_info":{"license_type":"Unknown"}}})");
    proxy->importOwnedGames();
    answerNextRequest("result", R"({"owned_games":[{"game_id":"1","license_info":{"license_type":"Unknown"}},)"
                                R"({"game_id":"2","license_info":{"license_type":"singlepurchase"}}]})");
    stepUntilDone([&] { return heard.size() == 1 && outcome.errors.size() == 1; });
    EXPECT_EQ(heard, std::vector<std::string>{"added steam_7"});
    EXPECT_TRUE(outcome.games.empty());
    EXPECT_EQ(outcome.errors,
              std::vector<PlatformOwnedGamesImportErrorReason>{PlatformOwnedGamesImportErrorReason::UnknownError});
    EXPECT_EQ(m_log.count("parseOwnedGame error: "), 2U);
    EXPECT_TRUE(m_log.contains("parseImportedGames error: "));
    for (const char* type : {"''", "'Rented'", "'singlepurchase'"}) {
        EXPECT_TRUE(m_log.contains(std::string("Unknown licence type ") + type + " in a game of platform 'steam'."))
            << type;
    }
    EXPECT_TRUE(m_log.contains("Unrecognized LicenseType value: Rented"));
}

TEST(GameProxiesChildTest, AnAnswerForAProxyThatIsGoneHasNoEffect)
{
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    TestPluginProcess plugin(
        server.address().port(),
        {R"({"on":"import_owned_games","after":1,"result":{"owned_games":[]}})", R"({"on":"ping","result":{}})"});
    ASSERT_TRUE(server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ));
    test_support::ManualSteadyClock clock;
    auto dispatcher = std::make_shared<JsonRpcDispatcher>(
        std::make_unique<internals::PluginTransportSocket>(server.acceptConnection()), clock, 8);
    const fundamentals::SupportedPlatform platform("steam");
    int outcomes = 0;
    {
        auto proxy = std::make_shared<internals::PluginOwnedGamesProxy>(*dispatcher, platform);
        QObject::connect(proxy.get(), &external_platforms_fundamentals::OwnedGamesImporter::importSuccess, proxy.get(),
                         [&](auto&&) { ++outcomes; });
        proxy->importOwnedGames();
        dispatcher->processData();
        // The proxy takes its notification handlers with it.
        dispatcher->registerOnNotificationCallback("owned_game_added", {});
        dispatcher->registerOnNotificationCallback("owned_game_updated", {});
        dispatcher->registerOnNotificationCallback("owned_game_removed", {});
    }
    bool pinged = false;
    class PingListener : public internals::JsonRpcResponseListener {
    public:
        explicit PingListener(bool& done) : m_done(done) {}
        void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override { m_done = true; }
        void responseError(long long, const internals::JsonRpcErrorInternalType&, const internals::JsonRpcErrorMessage&,
                           Poco::SharedPtr<Poco::JSON::Object>) override
        {
            m_done = true;
        }

    private:
        bool& m_done;
    };
    dispatcher->callMethod("ping", {}, std::make_shared<PingListener>(pinged), std::chrono::minutes(1), false);
    ASSERT_TRUE(stepUntil([&] { dispatcher->processData(); }, [&] { return pinged && plugin.received().size() >= 2; }));
    for (int step = 0; step < 50; ++step) {
        dispatcher->processData();
    }
    EXPECT_EQ(outcomes, 0);
}

}  // namespace
}  // namespace tolvan::plugin_platform
