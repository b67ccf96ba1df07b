#include "client_core/CoreRules.h"
#include "authentication/OnlineState.h"
#include "client_core/LoginStepWindow.h"
#include "client_core/PluginLocations.h"
#include "connectivity/ApiStatus.h"
#include "product_modification/ProductInstallationState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace TolvanClient {
namespace {

using tolvan::connectivity::ApiStatus;
using tolvan::product_modification::ProductInstallationState;

TEST(CoreRulesTest, OnlyAReachableBackendStartsUnpaused)
{
    EXPECT_TRUE(core_rules::startsPausedForConnection(ApiStatus::Unknown));
    EXPECT_FALSE(core_rules::startsPausedForConnection(ApiStatus::Online));
    EXPECT_TRUE(core_rules::startsPausedForConnection(ApiStatus::Offline));
}

TEST(CoreRulesTest, StoredJobsAreClearedOnlyWhenTheSignInEndedAndOnline)
{
    struct Row {
        bool signInEnded;
        ApiStatus status;
        bool clears;
    };
    const Row rows[] = {
        {true, ApiStatus::Online, true},   {true, ApiStatus::Unknown, false},  {true, ApiStatus::Offline, false},
        {false, ApiStatus::Online, false}, {false, ApiStatus::Unknown, false}, {false, ApiStatus::Offline, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(core_rules::clearsStoredJobsAtStart(row.signInEnded, row.status), row.clears)
            << row.signInEnded << " " << static_cast<int>(row.status);
    }
}

TEST(CoreRulesTest, OnlyTwoStoredStatesAskForACheck)
{
    EXPECT_EQ(core_rules::storedStateCheckReason(ProductInstallationState::RequestInstall),
              std::optional<std::string>("job state requesting installation"));
    EXPECT_EQ(core_rules::storedStateCheckReason(ProductInstallationState::MissingMinimanifest),
              std::optional<std::string>("job state missing mini-manifest"));
    for (const auto state : {ProductInstallationState::None, ProductInstallationState::OfflineUnplayable,
                             ProductInstallationState::Offline, ProductInstallationState::Installed,
                             ProductInstallationState::UpdatingUnplayable, ProductInstallationState::Broken,
                             ProductInstallationState::InstalledUpdatedOutsideClient}) {
        EXPECT_FALSE(core_rules::storedStateCheckReason(state)) << static_cast<int>(state);
    }
}

TEST(CoreRulesTest, PeriodicCheckFirstMatchWins)
{
    using O = core_rules::PeriodicCheckOutcome;
    struct Row {
        bool installerBusy;
        bool queueExists;
        bool queueBusy;
        O outcome;
        std::string message;
    };
    const Row rows[] = {
        {true, false, false, O::SkippedInstallerBusy,
         "The scheduling for the periodic product check was skipped as the installer is busy."},
        {true, true, true, O::SkippedInstallerBusy,
         "The scheduling for the periodic product check was skipped as the installer is busy."},
        {false, false, true, O::SkippedNoJobQueue,
         "The scheduling for the periodic product check was skipped as the job queue doesn't exist yet."},
        {false, true, true, O::SkippedJobsBusy,
         "The scheduling for the periodic product check was skipped as the jobs are busy."},
        {false, true, false, O::CheckAllProducts, ""},
    };
    for (const Row& row : rows) {
        const auto outcome = core_rules::periodicCheckOutcome(row.installerBusy, row.queueExists, row.queueBusy);
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(core_rules::periodicCheckSkipMessage(outcome), row.message);
    }
}

TEST(CoreRulesTest, ProgressIsClampedAndNanIsZero)
{
    struct Row {
        double percent;
        std::uint32_t shown;
    };
    const Row rows[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {-3.5, 0},
        {0.0, 0},
        {42.9, 42},
        {100.0, 100},
        {100.5, 100},
        {1e300, 100},
        {std::numeric_limits<double>::infinity(), 100},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(core_rules::clampedProgress(row.percent), row.shown) << row.percent;
    }
}

TEST(PluginLocationsTest, BundleAndPrefixRows)
{
    const auto mac = pluginLocations(PluginLayout::MacBundle, "/a/Contents/MacOS/TolvanClient", "/u/plugins", "");
    ASSERT_EQ(mac.searchFolders.size(), 2u);
    EXPECT_EQ(mac.searchFolders[0], "/a/Contents/Resources/Plugins");
    EXPECT_EQ(mac.searchFolders[1], "/u/plugins");
    EXPECT_EQ(mac.interpreter, "/a/Contents/Frameworks/Python.framework/Versions/Current/bin/python");
    EXPECT_EQ(mac.runnerScript, "/a/Contents/Resources/plugin_runner.py");

    const auto linuxDefault = pluginLocations(PluginLayout::LinuxPrefix, "/opt/t/bin/tolvan", "/u/plugins", "");
    ASSERT_EQ(linuxDefault.searchFolders.size(), 2u);
    EXPECT_EQ(linuxDefault.searchFolders[0], "/opt/t/bin/../share/tolvan/Plugins");
    EXPECT_EQ(linuxDefault.searchFolders[1], "/u/plugins");
    EXPECT_EQ(linuxDefault.interpreter, "python3");
    EXPECT_EQ(linuxDefault.runnerScript, "/opt/t/bin/../share/tolvan/plugin_runner.py");

    const auto linuxSet =
        pluginLocations(PluginLayout::LinuxPrefix, "/opt/t/bin/tolvan", "/u/plugins", "/usr/bin/python3.11");
    EXPECT_EQ(linuxSet.interpreter, "/usr/bin/python3.11");
}

std::map<std::string, std::string> loginStepParametersWith(const std::string& key, const std::string& value)
{
    std::map<std::string, std::string> parameters{{"window_title", "Sign in"},
                                                  {"window_width", "640"},
                                                  {"window_height", "480"},
                                                  {"start_uri", "https://s/"},
                                                  {"end_uri_regex", "^https://e/"}};
    parameters[key] = value;
    return parameters;
}

TEST(LoginStepWindowTest, ReadsEveryParameter)
{
    auto parameters = loginStepParametersWith("error_uri_regex", "^https://x/");
    const auto window = parseLoginStepWindow(parameters);
    EXPECT_EQ(window.title, "Sign in");
    EXPECT_EQ(window.width, 640u);
    EXPECT_EQ(window.height, 480u);
    EXPECT_EQ(window.startUri, "https://s/");
    EXPECT_EQ(window.endUriRegex, "^https://e/");
    EXPECT_EQ(window.errorUriRegex, std::optional<std::string>("^https://x/"));

    parameters.erase("error_uri_regex");
    EXPECT_FALSE(parseLoginStepWindow(parameters).errorUriRegex);

    EXPECT_EQ(parseLoginStepWindow(loginStepParametersWith("window_width", "4294967295")).width, 4294967295u);
    EXPECT_EQ(parseLoginStepWindow(loginStepParametersWith("window_height", "0")).height, 0u);
    EXPECT_EQ(parseLoginStepWindow(loginStepParametersWith("window_height", "000000000000640")).height, 640u);
}

TEST(LoginStepWindowTest, RefusesEverySpellingThatIsNotPlainDigits)
{
    const char* const badSizes[] = {"64O",
                                    "",
                                    "-1",
                                    " 64",
                                    "64 ",
                                    "+64",
                                    "0x40",
                                    "6.4",
                                    "1e3",
                                    "4294967296",
                                    "18446744073709551616",
                                    "99999999999999999999",
                                    "６４",
                                    "64\n"};
    for (const char* key : {"window_width", "window_height"}) {
        for (const char* bad : badSizes) {
            EXPECT_THROW(static_cast<void>(parseLoginStepWindow(loginStepParametersWith(key, bad))),
                         std::invalid_argument)
                << key << "=" << bad;
        }
    }
    for (const char* key : {"window_title", "window_width", "window_height", "start_uri", "end_uri_regex"}) {
        auto parameters = loginStepParametersWith("window_title", "Sign in");
        parameters.erase(key);
        EXPECT_THROW(static_cast<void>(parseLoginStepWindow(parameters)), std::invalid_argument) << key;
    }
    try {
        static_cast<void>(parseLoginStepWindow(loginStepParametersWith("window_width", "64O")));
        FAIL() << "accepted 64O";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(loginStepErrorLine(error.what()),
                  "Wrong parameters passed to open Plugin auth window. Error: parameter \"window_width\" is not a "
                  "decimal number: \"64O\"");
    }
}

}  // namespace
}  // namespace TolvanClient

