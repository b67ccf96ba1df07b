/*
 * Checks, row by row, how Preferences turns stored text into typed answers and typed values into
 * stored text. For each row the test body writes the given file, creates the preferences, runs the
 * row's call and compares the resulting text, or the error's text, with the expected one. A call
 * may fold several answers into one line, and storedMember can add what the file holds, so a wrong
 * stored form can be told from a wrong reading. Where a row gives a log fragment, its exact number
 * of occurrences is checked as well.
 */
#include "error_handling/TracedError.h"
#include "fundamentals/Language.h"
#include "preferences/Preferences.h"
#include "preferences/tests/SettingsTestSupport.h"

#include <QTime>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>

namespace tolvan::preferences {
namespace {

using fundamentals::nullOpt;
using Location = Preferences::NotificationLocation;

// One case: the per-user file before (empty text: no file), what the preferences are asked, the
// answer as text (or the error), and optionally a fragment the log must hold and how often.
struct PreferencesConversionCase {
    const char* name;
    // Because empty means that no file is written, a row cannot describe a file that exists with
    // zero bytes.
    std::string userFileBefore;
    std::function<std::string(Preferences&)> call;
    // For a call that is meant to fail, this is "error: " followed by the message of the
    // TracedError.
    std::string expected;
    std::string logged = {};
    // An exact count, not a minimum. Zero states that the fragment must not appear, as in the row
    // without a store.
    std::size_t loggedTimes = 1;
};

std::string joined(const std::vector<std::string>& texts)
{
    // The bar keeps the borders of the elements visible: {"--a", "b c"} becomes "--a|b c", where a
    // space would make it look like three elements. An empty list gives an empty text.
    return fmt::format("{}", fmt::join(texts, "|"));
}

std::string storedMember(const std::string& key)
{
    // Parses the file anew on each call and does not ask the Preferences object, so the answer
    // cannot come from a cached value.
    const auto object = json::Object::parse(
        testing_support::SettingsFilesTest::readText(fundamentals::constants::userConfigurationFilePath));
    if (!object.hasValue() || !object->has(key)) {
        // An unreadable or missing file and a missing key give the same mark, so a row that
        // expects it cannot tell these cases apart.
        return "<absent>";
    }
    // Asks for text whatever the kind of the member, so a row can compare a stored number as "0"
    // and a stored boolean as "false".
    return object->get<std::string>(key, "test");
}

class PreferencesConversionsTest : public testing_support::SettingsFilesTest,
                                   public ::testing::WithParamInterface<PreferencesConversionCase> {};

TEST_P(PreferencesConversionsTest, Answers)
{
    const PreferencesConversionCase& row = GetParam();
    if (!row.userFileBefore.empty()) {
        writeText(userFile(), row.userFileBefore);
    }
    // Created after the file is in place, so that anything read during construction already sees
    // the row's content.
    auto preferences = Preferences::createForTesting();
    std::string actual;
    try {
        actual = row.call(*preferences);
    } catch (const error_handling::TracedError& error) {
        actual = "error: " + error.message();
    }
    EXPECT_EQ(actual, row.expected) << row.name;
    if (!row.logged.empty()) {
        // The log is not cleared in this body, so the count takes in the creation of the
        // preferences as well as the call.
        EXPECT_EQ(m_log.count(row.logged), row.loggedTimes) << row.name << ": " << row.logged;
    }
}

// The cases are named by their index, since the row names contain spaces, which GoogleTest does
// not accept in test names. The failure messages print the row name instead. A row that expects a
// log count of 2, such as the unknown store, reads the value twice: the fallback is answered
// without storing it, so each read warns again.
INSTANTIATE_TEST_SUITE_P(
    PerUser, PreferencesConversionsTest,
    ::testing::Values(
        PreferencesConversionCase{"window placement defaults", "",
                                  [](Preferences& p) { return testing_support::windowPlacementText(p); },
                                  "-2147483648 -2147483648 800 1740 false false"},
        PreferencesConversionCase{"window position set", "",
                                  [](Preferences& p) {
                                      // The smallest int marks a coordinate as not set. One such
                                      // coordinate is enough to make the whole position unset,
                                      // even though y is 10, while 0, 0 further down is a real
                                      // position.
                                      p.setWindowPos(-2147483648, 10);
                                      const bool unset = p.isWindowPositionSet();
                                      p.setWindowPos(0, 0);
                                      return fmt::format("{} {}", unset, p.isWindowPositionSet());
                                  },
                                  "false true"},
        PreferencesConversionCase{
            "unsigned window position recovered once", R"({"window.x": 4294967295, "window.y": 5})",
            [](Preferences& p) {
                // The stored 4294967295 does not fit an int. The first call logs the problem and
                // puts the "not set" number into the file; the second then reads a valid number,
                // so the log line is expected just once.
                const bool first = p.isWindowPositionSet();
                const bool second = p.isWindowPositionSet();
                // The search in the raw file shows that the recovery was stored and not merely
                // answered.
                return fmt::format(
                    "{} {} {}", first, second,
                    testing_support::SettingsFilesTest::readText(fundamentals::constants::userConfigurationFilePath)
                            .find("-2147483648") != std::string::npos);
            },
            "false false true", "There was a problem while reading position of window from user config"},
        PreferencesConversionCase{"bandwidth default, empty and clamp", "",
                                  [](Preferences& p) {
                                      // With nothing stored the limit is 10485760 bytes per
                                      // second, which is 10 * 1024 * 1024.
                                      const auto initial = p.bandwidthLimitValue();
                                      // "No limit value" is stored as the number 0 and read back
                                      // as empty, so 0 cannot be used as a real limit.
                                      p.setBandwidthLimitValue(nullOpt);
                                      const bool empty = !p.bandwidthLimitValue().hasValue();
                                      const std::string stored = storedMember("bandwidthLimitValue");
                                      // 1 << 40 is 1099511627776, more than 32 bits hold. It is
                                      // lowered to 4294967295 instead of wrapping around, which
                                      // would have left 0 and so no value at all.
                                      p.setBandwidthLimitValue(http::BytesPerSecond(1ULL << 40));
                                      return fmt::format("{} {} {} {}", initial->bytesPs(), empty, stored,
                                                         p.bandwidthLimitValue()->bytesPs());
                                  },
                                  "10485760 true 0 4294967295"},
        PreferencesConversionCase{"schedule HH:mm", "",
                                  [](Preferences& p) {
                                      const std::string start =
                                          p.bandwidthLimitScheduleStart().toString().toStdString();
                                      // Only hours and minutes are kept: 07:05:30 is stored as
                                      // "07:05" and comes back as 07:05:00.
                                      p.setBandwidthLimitScheduleStart(QTime(7, 5, 30));
                                      const std::string stored = storedMember("bandwidthLimitScheduleStart");
                                      const std::string read = p.bandwidthLimitScheduleStart().toString().toStdString();
                                      // The reset writes both default times into the file instead
                                      // of removing the members, so they show up as "10:00" and
                                      // "19:00" and not as absent.
                                      p.resetBandwidthLimitSchedule();
                                      return fmt::format("{} {} {} {} {}", start, stored, read,
                                                         storedMember("bandwidthLimitScheduleStart"),
                                                         storedMember("bandwidthLimitScheduleStop"));
                                  },
                                  "10:00:00 07:05 07:05:00 10:00 19:00"},
        PreferencesConversionCase{
            "schedule invalid text set aside", R"({"bandwidthLimitScheduleStop": "25:00"})",
            [](Preferences& p) { return p.bandwidthLimitScheduleStop().toString().toStdString(); }, "19:00:00",
            "The setting 'bandwidthLimitScheduleStop' in '" + fundamentals::constants::userConfigurationFilePath +
                "' holds '25:00', which is not a time of day (HH:mm): its default is used until a new value is "
                "stored."},
        PreferencesConversionCase{
            "store fallback", R"({"store": "steam"})",
            [](Preferences& p) { return fmt::format("{} {} {}", p.store().str(), p.store().str(), p.hasStore()); },
            "qovCom qovCom true", "Preference store value 'steam' is not known. Using default ('qovCom').", 2},
        PreferencesConversionCase{"no store", "",
                                  [](Preferences& p) { return fmt::format("{} {}", p.store().str(), p.hasStore()); },
                                  "qovCom false", "is not known", 0},
        PreferencesConversionCase{"launch parameters round trip", "",
                                  [](Preferences& p) {
                                      // The list is stored as one text member that itself holds a
                                      // JSON array. An element with a space in it therefore
                                      // survives as a single argument.
                                      p.setLaunchParams({"--a", "b c"});
                                      return storedMember("launchParams") + " " + joined(p.launchParams());
                                  },
                                  R"(["--a","b c"] --a|b c)"},
        PreferencesConversionCase{"launch parameters without secrets", "",
                                  [](Preferences& p) {
                                      // Nine arguments go in and three stay. Login user, branch
                                      // password and authentication code are dropped both as
                                      // "--name=value" and as a name followed by its value. Names
                                      // are compared whole: "--branch" and "--loginUserName" stay
                                      // although they share their beginning with a dropped option.
                                      p.setLaunchParams({"--loginUser=TOKEN1234", "--command=launch",
                                                         "--branchPassword", "hunter22", "--branch=beta",
                                                         "--mailRuAuthCode=CODE5678", "--loginUserName=kept",
                                                         "--mailRuAuthCode", "--gameId=1"});
                                      // Looks at the file as well as the answer, because the
                                      // secrets must be gone before the list is stored and not
                                      // just filtered when it is read.
                                      return storedMember("launchParams") + " " + joined(p.launchParams());
                                  },
                                  // "--gameId=1" is the code to the parser: a value option given
                                  // without its value takes the next argument, whatever it is.
                                  R"(["--command=launch","--branch=beta","--loginUserName=kept"] )"
                                  R"(--command=launch|--branch=beta|--loginUserName=kept)"},
        PreferencesConversionCase{"launch parameters not an array", R"({"launchParams": "{\"a\": 1}"})",
                                  [](Preferences& p) { return std::to_string(p.launchParams().size()); }, "0"},
        PreferencesConversionCase{"temporary update path on a fresh install", "",
                                  [](Preferences& p) { return *p.temporaryUpdatePath(); },
                                  fundamentals::constants::userRootPath + "/!Temp"},
        PreferencesConversionCase{"languages", R"({"language": ""})",
                                  [](Preferences& p) {
                                      // An empty text in the file counts as no language, and the
                                      // code then answers en-US.
                                      const bool set = p.isLanguageSet();
                                      const std::string code = p.language().code();
                                      // The neutral language is not one that can be stored. The
                                      // attempt is logged, and the file ends up with en-US in
                                      // place of the empty text.
                                      p.setLanguage(fundamentals::language::Language::NeutralLanguage);
                                      return fmt::format("{} {} {}", set, code, storedMember("language"));
                                  },
                                  "false en-US en-US", "Attempted to set Tolvan language to unsupported language"},
        PreferencesConversionCase{"extras and campaign parameters cleared", "",
                                  [](Preferences& p) {
                                      const std::string initial = *p.extrasDirectoryPath();
                                      // Nothing is stored at this point, and clearing must still
                                      // pass without an error, although a removal in
                                      // PreferenceFile throws when the file or the key is missing.
                                      p.setExtrasDirectoryPath(std::string(""));
                                      p.setExtrasDirectoryPath(std::string("/x"));
                                      const std::string stored = *p.extrasDirectoryPath();
                                      // Clearing takes the member out of the file, so the row
                                      // expects it to be absent and not an empty text.
                                      p.setExtrasDirectoryPath(nullOpt);
                                      p.setCampaignParamsForLogIn(nullOpt);
                                      p.setCampaignParamsForLogIn(std::string("utm=1"));
                                      const std::string campaign = *p.campaignParamsForLogIn();
                                      // An empty text clears the parameters just as an empty
                                      // optional does: afterwards there is no value at all, not a
                                      // value of length zero.
                                      p.setCampaignParamsForLogIn(std::string(""));
                                      return fmt::format(
                                          "{} {} {} {} {}",
                                          initial == fundamentals::constants::defaultTolvanDownloadsPath + "/", stored,
                                          storedMember("extrasPath"), campaign, p.campaignParamsForLogIn().hasValue());
                                  },
                                  "true /x <absent> utm=1 false"}),
    [](const ::testing::TestParamInfo<PreferencesConversionCase>& info) { return std::to_string(info.index); });

// The index starts at 0 again here; the prefix in front of it keeps the test names of the two
// groups apart.
INSTANTIATE_TEST_SUITE_P(
    NotificationsAndKeyedValues, PreferencesConversionsTest,
    ::testing::Values(
        PreferencesConversionCase{"notification defaults", "",
                                  [](Preferences& p) {
                                      // No file exists, so these are all defaults. Sounds and
                                      // notices have their own values, and the two positions
                                      // differ: top right on the desktop, bottom right in the
                                      // overlay.
                                      return fmt::format(
                                          "{} {} {} {} {} {} {}", p.notifChatMessage(Location::Desktop),
                                          p.notifChatMessage(Location::Overlay), p.notifFriendOnline(Location::Overlay),
                                          p.notifSoundWishlist(Location::Desktop), p.notifSoundVolume(),
                                          p.desktopNotificationsPosition(), p.overlayNotificationsPosition());
                                  },
                                  "true true false false 50 top_right bottom_right"},
        PreferencesConversionCase{"location mapping", "",
                                  [](Preferences& p) {
                                      // Each location has its own key, made from the setting name
                                      // and a suffix. Writing the overlay one must leave the
                                      // desktop key absent, not store its default along with it.
                                      p.setNotifChatMessage(Location::Overlay, false);
                                      return storedMember("notifChatMessage_overlay") + " " +
                                             storedMember("notifChatMessage_desktop");
                                  },
                                  "false <absent>"},
        PreferencesConversionCase{
            "unknown location", "",
            [](Preferences& p) { return fmt::format("{}", p.notifChatMessage(static_cast<Location>(2))); },
            "error: Unknown notification location 2"},
        PreferencesConversionCase{"volume clamp", "",
                                  [](Preferences& p) {
                                      // Volumes above 100 are lowered to 100, so 250 reads back as
                                      // 100.
                                      p.setNotifSoundVolume(250);
                                      const unsigned high = p.notifSoundVolume();
                                      // Zero is a real volume and must not be mistaken for
                                      // "nothing stored", which would bring back the default of
                                      // 50.
                                      p.setNotifSoundVolume(0);
                                      return fmt::format("{} {}", high, p.notifSoundVolume());
                                  },
                                  "100 0"},
        PreferencesConversionCase{
            "position fallback", R"({"overlayNotificationsPosition": "center"})",
            [](Preferences& p) { return p.overlayNotificationsPosition() + " " + p.overlayNotificationsPosition(); },
            "bottom_right bottom_right",
            "Preference overlay notification position, center, is not known. Using default value "
            "bottom_right.",
            2},
        PreferencesConversionCase{"per-user keys", "",
                                  [](Preferences& p) {
                                      const bool empty = !p.subscriptionVisibility(42).hasValue();
                                      // Has to run before the write below: it shows that asking
                                      // for a value that is not there did not create the file.
                                      const bool noFile = !testing_support::SettingsFilesTest::exists(
                                          fundamentals::constants::userConfigurationFilePath);
                                      // The user's number becomes part of the key, here
                                      // "userPresence_42", so user 43 still has no value
                                      // afterwards.
                                      p.setUserPresence(42, "online");
                                      return fmt::format("{} {} {} {} {}", empty, noFile, *p.userPresence(42),
                                                         p.userPresence(43).hasValue(),
                                                         storedMember("userPresence_42"));
                                  },
                                  "true true online false online"},
        PreferencesConversionCase{"subscription filtering", "",
                                  [](Preferences& p) {
                                      // Of four platforms just "steam" is kept. The log line of
                                      // this row is expected twice for the three that are dropped,
                                      // as the empty name has a message of its own, which the next
                                      // row checks.
                                      p.setSubscriptionVisibility(
                                          42, R"({"steam": {"a": "forceEnable"}, "qov": {}, "unknown": {}, "": {}})");
                                      const std::string stored = storedMember("subscriptionVisibility_42");
                                      // Text that is not JSON is ignored as a whole, and the value
                                      // stored before stays as it was.
                                      p.setSubscriptionVisibility(42, "not json");
                                      return stored + " " + storedMember("subscriptionVisibility_42");
                                  },
                                  R"({"steam":{"a":"forceEnable"}} {"steam":{"a":"forceEnable"}})",
                                  "Unsupported external platform to change subscription visibility for: ", 2},
        PreferencesConversionCase{
            "subscription empty platform name", "",
            [](Preferences& p) {
                // Dropping the one entry leaves an empty object, and that object is stored as
                // "{}"; the member is not left out.
                p.setSubscriptionVisibility(7, R"({"": {}})");
                return storedMember("subscriptionVisibility_7");
            },
            "{}", "Unknown platform '' in the subscriptionVisibility settings JSON for user 7. Error: "},
        PreferencesConversionCase{
            "close external client answers", "",
            [](Preferences& p) {
                // With nothing stored the answer is false, so no client is closed unless the user
                // asked for it.
                const bool initial =
                    p.shouldCloseExternalClientAfterGameIsQuit(fundamentals::SupportedPlatform("steam"));
                // "qov" is dropped with a log line while the other two are kept. The stored object
                // lists "epic" before "steam", not in the order given here, so a comparison by
                // text has to expect the sorted form.
                p.setCloseExternalClientAfterGameIsQuit(R"({"steam": true, "epic": false, "qov": true})");
                // "epic" is false because it was stored so, "gog" because it has no entry; the
                // caller sees no difference.
                return fmt::format("{} {} {} {} {}", initial, p.closeExternalClientAfterGameIsQuit(),
                                   p.shouldCloseExternalClientAfterGameIsQuit(fundamentals::SupportedPlatform("steam")),
                                   p.shouldCloseExternalClientAfterGameIsQuit(fundamentals::SupportedPlatform("epic")),
                                   p.shouldCloseExternalClientAfterGameIsQuit(fundamentals::SupportedPlatform("gog")));
            },
            R"(false {"epic":false,"steam":true} true false false)",
            "Unsupported external platform to close the platform client for: qov."},
        PreferencesConversionCase{"close external client not JSON", R"({"closeExternalClientAfterGameIsQuit": "x"})",
                                  [](Preferences& p) {
                                      // The stored "x" is not JSON. The question is answered with
                                      // false, as for an empty file, and no error reaches the
                                      // caller.
                                      return fmt::format("{}", p.shouldCloseExternalClientAfterGameIsQuit(
                                                                   fundamentals::SupportedPlatform("steam")));
                                  },
                                  "false"},
        PreferencesConversionCase{"behaviour fallbacks",
                                  R"({"whenClosingMainWindow": "exit", "whenLaunchingGame": "hide",
                                      "whenMinimizingMainWindow": "minimizeToTray"})",
                                  [](Preferences& p) {
                                      // "exit" and "hide" are unknown and give the defaults
                                      // minimizeToTray and doNothing, while the third value is
                                      // known and is returned as stored. The text is built before
                                      // the write below, so it holds the earlier answers.
                                      const std::string read =
                                          fmt::format("{} {} {}", p.whenClosingMainWindow(), p.whenLaunchingGame(),
                                                      p.whenMinimizingMainWindow());
                                      // Replaces the unknown "hide" in the file. A row can check
                                      // one log fragment, so the warning for this setting is left
                                      // to the last row, where the file holds nothing else.
                                      p.setWhenLaunchingGame(WhenLaunchingGame::MinimizeToTaskbar);
                                      return read + " " + storedMember("whenLaunchingGame");
                                  },
                                  "minimizeToTray doNothing minimizeToTray minimizeToTaskbar",
                                  "Preference action to perform when closing main window, 'exit', is not known. Using "
                                  "default value (minimizeToTray)."},
        PreferencesConversionCase{"launch behaviour warning", R"({"whenLaunchingGame": "hide"})",
                                  [](Preferences& p) { return fmt::format("{}", p.whenLaunchingGame()); }, "doNothing",
                                  "Preference action to perform when launching a game, 'hide', is not known. Using "
                                  "default value (doNothing)."}),
    [](const ::testing::TestParamInfo<PreferencesConversionCase>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tolvan::preferences
