/*
 * Puts file-backed settings through real files: creation and modes, damaged content, removal,
 * concurrent and killed writers, then the cache, defaults and change log of the layer above.
 * PreferenceFile reads and writes one member of a JSON object in the file its storage policy
 * selects. Setting adds a key, a default and a cache policy on top of such a backend. The tests
 * act through these types and then look at the answers, the raw file or the captured log. Log
 * counts cover everything since the last clear, so the order of clear, act and check matters.
 */
#include "preferences/PreferenceFile.h"
#include "error_handling/TracedError.h"
#include "preferences/CachePolicies.h"
#include "preferences/PreferenceImpl.h"
#include "preferences/SelfUpdateSettings.h"
#include "preferences/Setting.h"
#include "preferences/internals/SettingsFiles.h"
#include "preferences/tests/SettingsTestSupport.h"
#include "test_support/KilledWriter.h"
#include "json/JsonError.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::preferences {
namespace {

using UserBool = PreferenceFile<bool, LocalStoragePolicy>;
using UserText = PreferenceFile<std::string, LocalStoragePolicy>;
using SystemText = PreferenceFile<std::string, SystemStoragePolicy>;

class PreferenceFileTest : public testing_support::SettingsFilesTest {};

TEST_F(PreferenceFileTest, ReadingCreatesNothingAndTheFirstWriteCreatesAPrivateFileWithThatMember)
{
    UserBool flag;
    // Starts as true while false is stored later, so the final check fails if a read reports
    // success without filling the value.
    bool value = true;
    EXPECT_FALSE(flag.read("limitBandwidth", value));
    EXPECT_FALSE(flag.has("limitBandwidth"));
    // Looks at the folder, not just the file: a read or a has() must not even prepare the place
    // where a write would go.
    EXPECT_FALSE(exists(fundamentals::constants::userConfigurationDirectoryPath));

    flag.write("limitBandwidth", false);
    EXPECT_EQ(modeOf(fundamentals::constants::userConfigurationDirectoryPath), 0700U);
    EXPECT_EQ(modeOf(userFile()), 0600U);
    // Exactly one key: a first write stores its own member and does not fill in defaults for other
    // settings.
    EXPECT_EQ(json::Object::parse(readText(userFile()))->keys(), std::vector<std::string>{"limitBandwidth"});
    EXPECT_TRUE(m_log.contains("Creating configuration file '" + userFile() + "', because it doesn't exists."));
    EXPECT_TRUE(flag.read("limitBandwidth", value));
    EXPECT_FALSE(value);

    // The machine-wide file has to be readable by other accounts, hence 0644 and 0755 here against
    // 0600 and 0700 for the per-user file and folder.
    SystemText system;
    system.write("libraryPath", "/games");
    EXPECT_EQ(modeOf(systemFile()), 0644U);
    EXPECT_EQ(modeOf(fundamentals::constants::rootPath), 0755U);
}

// Whatever the client writes it reads back as written, through the file and the exact read: the
// extremes of every kind a setting has, so that no value the client stores itself is set aside.
template <typename T, typename Policy>
void expectEachReadsBackAsWritten(const std::vector<T>& values)
{
    // One backend and one key serve all the values, so each write after the first also has to
    // replace the value before it.
    PreferenceFile<T, Policy> file;
    for (const T& value : values) {
        file.write("roundTrip", value);
        T read{};
        // The return value matters for values such as false, 0 or an empty text: they equal a
        // fresh T, so the comparison below could not tell a failed read from a good one.
        EXPECT_TRUE(file.read("roundTrip", read)) << ::testing::PrintToString(value);
        EXPECT_EQ(read, value);
    }
}

TEST_F(PreferenceFileTest, EveryKindReadsBackWhatItWroteAtItsExtremes)
{
    using Long = long long;
    using ULong = unsigned long long;
    expectEachReadsBackAsWritten<bool, LocalStoragePolicy>({true, false});
    expectEachReadsBackAsWritten<int, LocalStoragePolicy>(
        {0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()});
    expectEachReadsBackAsWritten<unsigned int, LocalStoragePolicy>({0U, std::numeric_limits<unsigned int>::max()});
    expectEachReadsBackAsWritten<long long, LocalStoragePolicy>(
        {Long{0}, std::numeric_limits<Long>::min(), std::numeric_limits<Long>::max()});
    // "42" and "true" must come back as texts, not turn into a number or a boolean. The last one
    // holds a two-byte UTF-8 letter, a quote and a backslash, the latter two of which JSON has to
    // escape.
    expectEachReadsBackAsWritten<std::string, LocalStoragePolicy>({"", "42", "true", "\xc3\xa9\"\\"});
    expectEachReadsBackAsWritten<bool, SystemStoragePolicy>({true, false});
    // The middle value is 9223372036854775808, the first that no longer fits a signed 64-bit
    // number. The addition is done on the unsigned type, as adding 1 to the signed maximum would
    // overflow.
    expectEachReadsBackAsWritten<unsigned long long, SystemStoragePolicy>(
        {ULong{0}, ULong{std::numeric_limits<Long>::max()} + 1, std::numeric_limits<ULong>::max()});
    expectEachReadsBackAsWritten<std::string, SystemStoragePolicy>({"/games"});
    expectEachReadsBackAsWritten<bool, DevStoragePolicy>({false, true});
    expectEachReadsBackAsWritten<unsigned long long, DevStoragePolicy>({std::numeric_limits<ULong>::max()});
    // Covers the empty list, a list with an empty text in it, and elements that look like a number
    // or a boolean.
    expectEachReadsBackAsWritten<std::vector<std::string>, DevStoragePolicy>({{}, {"a"}, {"", "1", "true"}});
    // The log is not cleared between the calls above, so this one check covers every value written
    // in this test.
    EXPECT_FALSE(m_log.contains("its default is used"));
}

TEST_F(PreferenceFileTest, UnreadableContentIsReplacedByTheWrittenMember)
{
    // Three ways to be unusable: valid JSON that is not an object, an object that breaks off, and
    // text that is not JSON at all.
    for (const char* content : {"[]", "{\"a\": ", "not json"}) {
        writeText(userFile(), content);
        // Without this, the fallback line logged for an earlier content would satisfy the check
        // for a later one.
        m_log.clear();
        UserText text;
        std::string value = "kept";
        EXPECT_FALSE(text.read("skinId", value)) << content;
        // A failed read must leave the caller's variable alone, so callers can put their default
        // there beforehand.
        EXPECT_EQ(value, "kept");
        text.write("skinId", "dark");
        EXPECT_TRUE(m_log.contains("Falling back to default content of the file '" + userFile() +
                                   "', because we cannot handle what's in there."))
            << content;
        EXPECT_EQ(json::Object::parse(readText(userFile()))->keys(), std::vector<std::string>{"skinId"});
    }
}

// A settings file cut short is not reset without a trace: before anything replaces it, its bytes
// are kept as "<name>.corrupt" (an older copy makes way) and a Warning names that copy.
TEST_F(PreferenceFileTest, ADamagedFileIsKeptAsCorruptBeforeTheDefaultsReplaceIt)
{
    // One way of reaching a settings file. The field "written" names the single member that may be
    // in the file afterwards, which shows that nothing was salvaged from the damaged text.
    struct Writer {
        std::string name;
        std::string path;
        std::function<void()> write;
        std::string written;
    };
    const std::vector<Writer> writers = {
        {"a setting of the per-user file", userFile(), [] { UserText().write("skinId", "dark"); }, "skinId"},
        {"the first-run defaults", userFile(),
         [] {
             // Goes through the staged file directly instead of PreferenceFile, so keeping the
             // damaged copy is checked for this route as well.
             internals::StagedSettingsFile staged(userFile());
             staged.content().set("limitBandwidth", false);
             staged.commit();
         },
         "limitBandwidth"},
        {"a machine-wide setting", systemFile(), [] { SystemText().write("libraryPath", "/games"); }, "libraryPath"},
    };
    const std::string whole = R"({"skinId": "light", "language": "de-DE", "limitBandwidth": true})";
    // The text has 64 characters and is cut to 32, which ends just after the "language" key, its
    // colon and a space. The object is left with a key that has no value and no closing brace.
    const std::string cut = whole.substr(0, whole.size() / 2);
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        // The first two writers use the same file, so what one leaves behind must be gone before
        // the next starts.
        wipeRoots();
        writeText(writer.path, cut);
        // An older copy is already in place, so the check below also proves that it is replaced
        // and does not block the new one.
        writeText(writer.path + ".corrupt", "an older copy");
        m_log.clear();

        writer.write();

        EXPECT_EQ(readText(writer.path + ".corrupt"), cut);
        EXPECT_TRUE(m_log.contains("The settings file '" + writer.path +
                                   "' could not be read; its content is kept as '" + writer.path +
                                   ".corrupt' and the defaults are written."));
        EXPECT_EQ(json::Object::parse(readText(writer.path))->keys(), std::vector<std::string>{writer.written});
    }

