#include "external_platforms/internals/PluginStartDecision.h"

#include "communication/Actions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/internals/PluginLifecycleController.h"
#include "external_platforms/internals/PluginStateTransitions.h"
#include "external_platforms/tests/RunningPluginTest.h"
#include "test_support/LoggedLines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PluginId;
using fundamentals::SupportedPlatform;
using S = PluginState;
using Outcome = PluginStartOutcome;

constexpr PluginStartKind silent = PluginStartKind::Silent;
constexpr PluginStartKind requested = PluginStartKind::Requested;

// One cell of the table: what a start of that kind does to a plug-in of that installation.
struct StartCell {
    Outcome outcome;
    std::vector<PluginState> moves;
};

// One state's row: silent start of an installed plug-in, of one not installed, then the requested
// ones in the same order; for a plug-in without a live platform.
struct StartRow {
    PluginState state;
    StartCell silentInstalled;
    StartCell silentNotInstalled;
    StartCell requestedInstalled;
    StartCell requestedNotInstalled;
};

const StartCell alreadyStarting{Outcome::AlreadyStarting, {}};
const StartCell alreadyStarted{Outcome::AlreadyStarted, {}};
const StartCell leftToTheUser{Outcome::LeftToTheUser, {}};
const StartCell afterTheStop{Outcome::AfterTheStop, {}};
const StartCell beingStopped{Outcome::BeingStopped, {}};
StartCell taken(std::vector<PluginState> moves)
{
    return {Outcome::Taken, std::move(moves)};
}

std::vector<StartRow> startTable()
{
    return {
        {S::Stopped, taken({S::StartingSilently}), taken({S::Downloading}), taken({S::Starting}),
         taken({S::Downloading})},
        {S::Crashed, taken({S::Stopped, S::StartingSilently}), taken({S::Stopped, S::Downloading}),
         taken({S::Starting}), taken({S::Stopped, S::Downloading})},
        {S::FailedToStart, taken({S::Stopped, S::StartingSilently}), taken({S::Stopped, S::Downloading}),
         taken({S::Starting}), taken({S::Stopped, S::Downloading})},
        {S::NeverLogged, leftToTheUser, leftToTheUser, taken({S::Starting}),
         taken({S::Starting, S::Stopped, S::Downloading})},
        {S::LoggedOnAnotherMachine, leftToTheUser, leftToTheUser, taken({S::Starting}),
         taken({S::Starting, S::Stopped, S::Downloading})},
        {S::Starting, alreadyStarting, alreadyStarting, alreadyStarting, alreadyStarting},
        {S::StartingSilently, alreadyStarting, alreadyStarting, alreadyStarting, alreadyStarting},
        {S::Downloading, alreadyStarting, alreadyStarting, alreadyStarting, alreadyStarting},
        {S::Connecting, alreadyStarted, alreadyStarted, alreadyStarted, alreadyStarted},
        {S::Connected, alreadyStarted, alreadyStarted, alreadyStarted, alreadyStarted},
        {S::Synchronizing, alreadyStarted, alreadyStarted, alreadyStarted, alreadyStarted},
        {S::Offline, alreadyStarted, alreadyStarted, alreadyStarted, alreadyStarted},
        {S::ConnectionLost, alreadyStarted, alreadyStarted, alreadyStarted, alreadyStarted},
        {S::Disconnecting, beingStopped, beingStopped, afterTheStop, afterTheStop},
        {S::NotResponding, beingStopped, beingStopped, afterTheStop, afterTheStop},
    };
}

std::string describe(const PluginStartDecision& decision)
{
    return fmt::format("{} [{}]", static_cast<int>(decision.outcome), fmt::join(decision.moves, ", "));
}

