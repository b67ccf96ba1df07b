/*
 * Feeds the start-up triggers the events that lead to plug-in starts and checks which plug-ins
 * they start, restart, remove or leave alone. Silent starts wait until the plug-in list, the
 * signed-in user and the linked accounts are all there; a requested start needs a remote
 * configuration and a plug-in from the available list. A start sets the plug-in's state in the
 * shared details cache within the call, but a process reports back only while the test pumps, so
 * tests check the first state at once and then pump for the outcome. Signals are gathered as text
 * in one list, which keeps their order.
 */
#include "external_platforms/internals/PluginsStartupTriggers.h"

#include "communication/Actions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/tests/RunningPluginTest.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using test_support::loggedAt;

// The triggers over the real plug-in manager (the available list is its signal, emitted as its
// catalogue step would), the main database's UserPlugins rows and the real credential storage; the
// disconnect wait reads a manual clock that each disconnect check moves by one wait step.
class PluginsStartupTriggersTest : public testing_support::RunningPluginTest {
protected:
    PluginsStartupTriggersTest()
    {
        // The ten-second limit is measured on the manual clock, so a wait that runs out ends after
        // a fixed number of checks, not after ten real seconds.
        m_triggers.setDisconnectWait(m_waitClock, std::chrono::milliseconds(1), std::chrono::seconds(10));
        // Connected before a test emits the plug-in list, because a signal sent without a
        // connection is lost.
        m_triggers.connectPluginManager();
        QObject::connect(&m_triggers, &PluginsStartupTriggers::pluginStarted,
                         [this](const PluginId& id, std::weak_ptr<external_platforms_fundamentals::PlatformInterface>,
                                bool silently) { m_heard.push_back(fmt::format("started {} {}", id, silently)); });
        QObject::connect(&m_triggers, &PluginsStartupTriggers::restartPlugin,
                         [this](const PluginId& id) { m_heard.push_back(fmt::format("restart {}", id)); });
        QObject::connect(&m_triggers, &PluginsStartupTriggers::removePlugin,
                         [this](const PluginId& id) { m_heard.push_back(fmt::format("remove {}", id)); });
    }

    void pluginsFetched(const std::set<AvailablePlugin>& plugins)
    {
        emit m_manager->getAvailablePluginsFinished(plugins);
    }
    // Takes the raw text so that tests can also pass broken JSON. "{}" holds no rules, but it
    // counts as a fetched configuration and so lets requested starts through.
    void remoteConfig(const std::string& text)
    {
        m_triggers.visit(
            communication::RemoteConfigRetrievedAction(communication::ClientRemoteConfiguration{text, {}, {}}));
    }
    static ExternalAccount accountOf(const std::string& platform, bool trusted = false)
    {
        return ExternalAccount(7, ExternalUserId(SupportedPlatform(platform), "9"), ExternalAccount::LoginDate{},
                               std::string("N"), fundamentals::nullOpt, ExternalAccount::TrustedAccount(trusted));
    }
    // Counts attempts by their log line, not started plug-ins: an attempt that finds no known
    // plug-in to start counts as well.
    std::size_t startAttempts() const { return m_log.count("Trying to silently start trusted and known plugins."); }
    PluginState stateOf(const std::string& platform) const
    {
        return m_detailsCache.currentPluginState(pluginIdOf(platform));
    }

    // No test writes to this directly; the list arrives through the manager's signal. A second
    // triggers object built over the same member therefore knows the plug-ins without a list of
    // its own.
    PluginsStartupTriggers::AvailablePlugins m_available;
    test_support::ManualSteadyClock m_waitClock;
    // The answer the disconnect check gives: while it is true, a start has to wait.
    bool m_disconnecting = false;
    int m_disconnectChecks = 0;
    // Declared after the members passed to it and used by its check, since members are built in
    // the order of their declaration.
    PluginsStartupTriggers m_triggers{
        m_platforms, m_available, m_detailsCache, *m_manager, m_publisher, [this](const SupportedPlatform&) {
            ++m_disconnectChecks;
            m_waitClock.advance(std::chrono::milliseconds(250));
            return m_disconnecting;
        }};
    std::vector<std::string> m_heard;
};

