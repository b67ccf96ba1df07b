/*
 * Runs Preferences against settings files on disk and checks the values its getters return
 * together with the keys, modes and log lines left behind. A test usually puts the files into a
 * chosen state, calls initialize() or a setter, then reads both the object and the files. All
 * Preferences objects here work on the same files, so a second one from createForTesting() plays a
 * later process or a concurrent user. An initialize() that meets an unreadable file restores the
 * defaults first and throws TracedError afterwards, so tests that go on past it catch the error.
 * Without a startup directory, initialize() leaves the login item to a later
 * applyPendingLoginItemDefault().
 */
#include "preferences/Preferences.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Language.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/internals/LoginItem.h"
#include "preferences/tests/SettingsTestSupport.h"

#include <QTime>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

namespace tolvan::preferences {
namespace {

using fundamentals::nullOpt;
using fundamentals::Optional;

// Text that does not parse as an object gives a one-element marker list, so a comparison fails
// with a readable message instead of dereferencing an empty result. The keys are passed on in the
// order keys() gives them, and the expected lists are in ascending order, so the comparisons
// depend on keys() being ascending too.
std::vector<std::string> sortedKeys(const std::string& text)
{
    const auto object = json::Object::parse(text);
    return object.hasValue() ? object->keys() : std::vector<std::string>{"<not an object>"};
}

std::vector<std::string> sorted(std::vector<std::string> keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The per-user keys a first start must write, compared as a whole list, so a missing key and an
// extra one both fail. A new per-user setting with a stored default has to be added here.
const std::vector<std::string>& firstStartUserKeys()
{
    // Built on the first call and kept for the whole run, which makes the returned reference valid
    // in every test.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> result = {"startingPage",
                                           "language",
                                           "preferredGameLanguageCode",
                                           "disallowProblemReports",
                                           "featureAchievements",
                                           "featureAutoUpdateGames",
                                           "featureCloudSaves",
                                           "featureGameTimeTracking",
                                           "featureOverlay",
                                           "keepLoggedIn",
                                           "createShortcutOnDesktop",
                                           "skinId",
                                           "showFriendsSidebar",
                                           "whenClosingMainWindow",
                                           "whenLaunchingGame",
                                           "whenMinimizingMainWindow",
                                           "extrasPath",
                                           "limitBandwidth",
                                           "bandwidthLimitValue",
                                           "pauseDownloadsWhenPlaying",
                                           "scheduleBandwidthLimit",
                                           "bandwidthLimitScheduleStart",
                                           "bandwidthLimitScheduleStop",
                                           "desktopNotificationsPosition",
                                           "overlayNotificationsPosition",
                                           "notifSoundVolume",
                                           "overlaySuppressOtherGameInvites"};
        // Each of these is stored once for the desktop and once for the overlay:
        // "notifChatMessage" becomes "notifChatMessage_desktop" and "notifChatMessage_overlay".
        // The 12 names give 24 keys, which with the 27 above make 51.
        for (const char* key :
             {"notifChatMessage", "notifFriendInvite", "notifFriendOnline", "notifFriendStartsGame", "notifGameInvite",
              "notifDownloadStatus", "notifSoundChatMessage", "notifSoundFriendInvite", "notifSoundFriendOnline",
              "notifSoundFriendStartsGame", "notifSoundGameInvite", "notifSoundDownloadStatus"}) {
            result.push_back(std::string(key) + "_desktop");
            result.push_back(std::string(key) + "_overlay");
        }
        // The suffixed keys were appended out of order, so the list is sorted to match what
        // sortedKeys() returns.
        return sorted(result);
    }();
    return keys;
}

class PreferencesTest : public testing_support::SettingsFilesTest {
protected:
    // GoogleTest builds a new fixture for each test, so no cached value or success flag passes
    // from one test to the next. The object is built after the base class and destroyed before it.
    std::unique_ptr<Preferences> m_preferences = Preferences::createForTesting();
    Preferences& preferences() { return *m_preferences; }
};

TEST_F(PreferencesTest, FirstStartWithADirectoryWritesTheLoginItemAndThePerUserDefaults)
{
    preferences().initialize(SkipUserSettings::No, std::string("/opt/tolvan"));
    // With a directory given, the login item's flag is the only machine-wide key written. Compare
    // the start without a directory, which writes five other keys and not this one.
    EXPECT_EQ(sortedKeys(readText(systemFile())), std::vector<std::string>{"QovTolvan"});
    EXPECT_EQ(sortedKeys(readText(userFile())), firstStartUserKeys());
    EXPECT_TRUE(preferences().runAtStartup());
    // The machine-wide file holds none of these values at this point, so the getters must fall
    // back on the defaults by themselves.
    EXPECT_EQ(preferences().libraryPath(), fundamentals::constants::defaultLibraryPath);
    EXPECT_EQ(preferences().storagePath(), fundamentals::constants::defaultStoragePath);
    EXPECT_EQ(preferences().supportPath(), fundamentals::constants::defaultSupportPath);
    EXPECT_FALSE(preferences().publicBetasEnabled());
    EXPECT_EQ(preferences().installationSource(), qovSource);
    EXPECT_EQ(preferences().lastUpdateCheckTimestamp(), SelfUpdateTimestamp{});
    EXPECT_TRUE(preferences().keepLoggedIn());
    EXPECT_EQ(preferences().skinId(), "tolvanDark");
    EXPECT_EQ(preferences().startingPage(), "discover_view");
    EXPECT_EQ(preferences().whenClosingMainWindow(), WhenClosingMainWindow::MinimizeToTray);
    EXPECT_EQ(preferences().language(), fundamentals::language::defaultClientLanguage);
    EXPECT_EQ(preferences().overlayExecutableArguments(), std::vector<std::string>{});
    EXPECT_EQ(preferences().clientServiceSocketTimeout(), std::chrono::milliseconds(1500));
    EXPECT_TRUE(preferences().forceCloseBrowsersOnExit());
    EXPECT_FALSE(preferences().gamesDbNoCacheParam().hasValue());
    // A second call returns at once.
    writeText(userFile(), "broken");
    // The broken text would make a real second run throw, as the corrupt file tests show. No throw
    // therefore means that the file was not read again.
    EXPECT_NO_THROW(preferences().initialize(SkipUserSettings::No, nullOpt));
}

TEST_F(PreferencesTest, FirstStartWithoutADirectoryWritesBothGroups)
{
    preferences().initialize(SkipUserSettings::No, nullOpt);
    // "QovTolvan" is absent: without a directory the login item stays undecided, which is why
    // runAtStartup() is false below.
    EXPECT_EQ(sortedKeys(readText(systemFile())),
              (std::vector<std::string>{"installationSource", "libraryPath", "previewBuildsEnabled", "storagePath",
                                        "supportPath"}));
    EXPECT_EQ(sortedKeys(readText(userFile())), firstStartUserKeys());
    EXPECT_FALSE(preferences().runAtStartup());
    // The per-user file is readable and writable by its owner alone, while the machine-wide one
    // can be read by every account.
    EXPECT_EQ(modeOf(userFile()), 0600U);
    EXPECT_EQ(modeOf(systemFile()), 0644U);
}

// A start that may not be the interactive client (a one-shot command) initialises without the
// startup directory: the login item stays as it is until the interactive client applies the first
// start's default, which the user's own setting, once stored, overrides.
TEST_F(PreferencesTest, OnlyTheInteractiveClientSwitchesTheLoginItemOnAsTheFirstStartsDefaultsSay)
{
    const std::string& entry = internals::autostartEntryPath();
    // An empty text means that the file does not exist, which differs from "{}", a readable file
    // without keys. The last field is the expected result of the client's
    // applyPendingLoginItemDefault().
    struct Row {
        const char* name;
        Optional<std::string> userText;
        Optional<std::string> systemText;
        bool appliedByTheClient;
    };
    // The default is pending when no flag is stored or when the per-user defaults had to be
    // restored. The last row shows that the second reason wins over a stored false: the flag says
    // off, yet the client switches the item on.
    const std::vector<Row> rows = {
        {"first start", nullOpt, nullOpt, true},
        {"switched off by the user", std::string("{}"), std::string(R"({"QovTolvan": false})"), false},
        {"switched on by the user", std::string("{}"), std::string(R"({"QovTolvan": true})"), false},
        {"settings of before the flag", std::string("{}"), std::string("{}"), true},
        {"unreadable per-user file", std::string("{broken"), std::string(R"({"QovTolvan": false})"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wipeRoots();
        std::error_code ignored;
        // The entry is removed separately from wipeRoots(), and the error_code overload keeps a
        // failure from throwing out of the loop.
        std::filesystem::remove(entry, ignored);
        if (row.userText.hasValue()) {
            writeText(userFile(), *row.userText);
        }
        if (row.systemText.hasValue()) {
            writeText(systemFile(), *row.systemText);
        }
        // A plain text search is enough because the flag is the only value in these texts. It is
        // true just for the row switched on by the user.
        const bool storedOn = row.systemText.hasValue() && row.systemText->find("true") != std::string::npos;
        if (storedOn) {
            // Only the existence of the entry is checked, so its content can be anything.
            writeText(entry, "the user's entry");
        }
        // The one-shot command's process: its defaults touch no login item.
        auto oneShot = Preferences::createForTesting();
        // The row with the unreadable per-user file throws here after its defaults are restored.
        // Catching the error lets that row go on to the client's part.
        try {
            oneShot->initialize(SkipUserSettings::No, nullOpt);
        } catch (const error_handling::TracedError&) {
            // The restored file is reported; the login item is what counts here.
        }
        // The entry exists only where the row put it, so the one-shot run neither created nor
        // removed one.
        EXPECT_EQ(exists(entry), storedOn);
        // The interactive client's later process.
        auto client = Preferences::createForTesting();
        // Stands outside a try block on purpose: the one-shot run has already replaced the broken
        // file, so this start must succeed in every row.
        client->initialize(SkipUserSettings::No, nullOpt);
        // The pending state has to reach this new object through the files, since the object that
        // restored the defaults is a different one.
        EXPECT_EQ(client->applyPendingLoginItemDefault("/opt/tolvan"), row.appliedByTheClient);
        // For the unreadable row this is true || false, so the item ends up on; for the row
        // switched off by the user it is false || false, so it stays off.
        const bool on = row.appliedByTheClient || storedOn;
        EXPECT_EQ(client->runAtStartup(), on);
        EXPECT_EQ(exists(entry), on);
        // Decided once: a later start keeps what is stored.
        auto later = Preferences::createForTesting();
        later->initialize(SkipUserSettings::No, nullOpt);
        EXPECT_FALSE(later->applyPendingLoginItemDefault("/opt/tolvan"));
        EXPECT_EQ(later->runAtStartup(), on);
        // Leaves no entry behind for the next row or the next test.
        std::filesystem::remove(entry, ignored);
    }
}

// The process that restored the defaults is the interactive client itself.
TEST_F(PreferencesTest, TheClientThatRestoredThePerUserDefaultsSwitchesTheLoginItemOn)
{
    writeText(systemFile(), R"({"QovTolvan": false})");
    writeText(userFile(), "{broken");
    // The same object is used after the throw: the failed call must still remember that the login
    // item's default is pending.
    EXPECT_THROW(preferences().initialize(SkipUserSettings::No, nullOpt), error_handling::TracedError);
    // Restoring the defaults does not touch the login item; that takes the separate call below.
    EXPECT_FALSE(exists(internals::autostartEntryPath()));
    EXPECT_TRUE(preferences().applyPendingLoginItemDefault("/opt/tolvan"));
    EXPECT_TRUE(preferences().runAtStartup());
    EXPECT_TRUE(exists(internals::autostartEntryPath()));
    // The first call used up the pending default, so a repeated call changes nothing and says so.
    EXPECT_FALSE(preferences().applyPendingLoginItemDefault("/opt/tolvan"));
    std::error_code ignored;
    std::filesystem::remove(internals::autostartEntryPath(), ignored);
}

// Counts the files named "config.json" created in, or renamed into, each watched folder. The
// kernel queues the events with the calls that cause them, so they are all there once the calls
// have returned.
class ConfigFileWrites {
public:
    // Has to be constructed after the test has put its own files in place and before the calls to
    // be counted, or the test's writes would be counted as well. IN_NONBLOCK lets counts() stop at
    // an empty queue instead of waiting for another event.
    explicit ConfigFileWrites(const std::vector<std::string>& folders)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const std::string& folder : folders) {
            // A watch can only be placed on a folder that exists, and wiping the roots may have
            // removed it.
            std::filesystem::create_directories(folder);
            // A file written under another name and renamed to "config.json" counts once, through
            // IN_MOVED_TO. Rewriting an existing file in place raises neither event and is not
            // counted. The returned watch number is the key by which counts() finds the folder.
            m_folders[::inotify_add_watch(m_descriptor, folder.c_str(), IN_CREATE | IN_MOVED_TO)] = folder;
        }
    }
    // Closing the descriptor also removes its watches.
    ~ConfigFileWrites() { ::close(m_descriptor); }
    // A copy would close the same descriptor a second time.
    ConfigFileWrites(const ConfigFileWrites&) = delete;
    ConfigFileWrites& operator=(const ConfigFileWrites&) = delete;

    // Empties the queue, so a second call reports only what happened since the first. A folder
    // without a matching event is missing from the result rather than present with 0, and the
    // expected maps are written accordingly.
    std::map<std::string, int> counts()
    {
        std::map<std::string, int> counts;
        // The bytes are read as inotify_event structures, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[16384];
        for (ssize_t length = ::read(m_descriptor, buffer, sizeof buffer); length > 0;
             length = ::read(m_descriptor, buffer, sizeof buffer)) {
            // One read can return several events, each of them complete.
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // An event without a name has len 0 and no name to compare. The name is padded
                // with null bytes, and building the string stops at the first of them.
                if (event->len > 0 && std::string(event->name) == "config.json") {
                    ++counts[m_folders[event->wd]];
                }
                // Events vary in length: a 16-byte header with len 16 puts the next event 32 bytes
                // further on. Stepping by the header size alone would land inside the name.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return counts;
    }

private:
    int m_descriptor;
    std::map<int, std::string> m_folders;
};

TEST_F(PreferencesTest, TheFirstRunDefaultsAreWrittenOnceIntoEachFile)
{
    const std::string userFolder = std::filesystem::path(userFile()).parent_path().string();
    const std::string systemFolder = std::filesystem::path(systemFile()).parent_path().string();
    struct Row {
        const char* name;
        Optional<std::string> userText;
        Optional<std::string> systemText;
        std::map<std::string, int> writes;
    };
    // Only the missing or unreadable file is written, and just once; a readable "{}" next to it is
    // left alone. That is why the last two rows name a single folder.
    const std::vector<Row> rows = {
        {"first start", nullOpt, nullOpt, {{userFolder, 1}, {systemFolder, 1}}},
        {"unreadable per-user file", std::string("{broken"), std::string("{}"), {{userFolder, 1}}},
        {"unreadable machine-wide file", std::string("{}"), std::string("{broken"), {{systemFolder, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wipeRoots();
        if (row.userText.hasValue()) {
            writeText(userFile(), *row.userText);
        }
        if (row.systemText.hasValue()) {
            writeText(systemFile(), *row.systemText);
        }
        // Created anew for each row, after the row's files are written, so that only the writes of
        // initialize() are counted.
        ConfigFileWrites writes({userFolder, systemFolder});
        auto fresh = Preferences::createForTesting();
        try {
            fresh->initialize(SkipUserSettings::No, nullOpt);
        } catch (const error_handling::TracedError&) {
            // A restored file is reported; the writes are what counts here.
        }
        EXPECT_EQ(writes.counts(), row.writes);
        // In the last row the per-user file is a readable "{}" that is not rewritten, so it never
        // receives the default keys.
        if (!row.userText.hasValue() || *row.userText != "{}") {
            EXPECT_EQ(sortedKeys(readText(userFile())), firstStartUserKeys());
        }
        // Holds in all rows, including those where a file stays "{}": a key that is not stored is
        // answered from the defaults.
        EXPECT_EQ(fresh->libraryPath(), fundamentals::constants::defaultLibraryPath);
        EXPECT_TRUE(fresh->keepLoggedIn());
    }
}

TEST_F(PreferencesTest, ACorruptPerUserFileIsRestoredAndReported)
{
    // A readable machine-wide file makes the per-user file the only one that can be reported.
    writeText(systemFile(), "{}");
    writeText(userFile(), "{broken");
    try {
        preferences().initialize(SkipUserSettings::No, nullOpt);
        // Reached only when initialize() returns normally; without it the test would pass although
        // nothing was thrown.
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "There was a problem while reading the configuration stored on disk. The default "
                                   "configuration was restored.");
    }
    EXPECT_EQ(m_log.count("There was a problem while reading from '" + userFile() +
                          "' during initialization, defaults were restored."),
              1U);
    // The line naming the per-user file was counted once above. One match for the shorter text as
    // well means that no other file was restored.
    EXPECT_EQ(m_log.count("during initialization, defaults were restored."), 1U);
    EXPECT_EQ(sortedKeys(readText(userFile())), firstStartUserKeys());
    EXPECT_EQ(readText(systemFile()), "{}");

    // The failed call left the success flag unset: the next call runs again.
    writeText(userFile(), "{broken again");
    EXPECT_THROW(preferences().initialize(SkipUserSettings::No, nullOpt), error_handling::TracedError);
    // The call that threw had already written the defaults, so this one finds a readable file and
    // succeeds.
    EXPECT_NO_THROW(preferences().initialize(SkipUserSettings::No, nullOpt));
}

// An emptied machine-wide file loses the client's instance id: the new one is written with a
// Warning naming the file.
TEST_F(PreferencesTest, AnEmptiedSystemFileIsNamedWhenItGetsANewInstanceId)
{
    writeText(systemFile(), "");
    const std::string id = initializeClientInstanceId();
    EXPECT_EQ(m_log.count("The settings file '" + systemFile() +
                          "' is empty: the settings it held (the client's instance id among those of the "
                          "machine-wide file) are gone, and the defaults are written."),
              1U);
    // The returned id must be the stored one, or the next start would get a different id.
    EXPECT_NE(readText(systemFile()).find(id), std::string::npos);
    // Once written, the id is read back without a word.
    EXPECT_EQ(initializeClientInstanceId(), id);
    EXPECT_EQ(m_log.count("is empty: the settings it held"), 1U);
    // A file the client makes afresh is never seen empty.
    std::filesystem::remove(userFile());
    preferences().setNotifGameInvite(Preferences::NotificationLocation::Desktop, true);
    EXPECT_TRUE(std::filesystem::exists(userFile()));
    EXPECT_EQ(m_log.count("is empty: the settings it held"), 1U);
}

TEST_F(PreferencesTest, SkippingLeavesThePerUserFileAlone)
{
    writeText(systemFile(), "{}");
    writeText(userFile(), "{broken");
    // The same broken content makes initialize() throw when user settings are not skipped. Here it
    // is neither reported nor replaced.
    EXPECT_NO_THROW(preferences().initialize(SkipUserSettings::Yes, nullOpt));
    EXPECT_TRUE(m_log.contains("Skipping the initialization of user settings."));
    EXPECT_EQ(readText(userFile()), "{broken");
}

TEST_F(PreferencesTest, InstallationSourceChangesTheDefaultsButNotStoredValues)
{
    // Stored before the source changes, so that one notification has a value of its own while the
    // others still follow the source's defaults.
    preferences().setNotifGameInvite(Preferences::NotificationLocation::Desktop, true);
    preferences().setInstallationSource(amazonLunaSource);
    EXPECT_EQ(preferences().installationSource(), amazonLunaSource);
    using Location = Preferences::NotificationLocation;
    // Never stored, so it follows the source: false for this one, and true again once the source
    // has no table of its own.
    EXPECT_FALSE(preferences().notifChatMessage(Location::Desktop));
    // The stored true outlives the change of source.
    EXPECT_TRUE(preferences().notifGameInvite(Location::Desktop));
    EXPECT_TRUE(preferences().notifChatMessage(Location::Overlay));
    EXPECT_FALSE(preferences().notifDownloadStatus(Location::Overlay));
    EXPECT_FALSE(preferences().notifSoundFriendInvite(Location::Overlay));
    EXPECT_TRUE(preferences().overlaySuppressOtherGameInvites());
    EXPECT_EQ(preferences().overlayExecutableArguments(), std::vector<std::string>{"--disable-external-browser"});
    // The first start's test gets 1500 ms from the same getter, so this default depends on the
    // source too.
    EXPECT_EQ(preferences().clientServiceSocketTimeout(), std::chrono::milliseconds(10000));
    EXPECT_FALSE(preferences().updateDatabaseAfterUpdateFromRepository());
    EXPECT_TRUE(preferences().autoAcceptEulaInSingleGameMode());
    EXPECT_TRUE(m_log.contains("Setting value of setting installationSource to 'amazonLuna'"));

    // A source of no table gives the "qov" defaults and is itself the source.
    preferences().setInstallationSource(InstallationSource("steam"));
    EXPECT_EQ(preferences().installationSource(), InstallationSource("steam"));
    EXPECT_TRUE(preferences().notifChatMessage(Location::Desktop));
    EXPECT_FALSE(preferences().overlaySuppressOtherGameInvites());
    EXPECT_TRUE(preferences().enableCloudSavePushAtGameStartInSingleGameMode() == false);

    // A stored developer switch wins and stays cached.
    writeText(environmentFile(), R"({"overlayExecutableArguments": ["--x"], "createShutdownJumpList": false})");
    // The stored list replaces the default list that the same getter returned earlier in this
    // test.
    EXPECT_EQ(preferences().overlayExecutableArguments(), std::vector<std::string>{"--x"});
    // This read is what puts false into the cache, so it must come before the file is rewritten.
    EXPECT_FALSE(preferences().createShutdownJumpList());
    writeText(environmentFile(), R"({"createShutdownJumpList": true})");
    // The file now says true, but the object keeps the value it read first.
    EXPECT_FALSE(preferences().createShutdownJumpList());
}

TEST_F(PreferencesTest, CredentialsAreMirroredAndRemovedWithoutTouchingUnchangedFiles)
{
    preferences().setSkinId("light");
    preferences().setPublicBetasEnabled(true);
    // Both files hold other settings but no credentials, so the removal below has nothing to do
    // and must leave their text identical.
    const std::string userBefore = readText(userFile());
    const std::string systemBefore = readText(systemFile());
    preferences().removeUserCredentials();
    EXPECT_EQ(readText(userFile()), userBefore);
    EXPECT_EQ(readText(systemFile()), systemBefore);
    EXPECT_FALSE(m_log.contains("Failed to remove user credentials."));

    preferences().setUsername("ada");
    preferences().setUserId("42");
    preferences().setGamesDbNoCacheParam(std::string("nocache=1"));
    EXPECT_TRUE(m_log.contains("Setting value of setting skinId to 'light'"));
    EXPECT_TRUE(json::Object::parse(readText(userFile()))->has("username"));
    // One setter call writes the name to both files, so removing it has to clear both.
    EXPECT_EQ(json::Object::parse(readText(systemFile()))->get<std::string>("username", "test"), "ada");
    EXPECT_EQ(json::Object::parse(readText(systemFile()))->get<std::string>("userId", "test"), "42");
    EXPECT_EQ(preferences().username(), "ada");

    preferences().removeUserCredentials();
    // The cache parameter is removed together with the credentials, although it has a removal
    // method of its own.
    for (const char* key : {"username", "userId", "gamesDbNoCacheParam"}) {
        EXPECT_FALSE(json::Object::parse(readText(userFile()))->has(key)) << key;
        EXPECT_FALSE(json::Object::parse(readText(systemFile()))->has(key)) << key;
    }
    EXPECT_EQ(preferences().username(), "");
    // The removal takes out single keys: the beta setting stored at the start of the test is still
    // there.
    EXPECT_TRUE(json::Object::parse(readText(systemFile()))->has("previewBuildsEnabled"));
}

TEST_F(PreferencesTest, SystemWideAndSelfUpdateValues)
{
    EXPECT_EQ(*preferences().temporaryUpdatePath(), fundamentals::constants::userRootPath + "/!Temp");
    // Only checks that an empty path is accepted; the next call replaces it before anything is
    // read.
    preferences().setTemporaryUpdatePath(std::string(""));
    preferences().setTemporaryUpdatePath(std::string("/tmp/updates"));
    EXPECT_EQ(*preferences().temporaryUpdatePath(), "/tmp/updates");
    // An empty optional removes the key instead of storing an empty value, so the getter returns
    // to its default path.
    preferences().setTemporaryUpdatePath(nullOpt);
    EXPECT_EQ(*preferences().temporaryUpdatePath(), fundamentals::constants::userRootPath + "/!Temp");
    EXPECT_FALSE(json::Object::parse(readText(systemFile()))->has("temporaryUpdatePath"));
    // Nothing in this test has stored that setting, and removing it then is an error.
    // removeGamesDbNoCacheParam() differs: its second call in a row passes.
    EXPECT_THROW(preferences().removeTolvan2_0BetaEnabled(), error_handling::TracedError);

    preferences().setLastUpdateCheckTimestamp(SelfUpdateTimestamp{1700000000});
    EXPECT_EQ(preferences().lastUpdateCheckTimestamp().seconds, 1700000000U);

    // Holds a channel but nothing else for this component. The getter then returns an empty
    // setting, not one with only the channel filled in.
    writeText(selfUpdateFilePath(), R"({"prefetched__desktop-tolvan-clientChannel": "master"})");
    EXPECT_EQ(preferences().updateMountpointForComponent("prefetched__desktop-tolvan-client"),
              SelfUpdateMountpointSetting{});
    preferences().setUpdateMountpointForComponent("client", {"master", "2.0.0.1"});
    preferences().setUpdateFilesForComponent("client", UpdateFiles{{"a"}});
    preferences().setUpdateSymlinksForComponent("client", UpdateSymlinks{{{"l", "t"}}});
    // Read back only after all three setters have run for the same component, which shows that
    // none of them overwrites what another stored.
    EXPECT_EQ(preferences().updateMountpointForComponent("client"), (SelfUpdateMountpointSetting{"master", "2.0.0.1"}));
    EXPECT_EQ(preferences().updateFilesForComponent("client"), UpdateFiles{{"a"}});
    EXPECT_EQ(preferences().updateSymlinksForComponent("client"), (UpdateSymlinks{{{"l", "t"}}}));

    preferences().setGamesDbNoCacheParam(nullOpt);
    EXPECT_FALSE(preferences().gamesDbNoCacheParam().hasValue());
    // Unlike the empty optional, an empty string is stored: the key is in the file, yet the getter
    // reports no value.
    preferences().setGamesDbNoCacheParam(std::string(""));
    EXPECT_FALSE(preferences().gamesDbNoCacheParam().hasValue());
    EXPECT_TRUE(json::Object::parse(readText(userFile()))->has("gamesDbNoCacheParam"));
    preferences().removeGamesDbNoCacheParam();
    preferences().removeGamesDbNoCacheParam();
}

TEST_F(PreferencesTest, TwoObjectsInTwoThreadsLoseNothing)
{
    // Two objects share no members, so their changes can only be kept apart at the file itself.
    auto other = Preferences::createForTesting();
    // Each thread uses one object alone and changes one key. If a setter wrote back an outdated
    // copy of the file, the other thread's newer value would disappear.
    std::thread first([this] {
        for (int round = 0; round < 20; ++round) {
            preferences().setSkinId("skin" + std::to_string(round));
        }
    });
    std::thread second([&other] {
        for (int round = 0; round < 20; ++round) {
            other->setStartingPage("page" + std::to_string(round));
        }
    });
    // Both threads must have finished before the file is read, and other must outlive the thread
    // that refers to it.
    first.join();
    second.join();
    const auto object = json::Object::parse(readText(userFile()));
    ASSERT_TRUE(object.hasValue());
    // The loops run from 0 to 19, so the last value of each must survive. Had the first thread
    // written back a copy read at "page18", the second key could end with that older value.
    EXPECT_EQ(object->get<std::string>("skinId", "test"), "skin19");
    EXPECT_EQ(object->get<std::string>("startingPage", "test"), "page19");
}

}  // namespace
}  // namespace tolvan::preferences
