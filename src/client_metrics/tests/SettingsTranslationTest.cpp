/*
 * Turns settings changes written as JSON text into analytics fields and compares the result, or
 * the error, with what is expected. A text is parsed by changeOf and then handed to
 * translateSettings as a key and the whole change. The table rows go through translated, which
 * brings the result to canonical JSON, while the failure tests look at either the exact message or
 * just the exception's type. The last test checks how NotificationLocation values are written as
 * text.
 */
#include "client_metrics/internals/SettingsTranslation.h"

#include "test_support/CanonicalJson.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LogicErrorOf.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>
#include <string>

namespace tolvan::client_metrics::internals {
namespace {

Poco::JSON::Object changeOf(const std::string& text)
{
    // Dereferencing the pointer copies the object into the return value before the temporary
    // parser and its result are destroyed. The text must hold a JSON object at the top level, as
    // extract throws for another type.
    return *Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

std::string translated(const std::string& text)
{
    const auto change = changeOf(text);
    std::ostringstream stream;
    // The key is read from the same change that is passed whole, because some translations also
    // need value and oldValue. A change without a key throws here, before the translation starts.
    translateSettings(change.getValue<std::string>("key"), change).stringify(stream);
    return test_support::canonicalJson(stream.str());
}

struct TranslationRow {
    std::string change;
    std::string expected;
};

class SettingsTranslationTest : public testing::TestWithParam<TranslationRow> {};

TEST_P(SettingsTranslationTest, GivesTheAnalyticsFields)
{
    EXPECT_EQ(translated(GetParam().change), test_support::canonicalJson(GetParam().expected));
}

// The last five rows carry JSON inside a string, hence the escaped quotes, and only differences
// from oldValue are listed. In the last row A went from visible to hidden and is listed, B stayed
// visible and is left out, and C exists only in the old text and gets mode null. With oldValue
// absent for closeExternalClientAfterGameIsQuit, or null for subscriptionVisibility, the new
// entries all count as changed. In the notification rows the two flags combine into one enabled_on
// word.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsTranslationTest,
    testing::Values(
        TranslationRow{R"({"key":"launchOnStartup","value":true})", R"({"enable_auto_start":true})"},
        TranslationRow{R"({"key":"sendBugReports","value":true})", R"({"disallow_bug_reports":true})"},
        TranslationRow{R"({"key":"bandwidthLimitValue","value":2048})", R"({"bandwidth_limit_value":2048})"},
        TranslationRow{R"({"key":"languageCode","value":"de-DE"})", R"({"client_language":"de-DE"})"},
        TranslationRow{R"({"key":"bandwidthLimitScheduleStop","value":"06:00"})",
                       R"({"bandwidth_limit_schedule_end":"06:00"})"},
        TranslationRow{R"({"key":"whenMinimizingMainWindow","value":"tray"})",
                       R"({"when_minimizing_main_window":"tray"})"},
        TranslationRow{R"({"key":"notifFriendOnline","value":{"desktop":false,"overlay":true}})",
                       R"({"notification":{"type":"friend_come_online","enabled_on":"overlay"}})"},
        TranslationRow{R"({"key":"notifFriendOnline","value":{"desktop":false,"overlay":false}})",
                       R"({"notification":{"type":"friend_come_online","enabled_on":"nowhere"}})"},
        TranslationRow{R"({"key":"notifFriendOnline","value":{"desktop":true,"overlay":true}})",
                       R"({"notification":{"type":"friend_come_online","enabled_on":"desktop_and_overlay"}})"},
        TranslationRow{R"({"key":"notifDownloadStatus","value":{"desktop":true,"overlay":false}})",
                       R"({"notification":{"type":"installing_updating_status","enabled_on":"desktop"}})"},
        TranslationRow{
            R"({"key":"closeExternalClientAfterGameIsQuit","value":"{\"steam\":false,\"epic\":true}"})",
            R"({"external_platform_settings":[{"platform":"epic","close_on_game_exit":true},{"platform":"steam","close_on_game_exit":false}]})"},
        TranslationRow{
            R"({"key":"closeExternalClientAfterGameIsQuit","value":"{\"steam\":true,\"epic\":true}","oldValue":"{\"steam\":false,\"epic\":true}"})",
            R"({"external_platform_settings":[{"platform":"steam","close_on_game_exit":true}]})"},
        TranslationRow{
            R"({"key":"subscriptionVisibility","value":"{\"xboxone\":{\"Game Pass\":\"hidden\"}}","oldValue":"{\"xboxone\":{\"Game Pass\":\"visible\"}}"})",
            R"({"subscriptions":[{"platform":"xboxone","name":"Game Pass","mode":"hidden"}]})"},
        TranslationRow{
            R"({"key":"subscriptionVisibility","value":"{\"xboxone\":{\"Game Pass\":\"hidden\"}}","oldValue":null})",
            R"({"subscriptions":[{"platform":"xboxone","name":"Game Pass","mode":"hidden"}]})"},
        TranslationRow{
            R"({"key":"subscriptionVisibility","value":"{\"xboxone\":{\"A\":\"hidden\",\"B\":\"visible\"}}","oldValue":"{\"xboxone\":{\"A\":\"visible\",\"B\":\"visible\",\"C\":\"hidden\"}}"})",
            R"({"subscriptions":[{"platform":"xboxone","name":"A","mode":"hidden"},{"platform":"xboxone","name":"C","mode":null}]})"}));

