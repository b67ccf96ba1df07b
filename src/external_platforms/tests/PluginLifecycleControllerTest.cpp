#include "external_platforms/internals/PluginLifecycleController.h"

#include "communication/Actions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccount.h"
#include "external_platforms/PluginNotFoundError.h"
#include "external_platforms/tests/RunningPluginTest.h"
#include "external_platforms/tests/TestPlatform.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using test_support::loggedAt;

// The lifecycle controller over the real plug-in manager (its catalogue step lists the plug-ins
// installed below its root), test plug-ins as child processes, the main database's Plugins,
// UserPlugins and ExternalAccounts rows, the action bus and the report stand-ins.
class PluginLifecycleControllerTest : public testing_support::RunningPluginTest {
protected:
    PluginLifecycleControllerTest()
    {
        QObject::connect(&m_controller, &PluginLifecycleController::pluginStarted,
                         [this](const PluginId& id, std::weak_ptr<external_platforms_fundamentals::PlatformInterface>,
                                bool) { m_heard.push_back(fmt::format("started {}", id)); });
        QObject::connect(&m_controller, &PluginLifecycleController::pluginStopped,
                         [this](const PluginId& id) { m_heard.push_back(fmt::format("stopped {}", id)); });
        QObject::connect(&m_controller, &PluginLifecycleController::restartRequested,
                         [this](const PluginId& id) { m_heard.push_back(fmt::format("restart {}", id)); });
    }

    long long rowsOf(const std::string& table)
    {
        reopenDatabase();
        const auto counted = rows("SELECT count(*) FROM " + table);
        m_database->release();
        return std::stoll(counted.front());
    }
    // The plug-ins of one folder have guids of their own.
    static std::string guidOf(const std::string& platform) { return platform == "steam" ? "g" : "h"; }
    // Installs the plug-ins and lists them through the manager's catalogue step.
    bool listed(const std::map<std::string, std::vector<std::string>>& scripts)
    {
        for (const auto& [platform, script] : scripts) {
            install(platform, testing_support::startedPluginScript(platform, script), guidOf(platform));
        }
        m_controller.initializePlugins();
        m_controller.execute(communication::RemoteConfigRetrievedAction({"{}", {}, {}}));
        return pumpUntil([&] {
            for (const auto& [platform, script] : scripts) {
                if (!m_controller.availablePlugins().contains(pluginIdOf(platform, guidOf(platform)))) {
                    return false;
                }
            }
            return true;
        });
    }
    // Starts a listed plug-in on request.
    bool started(const std::string& platform)
    {
        const PluginId id = pluginIdOf(platform, guidOf(platform));
        const std::string line = fmt::format("started {}", id);
        m_controller.execute(StartPluginAction(id));
        return pumpUntil([&] { return std::find(m_heard.begin(), m_heard.end(), line) != m_heard.end(); });
    }
    // A plug-in listed as available (not running) in the given state, reached by legal moves.
    void availableIn(const std::string& platform, const std::vector<PluginState>& moves)
    {
        m_controller.onPlatformAdded(availableOf(platform));
        for (const PluginState state : moves) {
            m_detailsCache.setPluginState(pluginIdOf(platform), state);
        }
    }
    PluginState stateOf(const std::string& platform) const
    {
        return m_detailsCache.currentPluginState(pluginIdOf(platform));
    }

    bool m_signedIn = true;
    PluginLifecycleController m_controller{m_platforms,
                                           m_detailsCache,
                                           *m_manager,
                                           m_publisher,
                                           [this] { return m_signedIn; },
                                           [](const SupportedPlatform&) { return false; }};
    std::vector<std::string> m_heard;
};