TEST(PluginStartDecisionTableTest, EveryStateAndKindOfStartHasItsRowAndEveryTakenStartMovesLegally)
{
    const auto table = startTable();
    // Every state of the enumeration has its row.
    std::set<PluginState> states;
    for (const StartRow& row : table) {
        states.insert(row.state);
    }
    EXPECT_EQ(states.size(), 15U);
    for (const StartRow& row : table) {
        struct Case {
            PluginStartKind kind;
            bool installed;
            const StartCell& expected;
        };
        for (const Case& cell :
             {Case{silent, true, row.silentInstalled}, Case{silent, false, row.silentNotInstalled},
              Case{requested, true, row.requestedInstalled}, Case{requested, false, row.requestedNotInstalled}}) {
            const std::string name = fmt::format("{} {} {}", row.state, cell.kind == silent ? "silent" : "requested",
                                                 cell.installed ? "installed" : "not installed");
            const PluginStartDecision decision = decidePluginStart(row.state, cell.kind, cell.installed, false);
            EXPECT_EQ(decision.outcome, cell.expected.outcome) << name << ": " << describe(decision);
            EXPECT_EQ(decision.moves, cell.expected.moves) << name << ": " << describe(decision);
            // Each move is one the details cache accepts, and the state the start runs in leads on
            // to the outcomes the manager reports: connecting once started (a download's report
            // first moves it to starting), failedToStart otherwise.
            PluginState current = row.state;
            for (const PluginState next : decision.moves) {
                EXPECT_TRUE(isStateTransitionLegal(current, next)) << name << ": " << current << " -> " << next;
                current = next;
            }
            if (decision.outcome == Outcome::Taken) {
                ASSERT_FALSE(decision.moves.empty()) << name;
                EXPECT_TRUE(isStateTransitionLegal(current, S::FailedToStart)) << name;
                if (current == S::Downloading) {
                    EXPECT_TRUE(isStateTransitionLegal(current, S::Starting)) << name;
                    current = S::Starting;
                }
                EXPECT_TRUE(isStateTransitionLegal(current, S::Connecting)) << name;
            }
            // A live platform is a started plug-in whatever its state says; one whose connection
            // was lost is restarted instead; a stop under way decides as without the platform.
            const PluginStartDecision alive = decidePluginStart(row.state, cell.kind, cell.installed, true);
            const bool stopping = row.state == S::Disconnecting || row.state == S::NotResponding;
            EXPECT_EQ(alive.outcome, stopping                         ? cell.expected.outcome
                                     : row.state == S::ConnectionLost ? Outcome::Restart
                                                                      : Outcome::AlreadyStarted)
                << name;
            EXPECT_TRUE(alive.moves.empty()) << name;
        }
    }
}

// The steps of an order of events around one plug-in, each as the client meets it.
enum class Step {
    // Silent starts: a new plug-in list from the manager, the client user's sign-in, an account
    // list in which the plug-in's platform is new.
    SilentOnPluginList,
    SilentOnSignIn,
    SilentOnAccounts,
    // A start on the user's request from a page; the restart's own start after its stop.
    Request,
    // The plug-in's program: one that answers and runs, one that cannot run, one that dies at its
    // first ping.
    RunningProgram,
    BrokenProgram,
    CrashingProgram,
    // A stop on request; a lost login, which makes the next start a restart.
    Stop,
    LoseLogin,
    // Waits, each on a state: the plug-in connecting (its platform registered), the manager done
    // with the plug-in, the plug-in stopped or crashed, the restart asked for.
    UntilConnecting,
    UntilManagerDone,
    UntilStoppedOrCrashed,
    UntilRestartAsked,
};

struct OrderRow {
    const char* name;
    std::vector<Step> steps;
    PluginState end;
    // What the lifecycle controller told, in order.
    std::vector<std::string> heard;
    std::size_t launches;
    std::size_t alreadyStarting;
    std::size_t alreadyStarted;
    // Starts the manager refused as it still held the plug-in: failed starts.
    std::size_t managerRefusals = 0;
    // Requested starts during a stop, taken after it; silent ones refused then.
    std::size_t afterTheStop = 0;
    std::size_t beingStopped = 0;
};

void PrintTo(const OrderRow& row, std::ostream* out)
{
    *out << row.name;
}

