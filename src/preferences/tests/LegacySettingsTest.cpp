/*
 * Checks the older settings calls, which take a section name and a key, together with the login
 * autostart entry that a RunAtStartup value controls. Values go in through UserSettingsHelper, a
 * PreferenceFile, a Setting or raw file text, and are often checked by another route, such as the
 * file itself or the captured log. The fixture clears the autostart folder around its tests,
 * because the startup cases share one entry path. The quoting case at the end calls its function
 * directly and needs no files.
 */
#include "preferences/CachePolicies.h"
#include "preferences/PreferenceFile.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/RunAtStartup.h"
#include "preferences/Setting.h"
#include "preferences/UserSettingsHelper.h"
#include "preferences/internals/LoginItem.h"
#include "preferences/tests/SettingsTestSupport.h"
#include "service_library/ApplicationEnvironment.h"

#include <gtest/gtest.h>

namespace tolvan::preferences {
namespace {

class LegacySettingsTest : public testing_support::SettingsFilesTest {
protected:
    // Cleans on both sides of a test: an entry left by an aborted run would make the first startup
    // read answer true, and one left behind would reach the next test.
    LegacySettingsTest() { removeAutostart(); }
    ~LegacySettingsTest() override { removeAutostart(); }

    static std::string autostartFolder()
    {
        const std::string& path = internals::autostartEntryPath();
        // Cuts at the last slash, so "/x/autostart/a.desktop" gives "/x/autostart". The whole
        // folder is removed later, not just the entry.
        return path.substr(0, path.find_last_of('/'));
    }