TEST_F(PluginsStartupTriggersTest, KnownPluginsStartSilentlyOnceTheAccountsAreKnownAndOnlyNewPlatformsLater)
{
    // A wrong or missing meta-object declaration would still compile, so the class name and the
    // cast are checked at run time. Qt's cast finds a second base by name only if the class
    // declares it as an interface.
    EXPECT_STREQ(m_triggers.metaObject()->className(), "tolvan::external_platforms::internals::PluginsStartupTriggers");
    EXPECT_NE(m_triggers.qt_metacast("communication::ActionVisitor"), nullptr);
    install("steam", testing_support::startedPluginScript("steam"));
    knownPlugin("steam");
    storeCredentials(pluginIdOf("steam"), R"({"token":"t"})");
    // Both plug-ins count as fetched, hence "count: 2" in the log below, but only steam is known
    // to the user.
    pluginsFetched({availableOf("steam"), availableOf("xboxone")});
    m_triggers.visit(communication::QovAuthenticationSuccessAction());
    remoteConfig("{}");
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityDebug,
                         "Requirements for silently starting known plugins: pluginsFetched=true (count: 2), "
                         "qovUserAuthenticated=true, globalExternalAccounts=false (count 0)."));
    // One requirement is still open, so nothing is attempted and the manager isn't asked, although
    // credentials and program are ready.
    EXPECT_EQ(startAttempts(), 0U);
    EXPECT_EQ(m_manager->findRunningPluginById(pluginIdOf("steam")), nullptr);

    // The account list is the last requirement, so this call makes the attempt itself. The state
    // is StartingSilently on return; Connecting follows once the process has connected back during
    // the pump.
    m_triggers.visit(ExternalAccountsUpdatedAction({accountOf("steam")}));
    EXPECT_EQ(startAttempts(), 1U);
    EXPECT_EQ(stateOf("steam"), PluginState::StartingSilently);
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.empty(); }));
    EXPECT_EQ(m_heard, (std::vector<std::string>{"started pluginID/steam_g true"}));
    EXPECT_EQ(stateOf("steam"), PluginState::Connecting);
    // By the time the started signal is heard, the platform can already be looked up.
    EXPECT_NE(m_platforms.platform(pluginIdOf("steam")).lock(), nullptr);

    // The same list again, then one removing an account: nothing is tried.
    m_triggers.visit(ExternalAccountsUpdatedAction({accountOf("steam")}));
    m_triggers.visit(ExternalAccountsUpdatedAction({}));
    // Attempts depend on platforms that the previous list didn't have. The repeated list adds none
    // and the empty one only takes steam away.
    EXPECT_EQ(startAttempts(), 1U);
    // An xboxone account added: only its plug-in is tried (not known here).
    m_triggers.visit(ExternalAccountsUpdatedAction({accountOf("xboxone")}));
    // Compared with the empty list before it, xboxone is the one new platform. The attempt count
    // rises to 2 even though no plug-in starts.
    EXPECT_TRUE(m_log.contains("1 new platform(s) added to global external accounts."));
    EXPECT_EQ(startAttempts(), 2U);
    EXPECT_TRUE(
        m_log.contains("No 'knownLocalPlugin' to silently start globally connected plugin pluginID/xboxone_g."));
    // Steam is still running, so trying it again would have left this line in the log.
    EXPECT_FALSE(m_log.contains("Plugin 'pluginID/steam_g' is already started."));

    // A second remote configuration replaces the rules without a start attempt.
    remoteConfig(R"({"disabled_features":[{"platform":"steam"}]})");
    EXPECT_EQ(startAttempts(), 2U);
    // A rule with a platform but no plug-in id blocks that whole platform, steam_g included.
    EXPECT_FALSE(m_triggers.remoteConfiguration()->shouldStart(pluginIdOf("steam")));
    // Not JSON: the rules stay.
    remoteConfig("not json");
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Platforms startup triggers failed to parse Client remote config: not json"));
    EXPECT_FALSE(m_triggers.remoteConfiguration()->shouldStart(pluginIdOf("steam")));
}