TEST_F(PluginLifecycleControllerTest, AnOrderlyStopForRemovalDeletesTheRowsAndACrashKeepsThemMarked)
{
    EXPECT_STREQ(m_controller.metaObject()->className(),
                 "tolvan::external_platforms::internals::PluginLifecycleController");
    EXPECT_NE(m_controller.qt_metacast("communication::ActionVisitor"), nullptr);
    knownPlugin("steam");
    knownPlugin("gog", "h");
    ASSERT_TRUE(listed({{"steam", {R"({"on":"shutdown","result":{},"close":true})"}},
                        {"gog", {R"({"on":"shutdown","error":{"code":1,"message":"no"}})"}}}));
    ASSERT_TRUE(started("steam"));
    ASSERT_TRUE(started("gog"));
    EXPECT_EQ(rowsOf("UserPlugins"), 2);

    m_controller.execute(StopPluginAction(pluginIdOf("steam"), true));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation, "Trying to stop plugin - pluginID/steam_g."));
    ASSERT_TRUE(pumpUntil([&] { return m_heard.back() == "stopped pluginID/steam_g"; }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation, "Plugin - pluginID/steam_g has stopped."));
    EXPECT_EQ(stateOf("steam"), PluginState::Stopped);
    EXPECT_FALSE(m_controller.isScheduledForRemoval(pluginIdOf("steam")));
    EXPECT_EQ(m_platforms.platform(pluginIdOf("steam")).lock(), nullptr);
    EXPECT_EQ(rowsOf("UserPlugins"), 1);
    EXPECT_EQ(rowsOf("Plugins"), 1);

    // The shutdown fails and the manager kills it: a crash, reported; the rows stay.
    m_controller.execute(StopPluginAction(pluginIdOf("gog", "h"), true));
    ASSERT_TRUE(pumpUntil([&] { return m_heard.back() == "stopped pluginID/gog_h"; }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError, "Plugin - pluginID/gog_h has crashed."));
    EXPECT_EQ(m_detailsCache.currentPluginState(pluginIdOf("gog", "h")), PluginState::Crashed);
    EXPECT_TRUE(m_controller.isScheduledForRemoval(pluginIdOf("gog", "h")));
    EXPECT_EQ(m_platforms.platform(SupportedPlatform("gog")).lock(), nullptr);
    EXPECT_EQ(rowsOf("UserPlugins"), 1);
    ASSERT_EQ(m_reports->reports().size(), 1U);
    EXPECT_EQ(m_reports->reports().front().type(), "Plug-In-Crashed-Error");
    ASSERT_EQ(m_reports->typedReports().size(), 1U);
    EXPECT_EQ(m_reports->typedReports().front().subtype(), "plug-in_crashed_report");
    EXPECT_EQ(m_reports->typedReports().front().properties().at("plugin_id"), "pluginID/gog_h");
    EXPECT_EQ(m_reports->typedReports().front().properties().at("platform"), "gog");
}

TEST_F(PluginLifecycleControllerTest, ARestartIsScheduledOnceAndRequestedAfterTheStop)
{
    ASSERT_TRUE(listed({{"steam", {R"({"on":"shutdown","result":{},"close":true})"}}}));
    ASSERT_TRUE(started("steam"));
    m_controller.restartPlugin(pluginIdOf("steam"));
    m_controller.restartPlugin(pluginIdOf("steam"));
    EXPECT_EQ(m_log.count("Plugin 'pluginID/steam_g' is already scheduled to restart"), 1U);
    EXPECT_EQ(m_log.count("Trying to stop plugin - pluginID/steam_g."), 1U);
    ASSERT_TRUE(pumpUntil([&] { return m_heard.back() == "restart pluginID/steam_g"; }));
    EXPECT_EQ(m_heard, (std::vector<std::string>{"started pluginID/steam_g", "stopped pluginID/steam_g",
                                                 "restart pluginID/steam_g"}));
    const std::string lines = received(pluginIdOf("steam"));
    EXPECT_EQ(lines.find(R"("method":"shutdown")"), lines.rfind(R"("method":"shutdown")"));
    // Stopping what is no longer available fails early.
    m_controller.onPlatformRemoved(infoOf("steam"));
    m_controller.execute(StopPluginAction(pluginIdOf("steam"), false));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError, "Plugin - pluginID/steam_g is no longer available to stop."));
}

TEST_F(PluginLifecycleControllerTest, LostConnectivityPutsConnectedPluginsOfflineAndItsReturnReauthenticatesThem)
{
    using S = PluginState;
    availableIn("steam", {S::Starting, S::Connecting, S::Connected});
    availableIn("gog", {S::Starting, S::Connecting});
    availableIn("xboxone", {S::Starting, S::Connecting, S::Synchronizing});
    m_controller.execute(communication::InternetConnectivityChangedAction(false, 0));
    EXPECT_TRUE(m_log.contains("Setting connected plugins to Offline, as Internet connectivity is offline."));
    EXPECT_EQ(stateOf("steam"), S::Offline);
    EXPECT_EQ(stateOf("gog"), S::Connecting);
    EXPECT_EQ(stateOf("xboxone"), S::Synchronizing);

    m_signedIn = false;
    m_controller.execute(communication::InternetConnectivityChangedAction(true, 5));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "User is not signed in, so plugins re-authentication will not be done after internet "
                         "connectivity becoming true."));
    step();
    EXPECT_TRUE(m_actions.of<InitAuthenticationAction>().empty());
    m_signedIn = true;
    m_controller.execute(communication::InternetConnectivityChangedAction(true, 5));
    step();
    ASSERT_EQ(m_actions.of<InitAuthenticationAction>().size(), 1U);
    EXPECT_EQ(m_actions.of<InitAuthenticationAction>().front()->platform(), SupportedPlatform("steam"));
    EXPECT_TRUE(m_actions.of<InitAuthenticationAction>().front()->silentLogin());
    EXPECT_TRUE(m_log.contains("Plugin - pluginID/steam_g will be reauthenticated."));
}

