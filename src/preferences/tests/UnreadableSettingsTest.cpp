/*
 * Puts values of many JSON kinds into the settings files and checks that a wrong one gives the
 * default instead of an error. One list of values is combined with three tables: single settings
 * by kind, whole files with all their listed keys, and truth values read through the preferences
 * object. The expected result comes from converts() for the first table and from the value's JSON
 * text for the third. Parameter rows point into tables that are function-local statics, so they
 * stay valid until the process ends.
 */
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "preferences/CachePolicies.h"
#include "preferences/PreferenceFile.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/Preferences.h"
#include "preferences/SelfUpdateSettings.h"
#include "preferences/Setting.h"
#include "preferences/StoragePolicies.h"
#include "preferences/tests/SettingsTestSupport.h"

#include <QTime>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvan::preferences {
namespace {

// A value a person may write by hand into a settings file where another kind belongs.
struct WrongValue {
    // converts() decides by this name, so renaming an entry also changes which results are
    // expected.
    const char* name;
    // Inserted into the file as it stands, so a text entry has to bring its own quotation marks.
    const char* json;
    // How the Warning shows it.
    const char* shown;
};

const std::vector<WrongValue>& wrongValues()
{
    // The shown form differs from the written one where the value is printed anew after parsing:
    // "[1, 2]" becomes "[1,2]" and 1e300 becomes 1e+300.
    static const std::vector<WrongValue> values = {
        {"text", R"("fast")", R"("fast")"},
        {"number", "42", "42"},
        {"bool", "true", "true"},
        {"null", "null", "null"},
        {"array", "[1, 2]", "[1,2]"},
        {"object", R"({"a": 1})", R"({"a":1})"},
        {"huge", "4294967296000", "4294967296000"},
        {"vast", "1e300", "1e+300"},
        {"negative", "-5", "-5"},
        {"yes", R"("yes")", R"("yes")"},
        {"true as text", R"("true")", R"("true")"},
        {"number as text", R"("42")", R"("42")"},
        {"one", "1", "1"},
        {"fraction", "1.5", "1.5"},
        {"false", "false", "false"},
        {"empty array", "[]", "[]"},
        {"empty object", "{}", "{}"},
        {"texts", R"(["a", "b"])", R"(["a","b"])"},
    };
    return values;
}

// The kinds of value a setting's backend reads, and which values each takes: only a value of its
// own JSON kind (a truth value only true or false, a whole number only a JSON integer in the type's
// range, a text only a JSON string, a list of texts only an array of strings); nothing is guessed.
enum class Kind { Bool, Int, Unsigned, LongLong, UnsignedLongLong, Text, Texts, SelfUpdateRecord };

bool converts(Kind kind, const std::string& value)
{
    // These stand for 42 and 1. The names "fraction" (1.5) and "vast" (1e300) appear in no case
    // below, so no kind takes them.
    const bool integer = value == "number" || value == "one";
    // The quoted "true" and "42" are JSON strings, so they count as texts here and never as a
    // truth value or a number.
    const bool text = value == "text" || value == "yes" || value == "true as text" || value == "number as text";
    switch (kind) {
    case Kind::Bool:
        return value == "bool" || value == "false";
    case Kind::Int:
        // -5 fits, but 4294967296000 is beyond the largest 32-bit int, 2147483647, so "huge" is
        // left out.
        return integer || value == "negative";
    case Kind::LongLong:
        // With 64 bits both -5 and 4294967296000 fit.
        return integer || value == "negative" || value == "huge";
    case Kind::Unsigned:
        // The type has no negative values and ends at 4294967295, so both -5 and 4294967296000 are
        // refused.
        return integer;
    case Kind::UnsignedLongLong:
        // The wider range takes 4294967296000, while -5 is still refused.
        return integer || value == "huge";
    case Kind::Text:
    case Kind::SelfUpdateRecord:
        // The record's wrong value is placed under its channel, which is a text, so both kinds
        // take the same values.
        return text;
    case Kind::Texts:
        // An empty array is a valid list without entries and counts as stored; [1, 2] is refused
        // because its entries are not strings.
        return value == "texts" || value == "empty array";
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return false;
}

// One setting as the preferences object keeps it: its file and the kind of its value.
struct SettingKind {
    const char* name;
    Kind kind;
    // Called in the test body, so the path is taken at that moment and not when the table is
    // filled.
    std::function<std::string()> file;
    // Reads the key and answers "default" or "stored".
    std::function<std::string(const std::string& key)> read;
};

template <typename T, typename Policy>
std::function<std::string(const std::string&)> readsFileSetting(T fallback)
{
    // The fallback is captured by value because the returned function outlives this call.
    return [fallback](const std::string& key) {
        // A new Setting for each call starts with an empty cache, so a value read by one call
        // cannot hide what the next one finds in the file.
        const Setting<T, AlwaysCachePolicy, Policy, PreferenceFile<T, Policy>> setting(key, fallback);
        const T value = setting.read();
        // The second read goes through the caching policy and has to agree with the first.
        const T again = setting.read();
        EXPECT_EQ(value, again) << key;
        // The backend is asked first because a stored value may equal the fallback: a stored false
        // with a fallback of false is still "stored". The tests expect has() to deny a key whose
        // value does not convert. "neither" matches no expectation, so it makes the test fail.
        return setting.backend.has(key) ? "stored" : (value == fallback ? "default" : "neither");
    };
}

const std::vector<SettingKind>& settingKinds()
{
    // Each storage policy must be listed with the file it reads, or the test would write one file
    // and read another. The fallbacks 7 and "kept" occur nowhere among the wrong values, so they
    // cannot be mistaken for a value from the file.
    static const std::vector<SettingKind> kinds = {
        {"user bool", Kind::Bool, [] { return fundamentals::constants::userConfigurationFilePath; },
         readsFileSetting<bool, LocalStoragePolicy>(false)},
        {"user int", Kind::Int, [] { return fundamentals::constants::userConfigurationFilePath; },
         readsFileSetting<int, LocalStoragePolicy>(7)},
        {"user unsigned", Kind::Unsigned, [] { return fundamentals::constants::userConfigurationFilePath; },
         readsFileSetting<unsigned int, LocalStoragePolicy>(7U)},
        {"user long long", Kind::LongLong, [] { return fundamentals::constants::userConfigurationFilePath; },
         readsFileSetting<long long, LocalStoragePolicy>(7LL)},
        {"user text", Kind::Text, [] { return fundamentals::constants::userConfigurationFilePath; },
         readsFileSetting<std::string, LocalStoragePolicy>("kept")},
        {"machine bool", Kind::Bool, [] { return fundamentals::constants::globalConfigurationFilePath; },
         readsFileSetting<bool, SystemStoragePolicy>(false)},
        {"machine unsigned long long", Kind::UnsignedLongLong,
         [] { return fundamentals::constants::globalConfigurationFilePath; },
         readsFileSetting<unsigned long long, SystemStoragePolicy>(7ULL)},
        {"machine text", Kind::Text, [] { return fundamentals::constants::globalConfigurationFilePath; },
         readsFileSetting<std::string, SystemStoragePolicy>("kept")},
        {"environment bool", Kind::Bool, [] { return fundamentals::constants::environmentFilePath; },
         readsFileSetting<bool, DevStoragePolicy>(false)},
        {"environment unsigned long long", Kind::UnsignedLongLong,
         [] { return fundamentals::constants::environmentFilePath; },
         readsFileSetting<unsigned long long, DevStoragePolicy>(7ULL)},
        {"environment texts", Kind::Texts, [] { return fundamentals::constants::environmentFilePath; },
         readsFileSetting<std::vector<std::string>, DevStoragePolicy>({"kept"})},
        {"self-update record", Kind::SelfUpdateRecord, [] { return selfUpdateFilePath(); },
         [](const std::string& key) {
             // The record's two members: the wrong value under one of them.
             const std::string component = key.substr(0, key.size() - std::string("Channel").size());
             // The key loses its "Channel" ending to give the component, so "handEditedChannel"
             // becomes "handEdited". The record starts with the values that count as its default,
             // which a refused read has to leave alone.
             SelfUpdateMountpointSetting record{"kept", "kept"};
             const bool stored = readSelfUpdateSetting(component, record);
             return stored ? "stored" : (record == SelfUpdateMountpointSetting{"kept", "kept"} ? "default" : "neither");
         }},
    };
    return kinds;
}

// One setting holding one of the values.
template <typename S>
struct SettingValueRow {
    // Not owned: the table that holds the setting must outlive the row.
    const S* setting;
    const WrongValue* value;
};

// Every setting of the table holding every value.
template <typename S>
std::vector<SettingValueRow<S>> everyValueOf(const std::vector<S>& settings)
{
    // The rows keep the addresses of the elements passed in, so the argument must be a lasting
    // table and not a temporary. Twelve settings and eighteen values give 216 rows, with the
    // values of one setting next to each other.
    std::vector<SettingValueRow<S>> rows;
    for (const S& setting : settings) {
        for (const WrongValue& value : wrongValues()) {
            rows.push_back({&setting, &value});
        }
    }
    return rows;
}

using UnreadableRow = SettingValueRow<SettingKind>;

std::ostream& operator<<(std::ostream& stream, const UnreadableRow& row)
{
    // GoogleTest prints a parameter through this operator, so a failing row reads like "user int
    // holding text" instead of a dump of two pointers.
    return stream << row.setting->name << " holding " << row.value->name;
}

class UnreadableSettingTest : public testing_support::SettingsFilesTest,
                              public ::testing::WithParamInterface<UnreadableRow> {};

// Every kind of setting of every settings file, holding a value of every other kind: nothing is
// thrown; what does not convert gives the default with one Warning that names the setting, its
// file and the value, and the file stays as it is for the next write to replace.
TEST_P(UnreadableSettingTest, AValueThatDoesNotReadGivesTheDefaultWithOneWarning)
{
    const UnreadableRow& row = GetParam();
    const std::string file = row.setting->file();
    // Has to end in "Channel", because the self-update row cuts off that ending to find its
    // component.
    const std::string key = "handEditedChannel";
    // Doubled braces give single ones in the result. For the value 42 the file holds
    // {"handEditedChannel": 42, "handEditedVersion": "1.0", "other": 1}; the version completes the
    // self-update record, so only the channel can make its read fail.
    const std::string content =
        fmt::format(R"({{"{}": {}, "handEditedVersion": "1.0", "other": 1}})", key, row.value->json);
    writeText(file, content);
    std::string outcome;
    try {
        outcome = row.setting->read(key);
        // Reads once more so that the count below shows the warning being given once, although
        // each read builds its own setting or record.
        outcome = row.setting->read(key);
    } catch (const std::exception& error) {
        FAIL() << "thrown: " << error.what();
    }
    const bool setAside = !converts(row.setting->kind, row.value->name);
    EXPECT_EQ(outcome, setAside ? "default" : "stored");
    // Stops before the description of the wanted kind, which differs between settings, so that one
    // pattern serves all rows.
    const std::string warning =
        fmt::format("The setting '{}' in '{}' holds {}, which is not ", key, file, row.value->shown);
    // A value that converts must not be warned about at all, so the count is checked in both
    // directions.
    EXPECT_EQ(m_log.count(warning), setAside ? 1U : 0U) << warning << "\n" << fmt::format("{}", m_log.lines().size());
    // Reading must not repair or rewrite the file, whether or not the value was taken.
    EXPECT_EQ(readText(file), content);
}

INSTANTIATE_TEST_SUITE_P(EveryFileKindAndValue, UnreadableSettingTest,
                         ::testing::ValuesIn(everyValueOf(settingKinds())));

// Every setting of the preferences object read at once, as a start reads them.
std::string readEverySetting(Preferences& p)
{
    using Location = Preferences::NotificationLocation;
    // Collects all values into one text, each followed by a space, so that two starts can be
    // compared with a single string comparison.
    std::string text;
    const auto add = [&text](const auto& value) { text += fmt::format("{} ", value); };
    const auto texts = [](const std::vector<std::string>& values) { return fmt::format("{}", fmt::join(values, ",")); };
    add(p.runAtStartup());
    add(p.publicBetasEnabled());
    add(p.libraryPath());
    add(p.storagePath());
    add(p.supportPath());
    add(p.temporaryUpdatePath().valueOr(""));
    add(p.lastUpdateCheckTimestamp().seconds);
    add(p.installationSource().str());
    add(texts(p.overlayExecutableArguments()));
    add(p.updateDatabaseAfterUpdateFromRepository());
    add(p.ignoreCloudSyncConflictsInSingleGameMode());
    add(p.ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode());
    add(p.enableCloudSavePushAtGameStartInSingleGameMode());
    add(p.deleteStaleLockFilesAtStartup());
    add(p.fixDirectoryPrivilegesAtStartup());
    add(p.createShutdownJumpList());
    add(p.autoAcceptEulaInSingleGameMode());
    add(p.runInstallationScriptInSingleGameMode());
    add(p.forceCloseBrowsersOnExit());
    add(p.clientServiceSocketTimeout().count());
    add(p.gamesDbNoCacheParam().valueOr(""));
    add(p.problemReportsDisallowed());
    add(p.featureAutoUpdateGames());
    add(p.featureCloudSaves());
    add(p.featureAchievements());
    add(p.featureGameTimeTracking());
    add(p.featureOverlay());
    add(p.showedTrayBubble());
    add(p.overlaySuppressOtherGameInvites());
    add(p.createShortcutOnDesktop());
    add(p.keepLoggedIn());
    add(p.showFriendsSidebar());
    add(p.limitBandwidth());
    // No limit is written as 0, since an empty optional has no number to show.
    add(p.bandwidthLimitValue().hasValue() ? p.bandwidthLimitValue()->bytesPs() : 0);
    add(p.pauseDownloadsWhenPlaying());
    add(p.scheduleBandwidthLimit());
    add(p.bandwidthLimitScheduleStart().toString().toStdString());
    add(p.bandwidthLimitScheduleStop().toString().toStdString());
    add(p.skinId());
    add(p.hasStore());
    add(p.store().str());
    add(p.startingPage());
    add(testing_support::windowPlacementText(p));
    add(texts(p.launchParams()));
    add(p.username());
    add(p.userId());
    add(p.isLanguageSet());
    add(p.language().code());
    add(p.preferredGameLanguage().code());
    add(p.extrasDirectoryPath().valueOr(""));
    add(p.campaignParamsForLogIn().valueOr(""));
    // The notification settings exist once for each location, under keys that end in "_desktop" or
    // "_overlay".
    for (const Location location : {Location::Desktop, Location::Overlay}) {
        add(p.notifChatMessage(location));
        add(p.notifFriendInvite(location));
        add(p.notifGameInvite(location));
        add(p.notifFriendOnline(location));
        add(p.notifFriendStartsGame(location));
        add(p.notifDownloadStatus(location));
        add(p.notifWishlist(location));
        add(p.notifAnnouncement(location));
        add(p.notifSoundChatMessage(location));
        add(p.notifSoundFriendInvite(location));
        add(p.notifSoundGameInvite(location));
        add(p.notifSoundFriendOnline(location));
        add(p.notifSoundFriendStartsGame(location));
        add(p.notifSoundDownloadStatus(location));
        add(p.notifSoundWishlist(location));
        add(p.notifSoundAnnouncement(location));
    }
    add(p.desktopNotificationsPosition());
    add(p.overlayNotificationsPosition());
    add(p.notifSoundVolume());
    add(p.closeExternalClientAfterGameIsQuit());
    add(static_cast<int>(p.whenClosingMainWindow()));
    add(static_cast<int>(p.whenLaunchingGame()));
    add(static_cast<int>(p.whenMinimizingMainWindow()));
    // The argument 1 matches the keys "subscriptionVisibility_1" and "userPresence_1" in
    // keysByFile(), so these reads meet the wrong values.
    add(p.subscriptionVisibility(1).valueOr(""));
    add(p.userPresence(1).valueOr(""));
    // The component name makes these calls read the "Client" keys that keysByFile() lists for the
    // self-update file.
    add(p.updateMountpointForComponent("Client").version);
    add(texts(p.updateFilesForComponent("Client").files));
    return text;
}

// The keys of every file as the preferences object stores them.
const std::vector<std::pair<std::string, std::vector<std::string>>>& keysByFile()
{
    // The keys must be spelled as they are in the files, not as the accessors are named:
    // publicBetasEnabled() reads "previewBuildsEnabled", for instance. A misspelled key would
    // leave its setting absent, and the test would pass without trying the wrong value. Of the
    // notification keys, one for each location is listed.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
        {fundamentals::constants::userConfigurationFilePath,
         {"disallowProblemReports",
          "featureAutoUpdateGames",
          "featureCloudSaves",
          "featureAchievements",
          "featureGameTimeTracking",
          "featureOverlay",
          "showedTrayBubble",
          "overlaySuppressOtherGameInvites",
          "createShortcutOnDesktop",
          "keepLoggedIn",
          "showFriendsSidebar",
          "limitBandwidth",
          "bandwidthLimitValue",
          "pauseDownloadsWhenPlaying",
          "scheduleBandwidthLimit",
          "bandwidthLimitScheduleStart",
          "bandwidthLimitScheduleStop",
          "skinId",
          "store",
          "startingPage",
          "window.x",
          "window.y",
          "window.width",
          "window.height",
          "window.maximized",
          "launchParams",
          "username",
          "userId",
          "language",
          "preferredGameLanguageCode",
          "extrasPath",
          "campaignParamsForLogIn",
          "gamesDbNoCacheParam",
          "desktopNotificationsPosition",
          "overlayNotificationsPosition",
          "notifSoundVolume",
          "closeExternalClientAfterGameIsQuit",
          "whenClosingMainWindow",
          "whenLaunchingGame",
          "whenMinimizingMainWindow",
          "notifChatMessage_desktop",
          "notifSoundAnnouncement_overlay",
          "subscriptionVisibility_1",
          "userPresence_1"}},
        {fundamentals::constants::globalConfigurationFilePath,
         {"previewBuildsEnabled", "2.0BetaEnabled", "libraryPath", "storagePath", "supportPath", "temporaryUpdatePath",
          "lastUpdateCheckTimestamp", "installationSource", "QovTolvan", "userName", "userId"}},
        {fundamentals::constants::environmentFilePath,
         {"overlayExecutableArguments", "updateDatabaseAfterUpdateFromRepository",
          "ignoreCloudSyncConflictsInSingleGameMode", "ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode",
          "enableCloudSavePushAtGameStartInSingleGameMode", "deleteStaleLockFilesAtStartup",
          "fixDirectoryPrivilegesAtStartup", "createShutdownJumpList", "autoAcceptEulaInSingleGameMode",
          "runInstallationScriptInSingleGameMode", "forceCloseBrowsersOnExit", "clientServiceSocketTimeout"}},
        {selfUpdateFilePath(), {"ClientChannel", "ClientVersion", "ClientFiles", "ClientSymlinks"}},
    };
    return files;
}

struct EveryKeyRow {
    // A position in keysByFile(), so the order of that table decides which file a row means.
    std::size_t file;
    const WrongValue* value;
};

std::ostream& operator<<(std::ostream& stream, const EveryKeyRow& row)
{
    return stream << keysByFile()[row.file].first << " holding " << row.value->name << " everywhere";
}

std::vector<EveryKeyRow> everyKeyRows()
{
    // Four files and eighteen values give 72 rows; each row puts its one value under all the keys
    // of its file.
    std::vector<EveryKeyRow> rows;
    for (std::size_t file = 0; file < keysByFile().size(); ++file) {
        for (const WrongValue& value : wrongValues()) {
            rows.push_back({file, &value});
        }
    }
    return rows;
}

// A plain TEST_F further down shares this fixture. It has no parameter, so GetParam() must not be
// called there or in the fixture's own set-up.
class EverySettingUnreadableTest : public testing_support::SettingsFilesTest,
                                   public ::testing::WithParamInterface<EveryKeyRow> {};

// A start over a file whose every setting holds the wrong kind reads every setting without an
// error, and a second start reads the same.
TEST_P(EverySettingUnreadableTest, EverySettingReads)
{
    const auto& [file, keys] = keysByFile()[GetParam().file];
    std::string content = "{";
    for (const std::string& key : keys) {
        // The text starts as a lone brace of size 1, so a size above 1 means that an entry is
        // already there and a comma is needed. Two keys with the value 42 give {"ClientChannel":
        // 42, "ClientVersion": 42.
        content += fmt::format(R"({}"{}": {})", content.size() > 1 ? ", " : "", key, GetParam().value->json);
    }
    writeText(file, content + "}");
    std::string first;
    std::string second;
    try {
        auto preferences = Preferences::createForTesting();
        preferences->initialize(SkipUserSettings::No, fundamentals::nullOpt);
        first = readEverySetting(*preferences);
        // This object is read without initialize() and after the first one has been through it, so
        // the comparison also covers whatever that call left in the files.
        second = readEverySetting(*Preferences::createForTesting());
    } catch (const std::exception& error) {
        FAIL() << "thrown: " << error.what();
    }
    EXPECT_EQ(first, second);
    // The file as a whole is valid JSON, so its content must not be given up as if it could not be
    // parsed; only single settings are set aside.
    EXPECT_EQ(m_log.count("Falling back to default content"), 0U);
}

INSTANTIATE_TEST_SUITE_P(EveryFileAndValue, EverySettingUnreadableTest, ::testing::ValuesIn(everyKeyRows()));

// The two values a person wrote by hand: each is named, and the default is used.
TEST_F(EverySettingUnreadableTest, ABandwidthInWordsAndALanguageAsANumberGiveTheirDefaults)
{
    // The two wrong values stand beside a good one, which shows below that a refused setting does
    // not take its neighbours with it.
    writeText(userFile(), R"({"bandwidthLimitValue": "fast", "language": 42, "limitBandwidth": true})");
    auto preferences = Preferences::createForTesting();
    preferences->initialize(SkipUserSettings::No, fundamentals::nullOpt);
    ASSERT_TRUE(preferences->bandwidthLimitValue().hasValue());
    // The default is 10 * 1024 * 1024 bytes per second.
    EXPECT_EQ(preferences->bandwidthLimitValue()->bytesPs(), 10485760U);
    EXPECT_EQ(preferences->language(), fundamentals::language::defaultClientLanguage);
    EXPECT_TRUE(preferences->limitBandwidth());
    EXPECT_EQ(m_log.count("The setting 'bandwidthLimitValue' in '" + userFile() +
                          "' holds \"fast\", which is not a whole number from 0 to 4294967295: its default is used"),
              1U);
    // A number is no text at all, so it is refused as a text before it is asked to be a language.
    EXPECT_EQ(m_log.count("The setting 'language' in '" + userFile() + "' holds 42, which is not a text"), 1U);
    // A new value replaces the one set aside.
    preferences->setLanguage(fundamentals::language::Language("de-DE"));
    // A new preferences object has to find the language in the file, which shows that the write
    // replaced the number 42 there.
    EXPECT_EQ(Preferences::createForTesting()->language().code(), "de-DE");
}

// Every truth-value setting of every file, as the preferences object reads it at a start.
struct TruthSetting {
    const char* key;
    // Names the file that has to hold the key, since the same key in another settings file would
    // not reach this accessor.
    std::function<std::string()> file;
    std::function<bool(const Preferences&)> read;
    // The value expected for anything other than true or false, so it must agree with the default
    // that the preferences object uses.
    bool fallback;
};

const std::vector<TruthSetting>& truthSettings()
{
    using P = const Preferences&;
    const auto user = [] { return fundamentals::constants::userConfigurationFilePath; };
    const auto machine = [] { return fundamentals::constants::globalConfigurationFilePath; };
    const auto environment = [] { return fundamentals::constants::environmentFilePath; };
    using Location = Preferences::NotificationLocation;
    // The fallbacks matter in both directions. With a default of true, a refused value that was
    // read as false shows up in the result. With a default of false the two look alike, and only
    // the count of warnings tells them apart.
    static const std::vector<TruthSetting> settings = {
        {"disallowProblemReports", user, [](P p) { return p.problemReportsDisallowed(); }, false},
        {"featureAutoUpdateGames", user, [](P p) { return p.featureAutoUpdateGames(); }, true},
        {"featureCloudSaves", user, [](P p) { return p.featureCloudSaves(); }, true},
        {"featureAchievements", user, [](P p) { return p.featureAchievements(); }, true},
        {"featureGameTimeTracking", user, [](P p) { return p.featureGameTimeTracking(); }, true},
        {"featureOverlay", user, [](P p) { return p.featureOverlay(); }, true},
        {"showedTrayBubble", user, [](P p) { return p.showedTrayBubble(); }, false},
        {"overlaySuppressOtherGameInvites", user, [](P p) { return p.overlaySuppressOtherGameInvites(); }, false},
        {"createShortcutOnDesktop", user, [](P p) { return p.createShortcutOnDesktop(); }, false},
        {"keepLoggedIn", user, [](P p) { return p.keepLoggedIn(); }, true},
        {"showFriendsSidebar", user, [](P p) { return p.showFriendsSidebar(); }, true},
        {"limitBandwidth", user, [](P p) { return p.limitBandwidth(); }, false},
        {"pauseDownloadsWhenPlaying", user, [](P p) { return p.pauseDownloadsWhenPlaying(); }, true},
        {"scheduleBandwidthLimit", user, [](P p) { return p.scheduleBandwidthLimit(); }, false},
        {"notifChatMessage_desktop", user, [](P p) { return p.notifChatMessage(Location::Desktop); }, true},
        {"notifSoundAnnouncement_overlay", user, [](P p) { return p.notifSoundAnnouncement(Location::Overlay); },
         false},
        {"previewBuildsEnabled", machine, [](P p) { return p.publicBetasEnabled(); }, false},
        {"updateDatabaseAfterUpdateFromRepository", environment,
         [](P p) { return p.updateDatabaseAfterUpdateFromRepository(); }, true},
        {"ignoreCloudSyncConflictsInSingleGameMode", environment,
         [](P p) { return p.ignoreCloudSyncConflictsInSingleGameMode(); }, false},
        {"ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode", environment,
         [](P p) { return p.ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode(); }, false},
        {"enableCloudSavePushAtGameStartInSingleGameMode", environment,
         [](P p) { return p.enableCloudSavePushAtGameStartInSingleGameMode(); }, false},
        {"deleteStaleLockFilesAtStartup", environment, [](P p) { return p.deleteStaleLockFilesAtStartup(); }, true},
        {"fixDirectoryPrivilegesAtStartup", environment, [](P p) { return p.fixDirectoryPrivilegesAtStartup(); }, true},
        {"createShutdownJumpList", environment, [](P p) { return p.createShutdownJumpList(); }, true},
        {"autoAcceptEulaInSingleGameMode", environment, [](P p) { return p.autoAcceptEulaInSingleGameMode(); }, false},
        {"runInstallationScriptInSingleGameMode", environment,
         [](P p) { return p.runInstallationScriptInSingleGameMode(); }, false},
        {"forceCloseBrowsersOnExit", environment, [](P p) { return p.forceCloseBrowsersOnExit(); }, true},
    };
    return settings;
}

using TruthRow = SettingValueRow<TruthSetting>;

std::ostream& operator<<(std::ostream& stream, const TruthRow& row)
{
    // Names a failing row by its key and value, for example "keepLoggedIn holding empty object".
    return stream << row.setting->key << " holding " << row.value->name;
}

class TruthSettingTest : public testing_support::SettingsFilesTest, public ::testing::WithParamInterface<TruthRow> {};

// A truth value is true or false. Any other JSON value (a text such as "yes", a number such as 1,
// null, an empty array or object) is set aside with one Warning and the default is used: so
// "keepLoggedIn": {} keeps the sign-in as its default does, and never reads as false.
TEST_P(TruthSettingTest, OnlyTrueOrFalseIsTakenAnythingElseGivesTheDefaultWithAWarning)
{
    const TruthSetting& setting = *GetParam().setting;
    const WrongValue& value = *GetParam().value;
    const std::string file = setting.file();
    // The file holds this one key, so for the value "yes" under "keepLoggedIn" it reads
    // {"keepLoggedIn": "yes"}.
    const std::string content = fmt::format(R"({{"{}": {}}})", setting.key, value.json);
    writeText(file, content);
    auto preferences = Preferences::createForTesting();
    preferences->initialize(SkipUserSettings::No, fundamentals::nullOpt);
    // The std::string on the right makes this compare characters and not pointers. The entry "true
    // as text" keeps its quotation marks in the JSON text, so it is not equal to true here.
    const bool truthValue = value.json == std::string("true") || value.json == std::string("false");
    // An empty object under "keepLoggedIn" gives its fallback, true; the number 1 under
    // "limitBandwidth" gives false, its fallback, and is not taken as true.
    const bool expected = truthValue ? value.json == std::string("true") : setting.fallback;
    EXPECT_EQ(setting.read(*preferences), expected);
    // Reads through a second object before the warnings are counted, so that a repeated warning
    // would be noticed.
    EXPECT_EQ(setting.read(*Preferences::createForTesting()), expected);
    const std::string warning =
        fmt::format("The setting '{}' in '{}' holds {}, which is not true or false", setting.key, file, value.shown);
    // Two preferences objects have read the same value by now, yet one warning is expected, so the
    // memory of what was already told must not belong to a single object.
    EXPECT_EQ(m_log.count(warning), truthValue ? 0U : 1U) << warning;
    // Neither initialize() nor the reads may write to the file, even where a default was used in
    // place of its value.
    EXPECT_EQ(readText(file), content);
}

// Twenty-seven settings and eighteen values give 486 tests; a setting added to the table is tried
// with all the values without further changes.
INSTANTIATE_TEST_SUITE_P(EveryTruthSettingAndValue, TruthSettingTest,
                         ::testing::ValuesIn(everyValueOf(truthSettings())));

}  // namespace
}  // namespace tolvan::preferences