TEST_F(PluginsStartupTriggersTest, RequestedStartsObeyTheRemoteConfigurationAndTheRunningPlatform)
{
    const auto steam = install("steam", testing_support::startedPluginScript("steam"));
    pluginsFetched({availableOf("steam"), availableOf("epic")});
    // The plug-in is installed and listed, so the missing configuration is the one thing that
    // stops this request.
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin 'pluginID/steam_g' will not be started, because Client's remote config hasn't been "
                         "fetched yet."));
    // The item without a platform is logged and skipped; it doesn't discard the rules beside it,
    // as the blocked steam request below shows.
    remoteConfig(R"({"disabled_features":[{"platform":"epic","pluginId":"g"},{"platform":"steam"},{"pluginId":"x"}]})");
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError, "Key 'platform' is mandatory in 'disabled_features' items."));
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityWarning, "Plugin 'pluginID/steam_g' is blocked and will not be started."));
    // An id from outside the available list never reaches the manager.
    remoteConfig("{}");
    m_triggers.visit(StartPluginAction(pluginIdOf("steam", "other")));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityError, "Plugin 'pluginID/steam_other' is no longer available to start."));
    EXPECT_EQ(m_manager->findRunningPluginById(pluginIdOf("steam", "other")), nullptr);

    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    // The state changes within the call, before the process has connected back. That is how the
    // second request can be recognised as a duplicate and ignored.
    EXPECT_EQ(stateOf("steam"), PluginState::Starting);
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    EXPECT_TRUE(m_log.contains("Plugin 'pluginID/steam_g' is already starting. Ignoring request."));
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.empty(); }));
    EXPECT_EQ(m_heard.back(), "started pluginID/steam_g false");

    // Now the platform is live, so the same request is reported as already started and no longer
    // as starting.
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError, "Plugin 'pluginID/steam_g' is already started."));
    // Set by hand while the process still runs. A live platform with a lost connection makes the
    // request a restart, which is signalled within the call and so needs no pump.
    m_detailsCache.setPluginState(steam.id, PluginState::ConnectionLost);
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation, "Plugin 'pluginID/steam_g' will be restarted."));
    EXPECT_EQ(m_heard.back(), "restart pluginID/steam_g");
}

TEST_F(PluginsStartupTriggersTest, AKnownPluginWithoutCredentialsIsRemovedAndANotInstalledOneDownloadsFirst)
{
    install("steam", testing_support::startedPluginScript("steam"));
    // Installed in its folder but not yet known to the cache as installed: the start goes through
    // the download state, so its start is no silent one.
    install("gog", testing_support::startedPluginScript("gog"));
    knownPlugin("steam");
    knownPlugin("gog");
    // Only gog gets credentials, so the one account update below takes steam and gog down
    // different paths.
    storeCredentials(pluginIdOf("gog"), R"({"token":"t"})");
    pluginsFetched({availableOf("steam"), availableOf("gog", "g", false)});
    m_triggers.visit(communication::QovAuthenticationSuccessAction());
    remoteConfig("{}");
    m_triggers.visit(ExternalAccountsUpdatedAction({accountOf("steam"), accountOf("gog")}));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin 'steam' cannot be silently started as there are no cached credentials."));
    // The removal is signalled during the visit itself, while gog's start is heard only after
    // pumping, so it comes first in the list.
    EXPECT_EQ(m_heard.front(), "remove pluginID/steam_g");
    EXPECT_EQ(m_manager->findRunningPluginById(pluginIdOf("steam")), nullptr);
    EXPECT_EQ(stateOf("gog"), PluginState::Downloading);
    // Two entries are expected in all: steam's removal and gog's start.
    ASSERT_TRUE(pumpUntil([&] { return m_heard.size() == 2; }));
    EXPECT_EQ(m_heard.back(), "started pluginID/gog_g false");
}

