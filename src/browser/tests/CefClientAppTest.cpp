#include "browser/CefClientApp.h"

#include "browser/internals/engine/BrowserSettings.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/tests/BrowserTestSupport.h"
#include "fundamentals/Constants.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>

namespace tolvan::browser {
namespace {

using internals::engine::CommandLine;
using internals::engine::EngineSettings;
using internals::engine::FeatureState;
using internals::engine::LogSeverity;

class CefClientAppTest : public ::testing::Test {
protected:
    CefClientAppTest() { wipe(); }
    ~CefClientAppTest() override { wipe(); }

    static void wipe()
    {
        std::error_code ignored;
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath, ignored);
        std::filesystem::remove(fundamentals::constants::environmentFilePath, ignored);
    }

    static std::vector<std::string> switchesFor(const std::string& configText)
    {
        if (!configText.empty()) {
            testing_support::writeSettingsFile(fundamentals::constants::globalConfigurationFilePath, configText);
        }
        CefClientApp app({}, {}, "instance", "visit", fundamentals::SingleGameMode{});
        CommandLine line;
        app.OnBeforeCommandLineProcessing("renderer", line);
        return line.arguments();
    }
};

TEST_F(CefClientAppTest, BuiltInSwitchesGoInNameOrder)
{
    const std::vector<std::string> switches = switchesFor("");
    ASSERT_FALSE(switches.empty());
    EXPECT_EQ(switches.front(), "--allow-file-access-from-files");
    EXPECT_EQ(switches.back(), "--no-sandbox");
    EXPECT_THAT(switches, ::testing::Contains("--js-flags=--expose-gc"));
    EXPECT_THAT(switches, ::testing::Contains("--autoplay-policy=no-user-gesture-required"));
    EXPECT_THAT(switches, ::testing::Not(::testing::Contains("--disable-gpu")));
}

TEST_F(CefClientAppTest, ConfiguredSwitchesReplaceValuesAndAddSwitches)
{
    struct Row {
        const char* config;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows = {
        {R"({"cefClientAppArguments":{"js-flags":""}})", {"--js-flags"}, {"--js-flags=--expose-gc"}},
        {R"({"cefClientAppArguments":{"zz-new":"1"}})", {"--zz-new=1", "--no-sandbox", "--js-flags=--expose-gc"}, {}},
        {R"({"disableGpuRendering":true})", {"--disable-gpu", "--disable-gpu-compositing"}, {}},
    };
    for (const Row& row : rows) {
        const std::vector<std::string> switches = switchesFor(row.config);
        for (const std::string& expected : row.present) {
            EXPECT_THAT(switches, ::testing::Contains(expected)) << row.config;
        }
        for (const std::string& unexpected : row.absent) {
            EXPECT_THAT(switches, ::testing::Not(::testing::Contains(unexpected))) << row.config;
        }
    }
}

TEST_F(CefClientAppTest, SwitchesAlreadyOnTheLineAreAppendedAgain)
{
    CommandLine line;
    line.appendSwitch("a");
    addCommandLineSwitches(line, {{"b", "x y"}, {"a", ""}});
    EXPECT_EQ(line.arguments(), (std::vector<std::string>{"--a", "--a", "--b=x y"}));
}

// One environment and configuration, and the settings they give, as text.
struct EngineSettingsCase {
    const char* name;
    std::string environment;
    std::string config;
    std::string logSeverity;
    std::string userAgent;
    std::string expected;
};

class FillCefSettingsTest : public ::testing::TestWithParam<EngineSettingsCase> {};

TEST_P(FillCefSettingsTest, FollowsEnvironmentAndSettings)
{
    const EngineSettingsCase& row = GetParam();
    // The environment is read once per process: each row runs in a child of its own.
    const std::string result = service_library::testing_support::runInChild([&row] {
        std::error_code ignored;
        std::filesystem::remove(fundamentals::constants::environmentFilePath, ignored);
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath, ignored);
        if (!row.environment.empty()) {
            testing_support::writeSettingsFile(fundamentals::constants::environmentFilePath, row.environment);
        }
        if (!row.config.empty()) {
            testing_support::writeSettingsFile(fundamentals::constants::globalConfigurationFilePath, row.config);
        }
        EngineSettings settings;
        settings.userAgent = "engine default";
        settings.logFile = "engine.log";
        fillCefSettings(settings, defaultRemoteDebuggingPort, true, row.logSeverity, row.userAgent, "", "", "");
        return fmt::format("level={} port={} address={} ua={} log={} sandboxOff={} stack={} background={:08X}",
                           static_cast<int>(settings.logSeverity), settings.remoteDebuggingPort,
                           settings.remoteDebuggingAddress, settings.userAgent, settings.logFile, settings.noSandbox,
                           settings.uncaughtExceptionStackSize, settings.backgroundColor);
    });
    EXPECT_EQ(result, row.expected) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, FillCefSettingsTest,
    ::testing::Values(
        EngineSettingsCase{"production ignores a capitalised level", "", "", "Info", "ua",
                           "level=99 port=0 address=127.0.0.1 ua=ua log=engine.log sandboxOff=false stack=999 "
                           "background=FF2C2B2E"},
        EngineSettingsCase{"test environment without debugging", R"({"environmentType": "test"})", "", "warning", "",
                           "level=3 port=0 address=127.0.0.1 ua=engine default log=engine.log sandboxOff=false "
                           "stack=999 background=FF2C2B2E"},
        EngineSettingsCase{"debugging on request, on loopback", "", R"({"cefDebug": true})", "error", "ua",
                           "level=4 port=12345 address=127.0.0.1 ua=ua log=engine.log sandboxOff=false stack=999 "
                           "background=FF2C2B2E"},
        EngineSettingsCase{"development keeps the default level", R"({"environmentType": "development"})", "", "", "ua",
                           "level=0 port=0 address=127.0.0.1 ua=ua log=engine.log sandboxOff=false stack=999 "
                           "background=FF2C2B2E"}));

TEST(FillCefBrowserSettingsTest, PagesCannotCloseWindowsAndKeepStorage)
{
    internals::engine::BrowserSettings settings;
    fillCefBrowserSettings(settings);
    EXPECT_EQ(settings.javascriptCloseWindows, FeatureState::Disabled);
    EXPECT_EQ(settings.universalAccessFromFileUrls, FeatureState::Enabled);
    EXPECT_EQ(settings.localStorage, FeatureState::Enabled);
    EXPECT_EQ(settings.applicationCache, FeatureState::Enabled);
    EXPECT_EQ(settings.webgl, FeatureState::Enabled);
}

TEST(CefClientAppLifeTest, KeepsItsValuesAndLogsItsEnd)
{
    service_library::LogCapture log(8, {"Browser"});
    {
        CefClientApp app(frontend_communication::LoginTypes::Register, {}, "instance", "visit",
                         fundamentals::SingleGameMode{true});
        ASSERT_TRUE(app.loginType().hasValue());
        EXPECT_EQ(*app.loginType(), frontend_communication::LoginTypes::Register);
        EXPECT_EQ(app.clientInstanceId(), "instance");
        EXPECT_EQ(app.loginVisitId(), "visit");
        EXPECT_TRUE(app.singleGameMode().enabled);
        EXPECT_EQ(app.GetBrowserProcessHandler(), &app);
    }
    EXPECT_EQ(log.count("Destroying CefClientApp..."), 1U);
}

}  // namespace
}  // namespace tolvan::browser