// The lifecycle controller and its start-up triggers over the real plug-in manager, which lists
// the test plug-in installed below its root and runs it as a child process; the plug-in is known
// to the signed-in user with stored credentials, so every silent start event starts it.
class PluginStartOrderTest : public testing_support::RunningPluginTest, public ::testing::WithParamInterface<OrderRow> {
protected:
    PluginStartOrderTest()
    {
        QObject::connect(&m_controller, &PluginLifecycleController::pluginStarted,
                         [this](const PluginId& id, std::weak_ptr<external_platforms_fundamentals::PlatformInterface>,
                                bool silently) { m_heard.push_back(fmt::format("started {} {}", id, silently)); });
        QObject::connect(&m_controller, &PluginLifecycleController::pluginStopped,
                         [this](const PluginId& id) { m_heard.push_back(fmt::format("stopped {}", id)); });
        QObject::connect(&m_controller, &PluginLifecycleController::restartRequested,
                         [this](const PluginId& id) { m_heard.push_back(fmt::format("restart {}", id)); });
    }

    // Lists the plug-in, signs in and receives the remote configuration and the linked accounts;
    // the plug-in is made known only then, so that nothing has started yet.
    bool ready()
    {
        program(Step::RunningProgram);
        storeCredentials(m_id, R"({"token":"t"})");
        m_controller.initializePlugins();
        m_controller.execute(communication::RemoteConfigRetrievedAction({"{}", {}, {}}));
        m_controller.execute(communication::QovAuthenticationSuccessAction());
        m_controller.execute(ExternalAccountsUpdatedAction({steamAccount()}));
        if (!pumpUntil([&] { return m_controller.availablePlugins().contains(m_id); })) {
            return false;
        }
        knownPlugin("steam");
        return m_manager->findRunningPluginById(m_id) == nullptr;
    }

    static ExternalAccount steamAccount()
    {
        return ExternalAccount(7, ExternalUserId(SupportedPlatform("steam"), "9"), ExternalAccount::LoginDate{},
                               std::string("N"), fundamentals::nullOpt, ExternalAccount::TrustedAccount(false));
    }

    void program(Step step)
    {
        std::filesystem::remove_all(root() + "/installed/steam_g");
        std::vector<std::string> script = testing_support::startedPluginScript("steam");
        switch (step) {
        case Step::RunningProgram:
            script.push_back(R"({"on":"shutdown","result":{},"close":true})");
            install("steam", script);
            break;
        case Step::CrashingProgram:
            // The first ping comes with the first step after the start.
            script.back() = R"({"on":"ping","result":{},"crash":true})";
            install("steam", script);
            break;
        default:
            installUnrunnable("steam");
            break;
        }
    }

    // Runs one step; false when a wait did not end.
    bool run(Step step)
    {
        const std::size_t heard = m_heard.size();
        switch (step) {
        case Step::SilentOnPluginList: {
            std::set<AvailablePlugin> plugins;
            for (const auto& [id, plugin] : m_controller.availablePlugins()) {
                plugins.insert(plugin);
            }
            emit m_manager->getAvailablePluginsFinished(plugins);
            return true;
        }
        case Step::SilentOnSignIn:
            m_controller.execute(communication::QovAuthenticationSuccessAction());
            return true;
        case Step::SilentOnAccounts:
            m_controller.execute(ExternalAccountsUpdatedAction({}));
            m_controller.execute(ExternalAccountsUpdatedAction({steamAccount()}));
            return true;
        case Step::Request:
            m_controller.execute(StartPluginAction(m_id));
            return true;
        case Step::RunningProgram:
        case Step::BrokenProgram:
        case Step::CrashingProgram:
            program(step);
            return true;
        case Step::Stop:
            m_controller.execute(StopPluginAction(m_id, false));
            return true;
        case Step::LoseLogin:
            m_controller.onPlatformLoginLost(SupportedPlatform("steam"));
            return true;
        case Step::UntilConnecting:
            return pumpUntil([&] { return m_heard.size() > heard && m_heard.back().starts_with("started"); }) &&
                   stateOf() == S::Connecting;
        case Step::UntilManagerDone:
            return pumpUntil([&] { return m_manager->findRunningPluginById(m_id) == nullptr; });
        case Step::UntilStoppedOrCrashed:
            return pumpUntil([&] { return m_heard.size() > heard && m_heard.back().starts_with("stopped"); });
        case Step::UntilRestartAsked:
            return pumpUntil([&] { return m_heard.size() > heard && m_heard.back().starts_with("restart"); });
        }
        return false;
    }

    PluginState stateOf() const { return m_detailsCache.currentPluginState(m_id); }