    // A file that reads well is replaced without a copy.
    wipeRoots();
    // The roots were just wiped, so a ".corrupt" file found after this write could only come from
    // the write itself.
    writeText(userFile(), whole);
    UserText().write("skinId", "dark");
    EXPECT_FALSE(exists(userFile() + ".corrupt"));
}

TEST_F(PreferenceFileTest, AnEmptyFileReadsAsAnEmptyObject)
{
    // Zero bytes are not treated as damage: the setting is simply missing, and the write that
    // follows must not log the fallback line seen for broken content.
    writeText(userFile(), "");
    UserText text;
    std::string value;
    EXPECT_FALSE(text.read("skinId", value));
    text.write("skinId", "dark");
    EXPECT_FALSE(m_log.contains("Falling back to default content"));
    EXPECT_TRUE(text.read("skinId", value));
    EXPECT_EQ(value, "dark");
}

// A null member, and one of a kind the JSON layer does not convert (a text for a number).
template <typename T>
void expectUnreadableMember(const std::string& key, const T& replacement, service_library::LogCapture& log)
{
    PreferenceFile<T, LocalStoragePolicy> backend;
    // Preset to the replacement, so that the comparison after the failed read shows the variable
    // was not touched.
    T value = replacement;
    // The count below must cover just the has() and read() calls of this key. Both meet the same
    // bad value, yet one warning is expected, not two.
    log.clear();
    EXPECT_FALSE(backend.has(key)) << key;
    EXPECT_FALSE(backend.read(key, value)) << key;
    EXPECT_EQ(value, replacement);
    // Said once, naming the setting and its file, whichever call met the value first.
    EXPECT_EQ(log.count("The setting '" + key + "' in '" + backend.storage() + "' holds "), 1U) << key;
    // The write takes the place of the bad member, and from then on the same backend object must
    // read the key normally.
    backend.write(key, replacement);
    T stored{};
    EXPECT_TRUE(backend.read(key, stored));
    EXPECT_EQ(stored, replacement);
}