TEST(SettingsTranslationFailureTest, NamesWhatCannotBeTranslated)
{
    const auto failure = [](const std::string& text) {
        return test_support::errorMessageOf([&] { translated(text); });
    };
    EXPECT_EQ(failure(R"({"key":"notifSoundVolume","value":50})"),
              "Missing settings translation for key 'notifSoundVolume'.");
    EXPECT_EQ(failure(R"({"key":"skinId","value":"dark"})"), "Missing settings translation for key 'skinId'.");
    // Both texts say that steam is true, so there is no difference to list, and this is an error
    // rather than an empty array.
    EXPECT_EQ(
        failure(
            R"({"key":"closeExternalClientAfterGameIsQuit","value":"{\"steam\":true}","oldValue":"{\"steam\":true}"})"),
        "No changes for closeExternalClientAfterGameIsQuit setting!");
    EXPECT_EQ(
        failure(
            R"({"key":"subscriptionVisibility","value":"{\"xboxone\":{\"A\":\"hidden\"}}","oldValue":"{\"xboxone\":{\"A\":\"hidden\"}}"})"),
        "No changes for subscriptionVisibility setting!");
}

TEST(SettingsTranslationFailureTest, ValuesOfTheWrongKindThrowTheJsonLibrarysErrors)
{
    // Parsing stays outside EXPECT_THROW, so a malformed text cannot pass for the expected
    // failure.
    const auto throwsPoco = [](const std::string& text) {
        const auto change = changeOf(text);
        EXPECT_THROW(translateSettings(change.getValue<std::string>("key"), change), Poco::Exception) << text;
    };
    throwsPoco(R"({"key":"notifFriendOnline","value":"desktop"})");
    // The overlay flag is missing: both flags must be present, even when desktop is true.
    throwsPoco(R"({"key":"notifFriendOnline","value":{"desktop":true}})");
    // There is no oldValue key here, unlike the explicit null that one of the rows above
    // translates.
    throwsPoco(R"({"key":"subscriptionVisibility","value":"{}"})");
    throwsPoco(R"({"key":"closeExternalClientAfterGameIsQuit"})");
}

TEST(NotificationLocationTest, FormatsAndRefusesOtherNumbers)
{
    EXPECT_EQ(fmt::format("{}", NotificationLocation::DesktopAndOverlay), "desktop_and_overlay");
    // The letter picks the form: n gives the name, as the default does, r gives the number and f
    // gives both.
    EXPECT_EQ(fmt::format("{:n}", NotificationLocation::Overlay), "overlay");
    EXPECT_EQ(fmt::format("{:r}", NotificationLocation::Overlay), "2");
    EXPECT_EQ(fmt::format("{:f}", NotificationLocation::Desktop), "1 (desktop)");
    std::ostringstream stream;
    stream << NotificationLocation::Nowhere;
    EXPECT_EQ(stream.str(), "nowhere");
    // The number 4 belongs to no location, so formatting it throws a logic error that quotes the
    // number.
    EXPECT_EQ(test_support::logicErrorOf([] { (void)fmt::format("{}", static_cast<NotificationLocation>(4)); }),
              "Unrecognised conversion of the strong enumeration type NotificationLocation(4) to its weak type "
              "mapping.");
}

}  // namespace
}  // namespace tolvan::client_metrics::internals