    static void removeAutostart()
    {
        // The overload with an error code reports failures instead of throwing; a throw out of the
        // destructor that calls this would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(autostartFolder(), ignored);
    }
};

TEST_F(LegacySettingsTest, SharesTheMachineWideFileWithTheSystemSettings)
{
    UserSettingsHelper::SetValue<std::string>("UserSettings", "username", "ada");
    // The exact key list shows that the section name is not stored. That is why the reads below
    // find the same members under other section names.
    EXPECT_EQ(json::Object::parse(readText(systemFile()))->keys(), std::vector<std::string>{"username"});
    EXPECT_EQ(modeOf(systemFile()), 0644U);
    PreferenceFile<std::string, SystemStoragePolicy>().write("libraryPath", "/games");
    std::string text;
    EXPECT_TRUE(UserSettingsHelper::GetValue("AppSettings", "libraryPath", text));
    EXPECT_EQ(text, "/games");
    EXPECT_TRUE(UserSettingsHelper::GetValue("SystemSettings", "username", text));
    EXPECT_EQ(text, "ada");

    // The largest 32-bit unsigned value lands in the file as -1, its signed reading, and must
    // convert back to 4294967295 on the way out.
    UserSettingsHelper::SetValue<unsigned int>("UserSettings", "window.width", 4294967295U);
    EXPECT_NE(readText(systemFile()).find("-1"), std::string::npos);
    unsigned int width = 0;
    EXPECT_TRUE(UserSettingsHelper::GetValue("UserSettings", "window.width", width));
    EXPECT_EQ(width, 4294967295U);

    UserSettingsHelper::DeleteValue("UserSettings", "username");
    // The second delete finds no such key and must pass quietly; an exception here would fail the
    // test.
    UserSettingsHelper::DeleteValue("UserSettings", "username");
    EXPECT_FALSE(UserSettingsHelper::GetValue("UserSettings", "username", text));
    EXPECT_TRUE(UserSettingsHelper::GetValue("AppSettings", "libraryPath", text));
}

TEST_F(LegacySettingsTest, ConvertsStoredKindsAndRefusesOthers)
{
    writeText(systemFile(), R"({"t": "Yes", "z": " -00", "n": 3.7, "s": "42abc", "l": ["a", "b"], "bad": ["a", 1],
                               "nul": null})");
    bool flag = false;
    EXPECT_TRUE(UserSettingsHelper::GetValue("UserSettings", "t", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(UserSettingsHelper::GetValue("UserSettings", "z", flag));
    EXPECT_FALSE(flag);
    unsigned int number = 0;
    // A fraction is cut, not rounded (3.7 gives 3), and a text is read up to its first non-digit
    // ("42abc" gives 42).
    EXPECT_TRUE(UserSettingsHelper::GetValue("UserSettings", "n", number));
    EXPECT_EQ(number, 3U);
    EXPECT_TRUE(UserSettingsHelper::GetValue("UserSettings", "s", number));
    EXPECT_EQ(number, 42U);
    std::vector<std::string> list;
    EXPECT_TRUE(UserSettingsHelper::GetValue("UserSettings", "l", list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    // One element of the wrong kind refuses the whole list, although "a" alone would be readable.
    EXPECT_FALSE(UserSettingsHelper::GetValue("UserSettings", "bad", list));
    std::string text = "kept";
    EXPECT_FALSE(UserSettingsHelper::GetValue("UserSettings", "nul", text));
    EXPECT_FALSE(UserSettingsHelper::GetValue("UserSettings", "l", text));
    EXPECT_EQ(text, "kept");

    // A legacy setting answers its default for what cannot be read.
    Setting<std::string, AlwaysCachePolicy, legacy::UserStoragePolicy,
            PreferenceImpl<std::string, legacy::UserStoragePolicy>>
        language("nul", std::string("en"));
    EXPECT_EQ(language.read(), "en");

    writeText(systemFile(), "garbage");
    UserSettingsHelper::SetValue<bool>("UserSettings", "flag", true);
    EXPECT_EQ(json::Object::parse(readText(systemFile()))->keys(), std::vector<std::string>{"flag"});
}

TEST_F(LegacySettingsTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    using StartupSetting = Setting<RunAtStartup, NeverCachePolicy, StartupStoragePolicy,
                                   PreferenceImpl<RunAtStartup, StartupStoragePolicy>>;
    StartupSetting startup("QovTolvan", RunAtStartup{});
    EXPECT_FALSE(startup.read().enabled);
    // NeverCachePolicy sends the next read back to the storage, so it shows what the write really
    // left there.
    startup.write(RunAtStartup{true, {}});
    EXPECT_TRUE(startup.read().enabled);
    EXPECT_TRUE(m_log.contains("Setting value of setting QovTolvan to 'true'"));
    const std::string entry = readText(internals::autostartEntryPath());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"" + ApplicationEnvironment::GetExecutablePath() + "\" --launchViaAutoStart\n"),
              std::string::npos);
    EXPECT_EQ(modeOf(internals::autostartEntryPath()), 0644U);

    startup.write(RunAtStartup{false, {}});
    EXPECT_FALSE(exists(internals::autostartEntryPath()));
    EXPECT_FALSE(startup.read().enabled);
    EXPECT_TRUE(m_log.contains("Changing value of setting QovTolvan from 'true' to 'false'"));
}

TEST_F(LegacySettingsTest, TheFlagIsStoredWhenTheEntryCannotBeWritten)
{
    // A file where the autostart folder belongs: the folder cannot be made, whoever runs the test.
    writeText(autostartFolder(), "in the way");
    // The entry and the flag are separate results: the failure is logged once, nothing is thrown,
    // and the flag still reads back as true.
    UserSettingsHelper::SetValue("SystemSettings", "QovTolvan", RunAtStartup{true, {}});
    EXPECT_EQ(m_log.count("Could not set preference value for key= QovTolvan, value= true, error= "), 1U);
    RunAtStartup stored;
    EXPECT_TRUE(UserSettingsHelper::GetValue("SystemSettings", "QovTolvan", stored));
    EXPECT_TRUE(stored.enabled);
}

TEST(LoginItemExec, QuotesAndEscapesTheProgram)
{
    EXPECT_EQ(internals::desktopEntryExec("/opt/QOV Tolvan/client", "--launchViaAutoStart"),
              "\"/opt/QOV Tolvan/client\" --launchViaAutoStart");
    // Two layers of escaping add up here: a dollar sign or a quote gains two backslashes, one
    // backslash becomes four, and a percent sign is doubled. The argument after the quoted program
    // is left as it is.
    EXPECT_EQ(internals::desktopEntryExec("/a$b\\c\"d%e", "-x"), "\"/a\\\\$b\\\\\\\\c\\\\\"d%%e\" -x");
}

}  // namespace
}  // namespace tolvan::preferences
