/*
 * Runs a table of small calls on the settings' value types and compares the text that each one
 * gives. The test body turns a thrown exception into text beginning with "error: ", so results and
 * failures share one comparison. Two helpers flatten the maps of changed platform settings into
 * such text. A row's name also matters, because it decides whether the legacy products file is
 * written before the call.
 */
#include "error_handling/TracedError.h"
#include "fundamentals/ProductId.h"
#include "preferences/LegacyProductsSettings.h"
#include "preferences/PlatformSettings.h"
#include "preferences/PreferencesInitializationFailed.h"
#include "preferences/SettingsDataKeys.h"
#include "preferences/WindowBehaviours.h"
#include "preferences/tests/SettingsTestSupport.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "test_support/Streamed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace tolvan::preferences {
namespace {

using fundamentals::SupportedPlatform;

// One case of the value types of the settings: what the call gives as text, or the error it throws.
struct SettingValueCase {
    const char* name;
    // Runs inside the test body, after the fixture has emptied the folders and within the try
    // block, so it may read settings files and may throw.
    std::function<std::string()> call;
    // Compared as a prefix of the actual text, so it may stop before a part that is not worth
    // fixing, such as a parser's own message.
    std::string expected;
};

std::string visibilityChangesText(const std::string& before, const std::string& after)
{
    // Gives each platform as its name, a colon and its changes, each closed by a semicolon:
    // "steam:a=dontSync;b=forceDisable;" is one platform with two changes.
    std::string text;
    for (const auto& [platform, changes] : subscriptionVisibilityChanges(before, after)) {
        text += platform.str() + ":";
        for (const auto& [subscription, value] : changes) {
            // A change without a value means that the subscription is gone from the new text. A
            // stored "----" arrives here in the same way, as the marker text row shows.
            text += subscription + "=" + (value.hasValue() ? *value : "<none>") + ";";
        }
    }
    return text;
}

std::string closeChangesText(const std::string& before, const std::string& after)
{
    // A platform that is present before and missing after is listed as false, so going from
    // {"steam": true} to {} gives "steam=false;".
    std::string text;
    for (const auto& [platform, value] : closeExternalClientChanges(before, after)) {
        text += platform.str() + "=" + (value ? "true" : "false") + ";";
    }
    return text;
}

class SettingValueTypesTest : public testing_support::SettingsFilesTest,
                              public ::testing::WithParamInterface<SettingValueCase> {};

TEST_P(SettingValueTypesTest, GivesTheExpectedTextOrError)
{
    const SettingValueCase& row = GetParam();
    // The test is on the start of the name: "legacy auto update" gets the file, while "no legacy
    // file" does not and so runs without one.
    if (std::string_view(row.name).starts_with("legacy")) {
        // Products 1 to 4 cover a zero, another number, a text that only starts like a number, and
        // an entry without the field. Product 5 is left out on purpose of the row that asks for
        // it.
        writeText(fundamentals::constants::rootPath + "/ProductsSettings.json",
                  R"({"1": {"autoUpdate": 0}, "2": {"autoUpdate": 2}, "3": {"autoUpdate": "1x"}, "4": {}})");
    }
    std::string actual;
    try {
        actual = row.call();
    } catch (const error_handling::TracedError& error) {
        // Handlers are tried in order, so a TracedError is shown by its message() and only other
        // exceptions reach the handler that uses what().
        actual = "error: " + error.message();
    } catch (const std::exception& error) {
        actual = std::string("error: ") + error.what();
        // Keeps the first line only. Without a line break find() gives npos, and substr() then
        // keeps the whole text.
        actual = actual.substr(0, actual.find('\n'));
    }
    // substr() clamps the length, so an actual text shorter than the expected one is compared
    // whole and fails instead of throwing.
    EXPECT_EQ(actual.substr(0, row.expected.size()), row.expected) << row.name;
}

// Tests are named by row number because the row names contain spaces, which GoogleTest does not
// accept in test names. Inserting a row therefore renumbers those after it; the readable name
// appears in the failure message.
INSTANTIATE_TEST_SUITE_P(
    SettingValueTypes, SettingValueTypesTest,
    ::testing::Values(
        SettingValueCase{"case-sensitive names",
                         [] { return fmt::format("{}", toWhenLaunchingGame("MinimizeToTray")); },
                         "error: Unrecognized WhenLaunchingGame value: MinimizeToTray"},
        SettingValueCase{"exact names",
                         [] {
                             // Each conversion takes the name with a small first letter; the row
                             // before this one shows the same name with a capital being refused.
                             return fmt::format("{} {} {}", toWhenClosingMainWindow("exitTolvan"),
                                                toWhenLaunchingGame("minimizeToTray"),
                                                toWhenMinimizingMainWindow("minimizeToTray"));
                         },
                         "exitTolvan minimizeToTray minimizeToTray"},
        SettingValueCase{"formats",
                         [] {
                             // The specifiers give the number with its description (f), the number
                             // alone (r), the description alone (d) and the value name (n). The
                             // last argument goes through the stream operator, which also gives
                             // the value name.
                             return fmt::format("{:f}|{:r}|{:d}|{:n}|{:f}|{}", WhenLaunchingGame::MinimizeToTray,
                                                WhenLaunchingGame::MinimizeToTray, WhenClosingMainWindow::ExitTolvan,
                                                WhenMinimizingMainWindow::MinimizeToTaskbar,
                                                WhenClosingMainWindow::ExitTolvan,
                                                test_support::streamed(WhenClosingMainWindow::MinimizeToTray));
                         },
                         "2 (minimize to tray)|2|exit QOV TOLVAN|minimizeToTaskbar|1 (exit QOV TOLVAN)|minimizeToTray"},
        SettingValueCase{"unknown specifier",
                         [] { return fmt::format(fmt::runtime("{:x}"), WhenLaunchingGame::DoNothing); },
                         "error: Unknown enum format specifier"},
        SettingValueCase{"value outside the table",
                         [] {
                             // The cast makes a value that no enumerator has, so the name lookup
                             // finds no entry and throws an error with the type's name and the
                             // number.
                             return fundamentals::enum_traits::EnumTraits<WhenClosingMainWindow>::toValueName(
                                 static_cast<WhenClosingMainWindow>(7));
                         },
                         "error: Unrecognised conversion of the strong enumeration type WhenClosingMainWindow(7) to "
                         "its weak type mapping."},
        SettingValueCase{"close client added", [] { return closeChangesText("{}", R"({"steam": true})"); },
                         "steam=true;"},
        SettingValueCase{"close client removed", [] { return closeChangesText(R"({"steam": true})", "{}"); },
                         "steam=false;"},
        SettingValueCase{
            "close client equal and invalid platforms",
            [] { return closeChangesText(R"({"steam": true, "qov": true})", R"({"steam": true, "generic": false})"); },
            ""},
        SettingValueCase{"close client bad old text", [] { return closeChangesText("nope", "{}"); },
                         "error: Failed to deserialize close external client setting, raw value: nope."},
        SettingValueCase{"visibility from nothing",
                         [] { return visibilityChangesText("{}", R"({"steam": {"a": "forceEnable"}})"); }, ""},
        SettingValueCase{"visibility changed and added",
                         [] {
                             // Both kinds of change come from one comparison: "a" is listed with
                             // its new value, and "b", which was not there before, with its first
                             // one.
                             return visibilityChangesText(R"({"steam": {"a": "forceEnable"}})",
                                                          R"({"steam": {"a": "dontSync", "b": "forceDisable"}})");
                         },
                         "steam:a=dontSync;b=forceDisable;"},
        SettingValueCase{"visibility removed",
                         [] {
                             // "a" disappears and "b" appears, so one is listed without a value
                             // and the other with its new value.
                             return visibilityChangesText(R"({"steam": {"a": "forceEnable"}})",
                                                          R"({"steam": {"b": "forceDisable"}})");
                         },
                         "steam:a=<none>;b=forceDisable;"},
        SettingValueCase{"visibility emptied",
                         [] { return visibilityChangesText(R"({"steam": {"a": "forceEnable"}})", R"({"steam": {}})"); },
                         ""},
        SettingValueCase{
            "visibility marker text",
            [] { return visibilityChangesText(R"({"steam": {"a": "forceEnable"}})", R"({"steam": {"a": "----"}})"); },
            "steam:a=<none>;"},
        SettingValueCase{"visibility not an object",
                         [] { return std::to_string(parseSubscriptionVisibility(R"({"steam": 5})").size()); },
                         "error: Subscription visibility setting for platform 'steam' is not an object: "},
        SettingValueCase{
            "visibility of a missing platform",
            [] {
                // Asking for a platform that the text does not mention gives an empty map, not an
                // error, although the text holds an entry for another platform.
                return std::to_string(
                    parseSubscriptionVisibility(R"({"steam": {"a": "x"}})", SupportedPlatform("epic")).size());
            },
            "0"},
        SettingValueCase{"visibility not JSON", [] { return std::to_string(parseSubscriptionVisibility("[").size()); },
                         "error: Failed to deserialize subscription visibility setting value: ["},
        SettingValueCase{"legacy auto update",
                         [] {
                             using legacy::autoUpdateEnabledForProduct;
                             // Both numbers, 0 and 2, give false. The text "1x", the missing field
                             // and the missing product all give true, so a value that cannot be
                             // used counts as enabled.
                             return fmt::format("{} {} {} {} {}",
                                                autoUpdateEnabledForProduct(fundamentals::ProductId("1")),
                                                autoUpdateEnabledForProduct(fundamentals::ProductId("2")),
                                                autoUpdateEnabledForProduct(fundamentals::ProductId("3")),
                                                autoUpdateEnabledForProduct(fundamentals::ProductId("4")),
                                                autoUpdateEnabledForProduct(fundamentals::ProductId("5")));
                         },
                         "false false true true true"},
        SettingValueCase{
            "no legacy file",
            [] { return fmt::format("{}", legacy::autoUpdateEnabledForProduct(fundamentals::ProductId("1"))); },
            "true"},
        SettingValueCase{"keys",
                         [] {
                             using namespace settings_data_keys;
                             return runAtStartupKey + " " + extrasDirectoryPathKey + " " + tolvan2_0BetaEnabledKey;
                         },
                         "launchOnStartup extrasPath 2.0BetaEnabled"},
        SettingValueCase{
            "initialisation report",
            [] {
                const problem_reports::TestClientEnvironment environment;
                const PreferencesInitializationFailed report("broken");
                std::string text = report.type();
                // The text starts with the report's type, and each property of the sent form
                // follows as name=value in the form's own order, so a new property would change
                // the expected text.
                for (const auto& [name, value] : problem_reports::sentForm(report).properties()) {
                    text += " " + name + "=" + value;
                }
                return text;
            },
            "client_initialization_failed cpp_error_message=broken problem_sub_type=preferences_initializaton_failed"}),
    [](const ::testing::TestParamInfo<SettingValueCase>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tolvan::preferences