TEST_F(PreferenceFileTest, NullOrWrongKindMembersAreSetAsideWithAWarningAndAreReplacedByWrite)
{
    writeText(userFile(), R"({"limitBandwidth": null, "window.x": "left", "other": 1})");
    expectUnreadableMember<bool>("limitBandwidth", true, m_log);
    expectUnreadableMember<int>("window.x", 12, m_log);
    // Both replacements rewrite the whole object, so a member that neither of them names has to be
    // carried over.
    EXPECT_TRUE(json::Object::parse(readText(userFile()))->has("other"));
}

TEST_F(PreferenceFileTest, RemovalFailuresThrowAndChangeNothing)
{
    UserText text;
    try {
        text.remove("skinId");
        // Reached when remove() does not throw; without it a silent return would let the test
        // pass.
        ADD_FAILURE() << "no error for a missing file";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to read from the preference file '" + userFile() + "'.");
    }
    EXPECT_FALSE(exists(userFile()));

    text.write("skinId", "dark");
    // Compares the complete text, not the parsed members, so even a rewrite with the same values
    // in another layout would be noticed.
    const std::string before = readText(userFile());
    try {
        text.remove("startingPage");
        ADD_FAILURE() << "no error for a missing key";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(),
                  "The preference 'startingPage' does not exist in file '" + userFile() + "', unable to remove.");
    }
    EXPECT_EQ(readText(userFile()), before);
    text.remove("skinId");
    EXPECT_FALSE(text.has("skinId"));
}

TEST_F(PreferenceFileTest, SelfUpdateValuesAreNotRemoved)
{
    PreferenceImpl<SelfUpdateMountpointSetting, SelfUpdateStoragePolicy> mountpoint;
    mountpoint.write("client", {"master", "1.2.3.4"});
    // Unlike PreferenceFile, this storage does not throw on a removal. It logs the attempt and
    // keeps the value, so a caller cannot take a normal return as proof that the value is gone.
    mountpoint.remove("client");
    EXPECT_TRUE(m_log.contains("Attempted to remove a setting 'client' which does not support removing!"));
    SelfUpdateMountpointSetting value;
    EXPECT_TRUE(mountpoint.has("client"));
    EXPECT_TRUE(mountpoint.read("client", value));
    EXPECT_EQ(value, (SelfUpdateMountpointSetting{"master", "1.2.3.4"}));
}