    const PluginId m_id = pluginIdOf("steam");
    PluginLifecycleController m_controller{m_platforms,         m_detailsCache,
                                           *m_manager,          m_publisher,
                                           [] { return true; }, [](const SupportedPlatform&) { return false; }};
    std::vector<std::string> m_heard;
};

TEST_P(PluginStartOrderTest, OneStartRunsTheStateFollowsTheTableAndNoMoveIsRefused)
{
    const OrderRow& row = GetParam();
    ASSERT_TRUE(ready());
    for (std::size_t index = 0; index < row.steps.size(); ++index) {
        ASSERT_TRUE(run(row.steps[index]))
            << "step " << index << ", heard " << ::testing::PrintToString(m_heard) << ", state " << stateOf() << "\n"
            << test_support::loggedText(m_log);
    }
    // A report still under way would come within a few steps.
    for (int extra = 0; extra < 5; ++extra) {
        step();
    }
    EXPECT_EQ(stateOf(), row.end);
    EXPECT_EQ(m_heard, row.heard);
    EXPECT_EQ(m_log.count("Plugin pluginID/steam_g process started"), row.launches);
    EXPECT_EQ(m_log.count("Plugin 'pluginID/steam_g' is already starting. Ignoring request."), row.alreadyStarting);
    EXPECT_EQ(m_log.count("Plugin 'pluginID/steam_g' is already started."), row.alreadyStarted);
    EXPECT_FALSE(m_log.contains("PluginState transition"));
    EXPECT_EQ(m_log.count("is already running or downloading"), row.managerRefusals);
    EXPECT_EQ(m_log.count("; it starts once it has stopped."), row.afterTheStop);
    EXPECT_EQ(m_log.count("; a silent start does not follow its stop."), row.beingStopped);
}

const std::string startedSilently = "started pluginID/steam_g true";
const std::string startedOnRequest = "started pluginID/steam_g false";
const std::string stopped = "stopped pluginID/steam_g";
const std::string restart = "restart pluginID/steam_g";