TEST_F(PluginsStartupTriggersTest, AProgramThatCannotRunFailsTheStartOnceWithoutAnIllegalTransition)
{
    installUnrunnable("steam");
    pluginsFetched({availableOf("steam")});
    remoteConfig("{}");
    // The failure is known before the call returns, so the state can be checked without pumping.
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Plugin pluginID/steam_g failed to start."));
    EXPECT_EQ(stateOf("steam"), PluginState::FailedToStart);
    // The manager's own report of the same failure follows at its next step and changes nothing.
    ASSERT_TRUE(pumpUntil([&] { return m_log.contains("Plugin 'pluginID/steam_g' failed to start; already marked"); }));
    // One more step gives the manager time to let go of the plug-in and would bring out a late
    // state change.
    step();
    EXPECT_EQ(m_manager->findRunningPluginById(pluginIdOf("steam")), nullptr);
    EXPECT_EQ(stateOf("steam"), PluginState::FailedToStart);
    EXPECT_FALSE(m_log.contains("Illegal 'steam' PluginState transition"));
    // One line comes from the triggers and one from the manager's later report. They differ in the
    // quotes around the id, which lets the next check count the triggers' line alone.
    EXPECT_EQ(m_log.count("failed to start"), 2U);
    // The next start is the manager's again.
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    // FailedToStart doesn't block a new request: it reaches the manager, fails again and raises
    // the count from 1 to 2.
    EXPECT_EQ(m_log.count("Plugin pluginID/steam_g failed to start."), 2U);
    EXPECT_FALSE(m_log.contains("Illegal 'steam' PluginState transition"));
}

// Every way into a start, from every state a start may begin in: the plug-in takes the state the
// start begins in before the manager is asked, and the outcome moves on from it along the table,
// so neither a start nor its failure is ever refused as an illegal move.
struct StartPathRow {
    PluginState from;
    // What the available list says about the plug-in. The program is put in its folder in either
    // case.
    bool installed;
    bool silently;
    // Whether the program can run, which decides between Connecting and FailedToStart as the end
    // of an installed plug-in's start.
    bool runs;
    // The state expected right after the call. It is compared only in rows whose program runs;
    // failing rows are judged by their final state.
    PluginState begun;
};

// Reuses the triggers' fixture, so each row gets fresh triggers in which no plug-in has started.
class PluginStartPathsTest : public PluginsStartupTriggersTest, public ::testing::WithParamInterface<StartPathRow> {};

TEST_P(PluginStartPathsTest, TheStateFollowsTheTableThroughTheStartAndItsOutcome)
{
    const StartPathRow& row = GetParam();
    if (row.runs) {
        install("steam", testing_support::startedPluginScript("steam"));
    } else {
        installUnrunnable("steam");
    }
    pluginsFetched({availableOf("steam", "g", row.installed)});
    remoteConfig("{}");
    const PluginId id = pluginIdOf("steam");
    // Crashed is reached by way of Starting, as the cache accepts only legal moves. The other
    // states can be set directly from Stopped.
    if (row.from == PluginState::Crashed) {
        m_detailsCache.setPluginState(id, PluginState::Starting);
        m_detailsCache.setPluginState(id, PluginState::Crashed);
    } else if (row.from != PluginState::Stopped) {
        m_detailsCache.setPluginState(id, row.from);
    }
    // Had the cache refused a move of the setup, the row would test some other starting state, so
    // it ends here.
    ASSERT_EQ(stateOf("steam"), row.from);

    // Called directly, so the row alone decides whether the start is silent, with no account,
    // credential or sign-in event involved.
    m_triggers.startPlugin(id, row.silently);
    if (row.runs) {
        EXPECT_EQ(stateOf("steam"), row.begun);
        // The download's report moves a plug-in that was not installed on to starting; it comes
        // from the lifecycle controller, which these triggers run without.
        if (!row.installed) {
            EXPECT_FALSE(m_log.contains("Illegal")) << "a start from " << row.from;
            return;
        }
        ASSERT_TRUE(pumpUntil([&] { return !m_heard.empty(); }));
        // The signal calls a start silent by the state it began in, so the expected flag comes
        // from that state and not from the row's silent flag.
        EXPECT_EQ(m_heard.back(),
                  fmt::format("started pluginID/steam_g {}", row.begun == PluginState::StartingSilently));
        EXPECT_EQ(stateOf("steam"), PluginState::Connecting);
    } else {
        // The quoted id matches the manager's report, which comes after the triggers' own failure
        // line. The extra step then shows whether anything moves the state again.
        ASSERT_TRUE(pumpUntil([&] { return m_log.contains("Plugin 'pluginID/steam_g' failed to start"); }));
        step();
        EXPECT_EQ(stateOf("steam"), PluginState::FailedToStart);
    }
    // Covers the whole row, including the moves of the setup.
    EXPECT_FALSE(m_log.contains("Illegal")) << "a start from " << row.from;
}