TEST_F(PluginLifecycleControllerTest, ASilentLoginWithAnotherNameTellsTheChangeAndEveryLoginStoresThePlugin)
{
    using S = PluginState;
    availableIn("steam", {S::Starting, S::Connecting});
    const auto platform = std::make_shared<testing_support::TestPlatform>("steam");
    m_platforms.addPlatform(pluginIdOf("steam"), platform);
    {
        product_storage::tolvan_db::TolvanDb db("test account");
        db.session() << ExternalAccount(7, ExternalUserId(SupportedPlatform("steam"), "4"),
                                        ExternalAccount::LoginDate(std::chrono::seconds(1700000000)),
                                        std::string("ann"), fundamentals::nullOpt,
                                        ExternalAccount::TrustedAccount(false));
        db.release();
    }
    const ExternalUserId user(SupportedPlatform("steam"), "4");
    struct Login {
        fundamentals::Optional<std::string> name;
        bool silent;
        std::size_t changes;
    };
    for (const Login& login : {Login{std::string("ann"), true, 0}, Login{std::string("bob"), false, 0},
                               Login{fundamentals::nullOpt, true, 0}, Login{std::string("bob"), true, 1}}) {
        m_controller.onPlatformLoginSuccess(user, login.name, login.silent);
        step();
        EXPECT_EQ(m_actions.of<ExternalUsernameChangedAction>().size(), login.changes);
        EXPECT_EQ(stateOf("steam"), S::Connected);
        m_detailsCache.setPluginState(pluginIdOf("steam"), S::Offline);
    }
    EXPECT_EQ(m_actions.of<ExternalUsernameChangedAction>().front()->userName(), "bob");
    EXPECT_EQ(rowsOf("UserPlugins"), 1);

    // Already logged in: an offline plug-in is connected again, others are left.
    m_controller.onPlatformAlreadyLoggedIn(SupportedPlatform("steam"), user, std::string("bob"), true);
    EXPECT_EQ(stateOf("steam"), S::Connected);
    m_controller.onPlatformLoginLost(SupportedPlatform("steam"));
    EXPECT_EQ(stateOf("steam"), S::ConnectionLost);
    m_controller.onPlatformAlreadyLoggedIn(SupportedPlatform("steam"), user, std::string("bob"), true);
    EXPECT_EQ(stateOf("steam"), S::ConnectionLost);
}

TEST_F(PluginLifecycleControllerTest, ALogoutWithoutARunningPluginClearsTheStoredCredentialsOfThePlatform)
{
    using S = PluginState;
    availableIn("steam", {S::Starting, S::FailedToStart});
    storeCredentials(pluginIdOf("steam"), R"({"token":"t"})");
    m_controller.onPlatformLoggedOut(SupportedPlatform("steam"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation, "Alive plugin for platform 'steam' couldn't be found."));
    EXPECT_FALSE(m_manager->hasStoredCredentials(7, pluginIdOf("steam")));
    EXPECT_EQ(stateOf("steam"), S::Stopped);

    // Nobody signed in: nothing is removed from the database.
    knownPlugin("steam");
    m_userId = 0;
    m_controller.removePlugin(pluginIdOf("steam"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Plugin will not be removed from DB, as userId is empty"));
    EXPECT_EQ(rowsOf("UserPlugins"), 1);
    EXPECT_EQ(rowsOf("Plugins"), 1);
}

TEST_F(PluginLifecycleControllerTest, AnActionForAPlatformWithoutPluginFailsAndTheNextIsHandled)
{
    using S = PluginState;
    availableIn("steam", {S::Starting, S::Connecting, S::Connected});
    EXPECT_THROW(m_controller.execute(OwnedGamesImportedAction(SupportedPlatform("steam"), {})), PluginNotFoundError);
    EXPECT_THROW(m_controller.onPlatformLoginError(SupportedPlatform("steam")), PluginNotFoundError);
    m_platforms.addPlatform(pluginIdOf("steam"), std::make_shared<testing_support::TestPlatform>("steam"));
    m_controller.execute(ShowLoginSuccessAction(SupportedPlatform("steam")));
    EXPECT_EQ(stateOf("steam"), S::Synchronizing);
    m_controller.execute(StartPlatformSyncAction(SupportedPlatform("steam")));
    EXPECT_EQ(stateOf("steam"), S::Connected);
    m_controller.onPlatformLoginError(SupportedPlatform("steam"));
    EXPECT_EQ(stateOf("steam"), S::Offline);
    m_controller.onPlatformLoginAborted(SupportedPlatform("gog"));
    EXPECT_TRUE(m_log.contains("Couldn't stop plugin after platform 'gog' login abort, error: "));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
