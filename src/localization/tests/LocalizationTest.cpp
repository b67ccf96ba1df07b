#include "fundamentals/Language.h"
#include "localization/LocalizedMessage.h"
#include "localization/MessageKeys.h"
#include "localization/Translation.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tolvan::localization {
namespace {

using service_library::LogCapture;

class TranslationTest : public ::testing::Test {
protected:
    std::string writeFile(const std::string& content)
    {
        const std::string path = (folder.path() / "native.json").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }

    test_support::TemporaryDirectory folder;
    LogCapture capture{3};
};

// The client's own language ships its file: every item reads from it as its default text.
TEST_F(TranslationTest, TheShippedEnglishFileHoldsEveryItem)
{
    const fundamentals::language::Language language("en-US");
    const std::pair<std::string, std::string> appName("appName", "QOV Tolvan");
    for (int number = 0; number <= static_cast<int>(LocalizationItem::JumpListFeatured); ++number) {
        const auto item = static_cast<LocalizationItem>(number);
        const bool named =
            item == LocalizationItem::CommServiceLostError || item == LocalizationItem::ErrorPopupTitle ||
            item == LocalizationItem::DatabaseUpgradeError || item == LocalizationItem::ApplicationRendererError ||
            item == LocalizationItem::UpdaterAvailable || item == LocalizationItem::UpdaterAvailableTitle;
        const std::string text =
            named ? translationFor(item, language, appName) : translationFor(item, language, TranslationArguments{});
        EXPECT_EQ(text, translationFor(item, (folder.path() / "none.json").string(),
                                       named ? TranslationArguments{appName} : TranslationArguments{}))
            << number;
    }
    EXPECT_FALSE(capture.contains("'" + translationFilePath(language) + "'"));
    EXPECT_FALSE(capture.contains("No translation for item"));
}

TEST_F(TranslationTest, MissingFileGivesTheDefaultAndLogsFailedReplacements)
{
    const fundamentals::language::Language language("de");
    const std::string path = translationFilePath(language);
    EXPECT_TRUE(path.ends_with("/web/locales/" + language.code() + "/native.json")) << path;
    EXPECT_EQ(translationFor(LocalizationItem::ErrorPopupTitle, language,
                             std::pair<std::string, std::string>("appName", "QOV Tolvan")),
              "QOV Tolvan - Error");
    EXPECT_TRUE(capture.contains("Translation file '" + path + "' does not exist. Returning default."));
    EXPECT_TRUE(capture.contains(
        "Replacement of variable 'appName' with 'QOV Tolvan' for translation 'error_popup__title_appname' failed"));

    capture.clear();
    const std::string folderPath = (folder.path() / "folder").string();
    std::filesystem::create_directory(folderPath);
    EXPECT_EQ(translationFor(LocalizationItem::JumpListFeatured, folderPath, {}), "Store");
    EXPECT_TRUE(capture.contains("Translation file '" + folderPath + "' does not exist. Returning default."));
}

TEST_F(TranslationTest, DefaultTexts)
{
    const std::string missing = (folder.path() / "missing.json").string();
    const std::pair<LocalizationItem, std::string> rows[] = {
        {LocalizationItem::ApplicationName, "QOV Tolvan"},
        {LocalizationItem::TrayIconExit, "Exit"},
        {LocalizationItem::JumpListExit, "Exit"},
        {LocalizationItem::JumpListFeatured, "Store"},
        {LocalizationItem::UpdaterAvailableTitle, "QOV Tolvan - update available"},
    };
    for (const auto& [item, expected] : rows) {
        EXPECT_EQ(translationFor(item, missing, {}), expected);
    }
    EXPECT_THROW(translationFor(static_cast<LocalizationItem>(22), missing, {}), std::logic_error);
}

TEST_F(TranslationTest, ReadsTheEntriesOfTheFile)
{
    const std::string path = writeFile(R"({"tray_icon__open": "Öffnen", "tray_icon__exit": null})");
    EXPECT_EQ(translationFor(LocalizationItem::TrayIconOpen, path, {}), "Öffnen");
    EXPECT_EQ(capture.lines().size(), 0u);
    EXPECT_EQ(translationFor(LocalizationItem::JumpListShow, path, {}), "Show");
    EXPECT_TRUE(capture.contains("No translation for item 'jump_list__show' in file '" + path + "'."));
    EXPECT_EQ(translationFor(LocalizationItem::TrayIconExit, path, {}), "Exit");
    EXPECT_TRUE(capture.contains("Could not read 'tray_icon__exit' from '" + path + "'."));

    capture.clear();
    writeFile("{ not json");
    EXPECT_EQ(translationFor(LocalizationItem::TrayIconOpen, path, {}), "Open");
    EXPECT_TRUE(capture.contains("No translation for item 'tray_icon__open' in file '" + path + "'."));
}

TEST_F(TranslationTest, ReplacesVariablesWithoutRescanning)
{
    const std::string path = writeFile(R"({"error_popup__title_appname": "%appName% / %appName%: %n%"})");
    EXPECT_EQ(translationFor(LocalizationItem::ErrorPopupTitle, path,
                             {{"appName", "QOV Tolvan"}, {"n", "%appName%"}, {"other", "x"}}),
              "QOV Tolvan / QOV Tolvan: %appName%");
    EXPECT_EQ(capture.count("Replacement of variable"), 1u);
    EXPECT_TRUE(capture.contains(
        "Replacement of variable 'other' with 'x' for translation 'error_popup__title_appname' failed"));
}

TEST(LocalizedMessageTest, JsonForm)
{
    LocalizedMessage message(game_status::PlayButton);
    message.withArgument("count", 3u);
    EXPECT_EQ(message.toJsonString(), R"({"parameters":{"count":"3"},"slug":"game_view__play"})");
    message.withArgument("count", 5u).withArgument("count", std::string("five")).withArgument("a", 7u);
    EXPECT_EQ(message.parameters(), (std::map<std::string, std::string>{{"a", "7"}, {"count", "five"}}));
    EXPECT_EQ(LocalizedMessage(notifications::SignInFailed).toJsonString(),
              R"({"parameters":{},"slug":"notifications__connectivity__error_during_signing_in"})");
}

TEST(LocalizedMessageTest, EmptySlugIsEmptyWhateverTheArguments)
{
    EXPECT_TRUE(LocalizedMessage::EmptyLocalizedMessage.empty());
    LocalizedMessage message(install_result::AbortOnUserRequest);
    message.withArgument("name", std::string("value"));
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(message.toJsonString(), R"({"parameters":{"name":"value"},"slug":""})");
    EXPECT_FALSE(LocalizedMessage(install_result::FailNotSupported).empty());
    EXPECT_EQ(install_result::FailNotSupported, "game_view__game_status__not_compatible");
}

}  // namespace
}  // namespace tolvan::localization