TEST_F(PreferenceFileTest, EightThreadsWritingDifferentKeysOfOneFileLoseNothing)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 10;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        // Captures the index by value, since the loop goes on changing its own variable while the
        // threads run. Each thread has its own backend object, so the file is what they share.
        threads.emplace_back([thread] {
            PreferenceFile<int, LocalStoragePolicy> number;
            for (int round = 0; round < rounds; ++round) {
                // Each write has to load the object, change one key and store it all. If two
                // threads loaded the same state, the later store would drop the other's key; these
                // 80 writes give that many chances to overlap.
                number.write("key" + std::to_string(thread), round);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto object = json::Object::parse(readText(userFile()));
    // An assertion, not an expectation, because the loop below dereferences the parsed object.
    ASSERT_TRUE(object.hasValue());
    for (int thread = 0; thread < threadCount; ++thread) {
        // A thread writes 0 to 9 in order, so its key must end at 9. A lower number would mean
        // that an older state was stored over a newer one.
        EXPECT_EQ(object->get<int>("key" + std::to_string(thread), "test"), rounds - 1);
    }
}

TEST_F(PreferenceFileTest, AWriteKilledHalfWayLeavesTheOldOrTheNewFile)
{
    SystemText text;
    // One mebibyte, so that a write takes long enough for a kill to fall inside it. The child's
    // values are twice as long, which tells the two apart by size too.
    const std::string oldValue(1 << 20, 'o');
    text.write("big", oldValue);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        SystemText writer;
        for (int round = 0;; ++round) {
            const char tick = 1;
            // The tick goes out before the write starts, so the third tick means that two writes
            // are complete. A failed tick ends the child through _Exit, which skips the exit
            // handlers it inherited from the test program.
            if (::write(ready[1], &tick, 1) != 1) {
                std::_Exit(1);
            }
            // One letter repeated per round, starting again at 'a' after 26 rounds. A mixture of
            // two rounds would therefore show up as two different letters.
            writer.write("big", std::string(1 << 21, static_cast<char>('a' + round % 26)));
        }
    }
    ::close(ready[1]);
    // The parent has closed its own write end by now. If the child dies early, read() then returns
    // 0 and the assertion fails, instead of the test waiting forever.
    char ticks[3];
    std::size_t received = 0;
    while (received < sizeof(ticks)) {
        // A pipe may hand over fewer bytes than asked for, so the loop adds up what arrived until
        // it has all three ticks.
        const ssize_t count = ::read(ready[0], ticks + received, sizeof(ticks) - received);
        ASSERT_GT(count, 0);
        received += static_cast<std::size_t>(count);
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is gone before the file is read, and leaves no
    // zombie process behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);

    std::string value;
    ASSERT_TRUE(text.read("big", value));
    const bool old = value == oldValue;
    // The size is tested first, so value[0] is looked at only when the text is not empty. Then all
    // 2097152 characters must equal the first one.
    const bool written = value.size() == (1U << 21) && value.find_first_not_of(value[0]) == std::string::npos;
    EXPECT_TRUE(old || written) << value.size();
}

// Fifty settings writes killed wherever the kill finds them (often with their temporary, a 0600
// copy of the settings, written and not yet renamed), then one normal write: the folder holds no
// temporary of an earlier process, and the file the last value.
TEST_F(PreferenceFileTest, KilledWritesLeaveNoTemporaryOnceTheNextWriteRan)
{
    UserText text;
    text.write("skinId", "first");
    int killed = 0;
    for (int round = 0; round < 50; ++round) {
        // The comparison yields true or false, which adds 1 or 0 to the counter. The last argument
        // runs through 1, 2, 3 and starts again, so the rounds are not all alike.
        killed += test_support::killWriterDuringCall(
                      [round] {
                          UserText writer;
                          writer.write("skinId", "killed-" + std::to_string(round));
                      },
                      1 + round % 3) > 0;
    }
    // If some writers had not been killed, a folder without temporaries would prove less than the
    // test claims.
    EXPECT_EQ(killed, 50);

    // This write runs in the test process and is not disturbed; the check of the folder is
    // meaningful only after it.
    text.write("skinId", "last");
    const std::filesystem::path folder = std::filesystem::path(userFile()).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tolvan-")) << entry.path();
    }
    std::string value;
    ASSERT_TRUE(text.read("skinId", value));
    EXPECT_EQ(value, "last");
}

// The change lines of a setting and its cache.
class SettingTest : public testing_support::SettingsFilesTest {};

using UserTextSetting = Setting<std::string, AlwaysCachePolicy, LocalStoragePolicy, UserText>;

TEST_F(SettingTest, LogsFirstValuesAndChangesButNotEqualValues)
{
    UserTextSetting skin("skinId", std::string("tolvanDark"));
    EXPECT_EQ(skin.read(), "tolvanDark");
    // Three writes give two log lines. The first is a "Setting" line although a default was read
    // before, because nothing was stored yet; the second repeats the value and stays silent.
    skin.write("light");
    skin.write("light");
    skin.write("blue");
    EXPECT_EQ(m_log.count("Setting value of setting skinId to 'light'"), 1U);
    EXPECT_EQ(m_log.count("Changing value of setting skinId from 'light' to 'blue'"), 1U);
    EXPECT_EQ(m_log.count("skinId from 'light' to 'light'"), 0U);

    UserTextSetting secret("password", std::string());
    secret.write("hunter2-long-secret");
    secret.write("another-long-secret");
    EXPECT_FALSE(m_log.contains("hunter2-long-secret"));
    EXPECT_FALSE(m_log.contains("another-long-secret"));
    // The fragment stops at the opening quote: the change must be logged, but what stands there in
    // place of the password is left open.
    EXPECT_TRUE(m_log.contains("Changing value of setting password from '"));
}

TEST_F(SettingTest, AFilledCacheHidesHandEditsAnEmptyOneSeesThem)
{
    UserTextSetting skin("skinId", std::string("tolvanDark"));
    UserTextSetting page("startingPage", std::string("discover_view"));
    skin.write("light");
    // Answering the default must not fill the cache, even under AlwaysCachePolicy. Otherwise the
    // read after the hand edit would still give "discover_view" and not "store".
    EXPECT_EQ(page.read(), "discover_view");
    writeText(userFile(), R"({"skinId": "edited", "startingPage": "store"})");
    EXPECT_EQ(skin.read(), "light");
    EXPECT_EQ(page.read(), "store");
    writeText(userFile(), R"({"startingPage": "library"})");
    EXPECT_EQ(page.read(), "store");
    // Has to clear both places: a cache left filled would answer "store", and a member left in the
    // file would answer "library".
    page.removeStored();
    EXPECT_EQ(page.read(), "discover_view");

    Setting<SelfUpdateMountpointSetting, NeverCachePolicy, SelfUpdateStoragePolicy,
            PreferenceImpl<SelfUpdateMountpointSetting, SelfUpdateStoragePolicy>>
        mountpoint("client", SelfUpdateMountpointSetting{});
    mountpoint.write({"master", "1.0.0.0"});
    EXPECT_TRUE(m_log.contains("Setting value of setting client to 'master/1.0.0.0'"));
    // The one key "client" stands for two members of this file, clientChannel and clientVersion.
    // With NeverCachePolicy the edit is seen at once, although the setting itself wrote just
    // before.
    writeText(selfUpdateFilePath(), R"({"clientChannel": "preview", "clientVersion": "2.0.0.0"})");
    EXPECT_EQ(mountpoint.read(), (SelfUpdateMountpointSetting{"preview", "2.0.0.0"}));
}

TEST_F(SettingTest, DefaultsFollowTheInstallationSource)
{
    using UserBoolSetting = Setting<bool, AlwaysCachePolicy, LocalStoragePolicy, UserBool>;
    // A table of defaults without an entry for qovSource is refused by the constructor, since that
    // entry answers for sources the table does not list.
    EXPECT_THROW(UserBoolSetting("notifChatMessage_desktop", DefaultsBySource<bool>{{amazonLunaSource, false}}),
                 error_handling::TracedError);
    UserBoolSetting chat("notifChatMessage_desktop",
                         DefaultsBySource<bool>{{qovSource, true}, {amazonLunaSource, false}});
    EXPECT_TRUE(chat.read());
    chat.refreshDefault(amazonLunaSource);
    EXPECT_FALSE(chat.read());
    // "steam" is not in the table, so the answer goes back to the qovSource entry, true. The reads
    // in between must not have cached a default, or it would stay at false.
    chat.refreshDefault(InstallationSource("steam"));
    EXPECT_TRUE(chat.read());

    // Here the default is computed from the source instead of looked up, so any source gives its
    // own name, and "qov" is what it receives before the first refresh.
    UserTextSetting source("installationSource", fundamentals::NonNullCallable<DefaultProvider<std::string>>(
                                                     [](const InstallationSource& given) { return given.str(); }));
    EXPECT_EQ(source.read(), "qov");
    source.refreshDefault(InstallationSource("steam"));
    EXPECT_EQ(source.read(), "steam");
}

}  // namespace
}  // namespace tolvan::preferences
