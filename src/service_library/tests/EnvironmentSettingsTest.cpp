/*
 * Checks how the process-wide settings turn an environment.json file into an environment, a
 * self-update flag and a soft-assertion flag. Every query and switch runs in a child process,
 * because the settings are static state that would otherwise leak from one case into the next. The
 * child reports one line of text, values first and logged messages after, and the parent compares
 * it with the expected text. XDG_DATA_HOME has to point at the temporary folder before the first
 * settings call.
 */
#include "service_library/EnvironmentSettings.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace tolvan::service_library {
namespace {

using testing_support::runInChild;
using testing_support::setEnvironment;
namespace fs = std::filesystem;

// Environment, its name, production, self-update, soft assertions and the logged messages, as a
// fresh process reads them from the given "environment.json" (none when empty).
std::string settingsFrom(const std::optional<std::string>& file)
{
    test_support::TemporaryDirectory directory;
    const auto folder = directory / "Qovcorp/Tolvan/Shared";
    fs::create_directories(folder);
    if (file) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child reads it.
        std::ofstream(folder / "environment.json") << *file;
    }
    return runInChild([&] {
        setEnvironment("XDG_DATA_HOME", directory.string().c_str());
        // The capture has to exist before the first getter runs, since reading the file is what
        // logs the messages the cases expect.
        LogCapture capture;
        auto text = fmt::format("{} {} {} {} {}", EnvironmentSettings::GetEnvironment(),
                                EnvironmentSettings::GetEnvironmentName(), EnvironmentSettings::IsProduction(),
                                EnvironmentSettings::IsSelfUpdateEnabled(), EnvironmentSettings::hasSoftAssertions());
        for (const auto& line : capture.lines()) {
            // Drops the prefix, which varies from run to run: "[TID 0x1f]: Unknown type" becomes
            // "Unknown type". The 3 is the length of the marker "]: ", which each captured line is
            // expected to hold.
            text += " | " + line.substr(line.find("]: ") + 3);
        }
        return text;
    });
}

struct SettingsCase {
    const char* name;
    std::optional<std::string> file;
    std::string expected;  // a prefix of the result when it ends with "..."
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase; it puts the row's name into failure messages.
void PrintTo(const SettingsCase& row, std::ostream* out)
{
    *out << row.name;
}

class EnvironmentSettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(EnvironmentSettingsFile, IsReadOnce)
{
    const auto& row = GetParam();
    const auto result = settingsFrom(row.file);
    // Cuts the three dots off and compares the rest with the start of the result, which leaves the
    // exception's own wording open.
    if (row.expected.ends_with("...")) {
        EXPECT_TRUE(result.starts_with(row.expected.substr(0, row.expected.size() - 3))) << result;
    } else {
        EXPECT_EQ(result, row.expected);
    }
}

// Type names match in lower case only, and an unknown one falls back to production with a message.
// Text counts as false when it is empty, "0" or "false" in any case, so even "no" switches updates
// on; of the numbers, 0 is false and 2 is true.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentSettingsFile,
    ::testing::Values(
        SettingsCase{"NoFile", std::nullopt, "3 prod true false false"},
        SettingsCase{"EmptyObject", "{}", "3 prod true false false"},
        SettingsCase{
            "CapitalisedIsUnknown", R"({"environmentType": "Production"})",
            "3 prod true false false | Unknown environment type: Production. Using default instead (code: 3)."},
        SettingsCase{"EmptyTypeIsProduction", R"({"environmentType": ""})", "3 prod true false false"},
        SettingsCase{"NullsAreIgnored", R"({"environmentType": null, "updatesEnabled": null, "softAssert": null})",
                     "3 prod true false false"},
        SettingsCase{"Preproduction", R"({"environmentType": "preproduction"})", "2 preprod false false false"},
        SettingsCase{"Development", R"({"environmentType": "development"})", "1 dev false false false"},
        SettingsCase{"Test", R"({"environmentType": "test"})", "0 test false false false"},
        SettingsCase{"ProductionByName", R"({"environmentType": "production"})", "3 prod true false false"},
        SettingsCase{"UpdatesOn", R"({"updatesEnabled": true})", "3 prod true true false"},
        SettingsCase{"UpdatesOff", R"({"updatesEnabled": false})", "3 prod true false false"},
        SettingsCase{"UpdatesTextNo", R"({"updatesEnabled": "no"})", "3 prod true true false"},
        SettingsCase{"UpdatesTextZero", R"({"updatesEnabled": "0"})", "3 prod true false false"},
        SettingsCase{"UpdatesTextFalse", R"({"updatesEnabled": "FaLsE"})", "3 prod true false false"},
        SettingsCase{"UpdatesEmptyText", R"({"updatesEnabled": ""})", "3 prod true false false"},
        SettingsCase{"UpdatesNumber", R"({"updatesEnabled": 0, "softAssert": 2})", "3 prod true false true"},
        SettingsCase{"SoftAssertions", R"({"softAssert": true})", "3 prod true false true"},
        SettingsCase{"TopLevelArray", "[1, 2]",
                     "3 prod true false false | Failed to initialise environment settings Exception: ..."},
        SettingsCase{"InvalidJson", "{\"environmentType\": ",
                     "3 prod true false false | Failed to initialise environment settings Exception: ..."}));

TEST(EnvironmentSettingsTest, SoftAssertionsCanBeSwitched)
{
    test_support::TemporaryDirectory directory;
    const auto result = runInChild([&] {
        setEnvironment("XDG_DATA_HOME", directory.string().c_str());
        LogCapture capture;
        EnvironmentSettings::enableSoftAssertions();
        const bool enabled = EnvironmentSettings::hasSoftAssertions();
        EnvironmentSettings::disableSoftAssertions();
        auto text = fmt::format("{} {}", enabled, EnvironmentSettings::hasSoftAssertions());
        // The priority is part of the text, so the test also pins both switch messages to level 6,
        // Information.
        for (const auto& record : capture.records()) {
            text += fmt::format(" | {} {}", record.priority, record.text.substr(record.text.find("]: ") + 3));
        }
        return text;
    });
    EXPECT_EQ(result, "true false | 6 Enabling soft assertions. | 6 Disabling soft assertions.");
}

}  // namespace
}  // namespace tolvan::service_library