std::vector<OrderRow> orderRows()
{
    using St = Step;
    return {
        // Two starts before the first plug-in process has connected back.
        {"SilentThenRequested",
         {St::SilentOnAccounts, St::Request, St::UntilConnecting},
         S::Connecting,
         {startedSilently},
         1,
         1,
         0},
        {"SilentThenSilentOnPluginList",
         {St::SilentOnAccounts, St::SilentOnPluginList, St::UntilConnecting},
         S::Connecting,
         {startedSilently},
         1,
         1,
         0},
        {"SilentThenSilentOnSignIn",
         {St::SilentOnPluginList, St::SilentOnSignIn, St::UntilConnecting},
         S::Connecting,
         {startedSilently},
         1,
         1,
         0},
        {"SilentThenSilentOnAccounts",
         {St::SilentOnSignIn, St::SilentOnAccounts, St::UntilConnecting},
         S::Connecting,
         {startedSilently},
         1,
         1,
         0},
        {"RequestedThenSilent",
         {St::Request, St::SilentOnPluginList, St::UntilConnecting},
         S::Connecting,
         {startedOnRequest},
         1,
         1,
         0},
        {"RequestedThenRequested",
         {St::Request, St::Request, St::UntilConnecting},
         S::Connecting,
         {startedOnRequest},
         1,
         1,
         0},
        {"ThreeAtOnce",
         {St::SilentOnPluginList, St::Request, St::SilentOnSignIn, St::UntilConnecting},
         S::Connecting,
         {startedSilently},
         1,
         2,
         0},
        // A second start while the first is connecting: its platform is registered.
        {"SilentWhileConnecting",
         {St::Request, St::UntilConnecting, St::SilentOnPluginList},
         S::Connecting,
         {startedOnRequest},
         1,
         0,
         1},
        {"RequestedWhileConnecting",
         {St::SilentOnPluginList, St::UntilConnecting, St::Request},
         S::Connecting,
         {startedSilently},
         1,
         0,
         1},
        // After a start that failed: taken again once the manager is done with the failed one; a
        // start before that is the manager's refusal of a plug-in it still holds, failed too.
        {"RequestedAfterFailedToStart",
         {St::BrokenProgram, St::Request, St::UntilManagerDone, St::RunningProgram, St::Request, St::UntilConnecting},
         S::Connecting,
         {startedOnRequest},
         1,
         0,
         0},
        {"RequestedAtOnceAfterFailedToStart",
         {St::BrokenProgram, St::Request, St::RunningProgram, St::Request, St::UntilManagerDone, St::Request,
          St::UntilConnecting},
         S::Connecting,
         {startedOnRequest},
         1,
         0,
         0,
         1},
        {"SilentAfterFailedToStart",
         {St::BrokenProgram, St::SilentOnSignIn, St::UntilManagerDone, St::RunningProgram, St::SilentOnPluginList,
          St::UntilConnecting},
         S::Connecting,
         {startedSilently},
         1,
         0,
         0},
        // After a stop, and during one.
        {"RequestedAfterStop",
         {St::SilentOnAccounts, St::UntilConnecting, St::Stop, St::UntilStoppedOrCrashed, St::Request,
          St::UntilConnecting},
         S::Connecting,
         {startedSilently, stopped, startedOnRequest},
         2,
         0,
         0},
        {"SilentAfterStop",
         {St::Request, St::UntilConnecting, St::Stop, St::UntilStoppedOrCrashed, St::SilentOnSignIn,
          St::UntilConnecting},
         S::Connecting,
         {startedOnRequest, stopped, startedSilently},
         2,
         0,
         0},
        {"SilentDuringStop",
         {St::Request, St::UntilConnecting, St::Stop, St::SilentOnPluginList, St::UntilStoppedOrCrashed},
         S::Stopped,
         {startedOnRequest, stopped},
         1,
         0,
         0,
         0,
         0,
         1},
        // A start the user asks for during a stop follows it: the stop's end asks for it again (the
        // client's controller publishes it as a start), and it runs.
        {"RequestedDuringStop",
         {St::SilentOnAccounts, St::UntilConnecting, St::Stop, St::Request, St::UntilRestartAsked, St::Request,
          St::UntilConnecting},
         S::Connecting,
         {startedSilently, stopped, restart, startedOnRequest},
         2,
         0,
         0,
         0,
         1},
        {"RequestedTwiceDuringStop",
         {St::Request, St::UntilConnecting, St::Stop, St::Request, St::SilentOnSignIn, St::Request,
          St::UntilRestartAsked, St::Request, St::UntilConnecting},
         S::Connecting,
         {startedOnRequest, stopped, restart, startedOnRequest},
         2,
         0,
         0,
         0,
         2,
         1},
        // After a crash.
        {"SilentAfterCrash",
         {St::CrashingProgram, St::Request, St::UntilStoppedOrCrashed, St::RunningProgram, St::SilentOnPluginList,
          St::UntilConnecting},
         S::Connecting,
         {startedOnRequest, stopped, startedSilently},
         2,
         0,
         0},
        {"RequestedAfterCrash",
         {St::CrashingProgram, St::SilentOnSignIn, St::UntilStoppedOrCrashed, St::RunningProgram, St::Request,
          St::UntilConnecting},
         S::Connecting,
         {startedSilently, stopped, startedOnRequest},
         2,
         0,
         0},
        // A restart after a lost login: a silent start during its stop is refused; one
        // after its stop and before its own start takes it, and the restart's start is refused.
        {"RestartThenSilentBeforeItsStart",
         {St::Request, St::UntilConnecting, St::LoseLogin, St::Request, St::SilentOnPluginList, St::UntilRestartAsked,
          St::SilentOnSignIn, St::Request, St::UntilConnecting},
         S::Connecting,
         {startedOnRequest, stopped, restart, startedSilently},
         2,
         1,
         0,
         0,
         0,
         1},
        {"RestartsStartThenSilent",
         {St::SilentOnAccounts, St::UntilConnecting, St::LoseLogin, St::Request, St::UntilRestartAsked, St::Request,
          St::SilentOnAccounts, St::UntilConnecting},
         S::Connecting,
         {startedSilently, stopped, restart, startedOnRequest},
         2,
         1,
         0},
    };
}

INSTANTIATE_TEST_SUITE_P(Orders, PluginStartOrderTest, ::testing::ValuesIn(orderRows()),
                         [](const ::testing::TestParamInfo<OrderRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::external_platforms::internals