namespace TolvanClient {
namespace {

TEST(CoreRulesTest, CommServiceFollowsSignInOnlyWithKeepAlive)
{
    using tolvan::authentication::OnlineState;
    using S = core_rules::CommServiceStep;
    struct Row {
        bool keepAlive;
        OnlineState state;
        S step;
        std::string message;
    };
    const Row rows[] = {
        {true, OnlineState::Online, S::Start, "Starting Communication Service on login."},
        {true, OnlineState::AuthorizedOffline, S::Start, "Starting Communication Service on login."},
        {true, OnlineState::Offline, S::Stop, "Stopping Communication Service due to logout."},
        {true, OnlineState::Anonymous, S::Stop, "Stopping Communication Service due to logout."},
        {true, OnlineState::Undefined, S::Stop, "Stopping Communication Service due to logout."},
        {false, OnlineState::Online, S::None, ""},
        {false, OnlineState::Offline, S::None, ""},
    };
    for (const Row& row : rows) {
        const auto step = core_rules::commServiceStepFor(row.keepAlive, row.state);
        EXPECT_EQ(step, row.step) << static_cast<int>(row.state);
        EXPECT_EQ(core_rules::commServiceStepMessage(step), row.message);
    }
    EXPECT_EQ(core_rules::commServiceConfigPath("/s/Shared"), "/s/Shared/communication_config.json");
    EXPECT_EQ(core_rules::commServiceConfigPath("/s/Shared/"), "/s/Shared/communication_config.json");
}

}  // namespace
}  // namespace TolvanClient