std::vector<StartPathRow> startPathRows()
{
    // The first block gives 3 states x 2 programs x 4 starts = 24 rows and the second 2 x 2 x 2 =
    // 8, so 32 starts are tried.
    std::vector<StartPathRow> rows;
    for (const PluginState from : {PluginState::Stopped, PluginState::Crashed, PluginState::FailedToStart}) {
        for (const bool runs : {true, false}) {
            rows.push_back({from, true, false, runs, PluginState::Starting});
            rows.push_back({from, true, true, runs, PluginState::StartingSilently});
            // Without an installed program, a silent and a requested start begin alike, in
            // Downloading.
            rows.push_back({from, false, false, runs, PluginState::Downloading});
            rows.push_back({from, false, true, runs, PluginState::Downloading});
        }
    }
    // The login states lead only to starting, and only a requested start leaves them; a plug-in to
    // download is downloading then, as from stopped.
    for (const PluginState from : {PluginState::NeverLogged, PluginState::LoggedOnAnotherMachine}) {
        for (const bool runs : {true, false}) {
            rows.push_back({from, true, false, runs, PluginState::Starting});
            // The plug-in gets there through Starting and Stopped, as the login states have no
            // direct move to Downloading; the row names the last of these moves.
            rows.push_back({from, false, false, runs, PluginState::Downloading});
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(StartPaths, PluginStartPathsTest, ::testing::ValuesIn(startPathRows()),
                         [](const ::testing::TestParamInfo<StartPathRow>& info) {
                             // Test names must be unique and free of spaces and punctuation, so
                             // the four fields that tell rows apart are joined as plain words,
                             // ending for example in "InstalledOnRequestRuns".
                             const StartPathRow& row = info.param;
                             return fmt::format("{}{}{}{}", row.from, row.installed ? "Installed" : "NotInstalled",
                                                row.silently ? "Silently" : "OnRequest", row.runs ? "Runs" : "Fails");
                         });

TEST_F(PluginsStartupTriggersTest, ASilentStartLeavesTheLoginStatesToTheUser)
{
    pluginsFetched({availableOf("steam")});
    remoteConfig("{}");
    const PluginId id = pluginIdOf("steam");
    for (const PluginState state : {PluginState::NeverLogged, PluginState::LoggedOnAnotherMachine}) {
        m_detailsCache.setPluginState(id, state);
        // The start is refused before the manager is asked: the state stays as it was and no
        // plug-in is running.
        m_triggers.startPlugin(id, true);
        EXPECT_TRUE(
            loggedAt(m_log, Logger::PriorityInformation,
                     fmt::format("Plugin 'pluginID/steam_g' is {}; only its user's request starts it.", state)));
        EXPECT_EQ(stateOf("steam"), state);
        EXPECT_EQ(m_manager->findRunningPluginById(id), nullptr);
        // The login states lead only to starting; from there back to stopped for the next one.
        m_detailsCache.setPluginState(id, PluginState::Starting);
        m_detailsCache.setPluginState(id, PluginState::Stopped);
    }
    // Checked once after the loop, so it covers both states, the refused starts and the way back
    // to Stopped.
    EXPECT_FALSE(m_log.contains("PluginState transition"));
}

TEST_F(PluginsStartupTriggersTest, AStartWaitsForTheAccountsUnlinkAndFailsWhenItOutlastsTenSeconds)
{
    install("steam", testing_support::startedPluginScript("steam"));
    // A second plug-in that runs throughout, to show that the manager still serves others after
    // the wait.
    install("gog", testing_support::startedPluginScript("gog"), "h");
    pluginsFetched({availableOf("steam"), availableOf("gog", "h")});
    remoteConfig("{}");
    m_triggers.visit(StartPluginAction(pluginIdOf("gog", "h")));
    // The first ping is awaited here so that a count of two further down means a new ping after
    // the wait.
    ASSERT_TRUE(pumpUntil([&] { return m_log.contains("Sending ping to plugin pluginID/gog_h"); }));
    m_triggers.visit(ExternalAccountsUpdatedAction({}));
    // Set after gog's start, so only steam's start meets an unlink under way.
    m_disconnecting = true;
    // The whole wait happens inside this call. The answer stays true, so the checks move the clock
    // on by 250 ms at a time until the limit ends it: 10,000 / 250 = 40 steps.
    m_triggers.visit(StartPluginAction(pluginIdOf("steam")));
    // The wait held the thread; the other plug-in is pumped again after it.
    m_clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(pumpUntil([&] { return m_log.count("Sending ping to plugin pluginID/gog_h") == 2; }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin pluginID/steam_g failed to start, as the platform wasn't disconnected."));
    EXPECT_EQ(stateOf("steam"), PluginState::FailedToStart);
    // One check before the wait, then one per 250 ms step until 10 s have passed.
    EXPECT_EQ(m_disconnectChecks, 41);
    // The start gave up before the manager was asked, so there is no process to clean up.
    EXPECT_EQ(m_manager->findRunningPluginById(pluginIdOf("steam")), nullptr);

    // An unlink that ends during the wait lets the start go on.
    m_disconnectChecks = 0;
    // Reads the counter after it has been raised: checks 1 and 2 answer true and check 3 answers
    // false, which ends the wait with a count of exactly 3.
    const auto stopAfterThree = [this] { return m_disconnectChecks < 3; };
    // Needs a check of its own, which leaves the clock alone so that the time limit can't end this
    // wait. The plug-in list comes from the shared member.
    PluginsStartupTriggers triggers{m_platforms,
                                    m_available,
                                    m_detailsCache,
                                    *m_manager,
                                    m_publisher,
                                    [this, stopAfterThree](const SupportedPlatform&) {
                                        ++m_disconnectChecks;
                                        return stopAfterThree();
                                    }};
    triggers.setDisconnectWait(m_waitClock, std::chrono::milliseconds(1), std::chrono::seconds(10));
    // The configuration and the accounts went to the first object only, so this one has to receive
    // them before it can take a request.
    triggers.visit(communication::RemoteConfigRetrievedAction(communication::ClientRemoteConfiguration{"{}", {}, {}}));
    triggers.visit(ExternalAccountsUpdatedAction({}));
    triggers.visit(StartPluginAction(pluginIdOf("steam")));
    EXPECT_EQ(m_disconnectChecks, 3);
    EXPECT_NE(m_manager->findRunningPluginById(pluginIdOf("steam")), nullptr);
    // The earlier timeout left the plug-in in FailedToStart, so this also shows that a start can
    // follow such a failure. Nothing has been pumped since, so it is still Starting.
    EXPECT_EQ(stateOf("steam"), PluginState::Starting);
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
