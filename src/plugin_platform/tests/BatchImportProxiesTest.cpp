/*
 * Runs the import proxies against a simulated plug-in, with real JSON lines going through the
 * dispatcher. Handlers on the proxies' signals write what they receive as text into a list; the
 * test then plays answers and notifications, steps until the list has the expected length, and
 * compares content and order. Messages that cannot be parsed add nothing to that list, so they are
 * checked through the log. Request ids count up from "0" within a test, and a hand-written answer
 * must repeat the id of its request.
 */
#include "fundamentals/OptionalFormatter.h"
#include "plugin_platform/internals/AchievementsProxies.h"
#include "plugin_platform/internals/LibraryDataProxies.h"
#include "plugin_platform/tests/ProxyTest.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::GameLibrarySettings;
using external_platforms_fundamentals::ImportedGameTime;
using external_platforms_fundamentals::ImportedGameTimes;
using external_platforms_fundamentals::PluginErrorText;
using external_platforms_fundamentals::UnlockedAchievements;
using fundamentals::GameReleaseKey;
using fundamentals::OsCompatibility;
namespace ef = external_platforms_fundamentals;

class BatchImportProxiesTest : public test::ProxyTest {
protected:
    std::string texts(const PluginErrorText& type, const PluginErrorText& message)
    {
        // A text that was not sent prints as <NULL>, which keeps it distinct from one that was
        // sent empty.
        return fmt::format("{} {}", type, message);
    }
};

TEST_F(BatchImportProxiesTest, AchievementsOfOneGameAndInBatches)
{
    auto proxy = internals::PluginAchievementsProxy::create(*m_dispatcher, m_platform);
    std::vector<std::string> heard;
    // The proxy is also the context object, so the connection ends with it and the handler runs on
    // the proxy's thread. The handlers write to the local list by reference, so the list has to
    // live for as long as signals can arrive.
    QObject::connect(proxy.get(), &ef::AchievementsImporter::importSuccess, proxy.get(),
                     [&](const GameReleaseKey& game, const UnlockedAchievements& achievements) {
                         heard.push_back(fmt::format("success {} {}", game, achievements.size()));
                     });
    QObject::connect(proxy.get(), &ef::AchievementsImporter::importError, proxy.get(),
                     [&](const GameReleaseKey& game, const ef::PlatformAchievementsImportErrorReason& reason) {
                         heard.push_back(fmt::format("error {} {}", game, reason));
                     });
    // The unlock time is dereferenced unchecked, which holds because the notification sent below
    // carries one. Its value 0 is a real time, the epoch itself, and prints as 0.
    QObject::connect(proxy.get(), &ef::AchievementsImporter::achievementUnlocked, proxy.get(),
                     [&](const GameReleaseKey& game, const ef::UnlockedAchievement& achievement) {
                         heard.push_back(fmt::format("unlocked {} {} {}", game, achievement.identifier(),
                                                     achievement.unlockTime->time_since_epoch().count()));
                     });
    QObject::connect(proxy.get(), &ef::AchievementsImporter::startImportFailure, proxy.get(),
                     [&](const ef::PlatformAchievementsStartImportErrorReason& reason, const PluginErrorText& type,
                         const PluginErrorText& message) {
                         heard.push_back(fmt::format("start failed {} {}", reason, texts(type, message)));
                     });
    // Must stay silent in this test: the one batch start is answered with an error, and an extra
    // "started" would break the exact comparison at the end.
    QObject::connect(proxy.get(), &ef::AchievementsImporter::startImportSuccess, proxy.get(),
                     [&] { heard.push_back("started"); });
    QObject::connect(proxy.get(), &ef::AchievementsImporter::gameAchievementsImportFailure, proxy.get(),
                     [&](const GameReleaseKey& game, const ef::PlatformAchievementsImportErrorReason& reason,
                         const PluginErrorText& type, const PluginErrorText& message) {
                         heard.push_back(fmt::format("game failed {} {} {}", game, reason, texts(type, message)));
                     });

    // The dispatcher has to process its data before the peer reads, so that the request is there
    // to be received. The line is compared as text, so the order of the keys and the id being a
    // string count too.
    proxy->importUnlockedAchievements(GameReleaseKey(m_platform, "123"));
    m_dispatcher->processData();
    EXPECT_EQ(m_peer.receiveLine(),
              R"({"id":"0","jsonrpc":"2.0","method":"import_unlocked_achievements","params":{"game_id":"123"}})");
    // The line feed that ends the message stands in an ordinary literal, because a raw string
    // would keep the backslash and the n as two characters. An empty list is a success with 0
    // achievements, not an error.
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":{"unlocked_achievements":[]}})"
                "\n");
    // The one achievement has a time but neither name nor id. It is not skipped: the whole answer
    // becomes an error for steam_124 with reason 0, while the code -32000 in the next answer gives
    // reason 1.
    proxy->importUnlockedAchievements(GameReleaseKey(m_platform, "124"));
    answerNextRequest("result", R"({"unlocked_achievements":[{"unlock_time":5}]})");
    proxy->importUnlockedAchievements(GameReleaseKey(m_platform, "125"));
    answerNextRequest("error", R"({"code":-32000,"message":"late"})");
    // The same game twice shows that the batch request passes duplicates on as given. Its id is
    // "3" because the three single imports took "0" to "2".
    proxy->startAchievementsImport({GameReleaseKey(m_platform, "1"), GameReleaseKey(m_platform, "1")});
    m_dispatcher->processData();
    EXPECT_EQ(m_peer.receiveLine(),
              R"({"id":"3","jsonrpc":"2.0","method":"start_achievements_import","params":{"game_ids":["1","1"]}})");
    m_peer.send(R"({"jsonrpc":"2.0","id":"3","error":{"code":600,"message":"busy","internal_type":"t"}})"
                "\n");
    // With no id in the achievement, identifier() gives the name, so the entry reads N.
    notification("achievement_unlocked", R"({"game_id":"9","achievement":{"achievement_name":"N","unlock_time":0}})");
    // The code alone is enough: reason 5 is reported with both texts absent. The next notification
    // has a message but no code, cannot be parsed, and reaches the log instead of the handler.
    notification("game_achievements_import_failure", R"({"game_id":"7","error":{"code":5}})");
    notification("game_achievements_import_failure", R"({"game_id":"7","error":{"message":"no code"}})");
    notification("achievements_import_finished", "{}");
    // Six entries are two errors and one success from single imports, the failed start, the unlock
    // and one game failure. The finish has no handler here and is checked in the log.
    stepUntilDone([&] { return heard.size() == 6; });
    EXPECT_EQ(heard, (std::vector<std::string>{"success steam_123 0", "error steam_124 0", "error steam_125 1",
                                               "start failed 1 t busy", "unlocked steam_9 N 0",
                                               "game failed steam_7 5 <NULL> <NULL>"}));
    EXPECT_TRUE(m_log.contains("Imported 0 achievements for game steam_123"));
    EXPECT_TRUE(m_log.contains("Failed to parse game_achievements_import_failure notification, error: "));
    EXPECT_TRUE(m_log.contains("Achievements import finished"));
    // The code -32000 is UnknownError for a batch start, though it gave reason 1 for the single
    // game above.
    EXPECT_EQ(internals::startAchievementsImportReason(-32000),
              ef::PlatformAchievementsStartImportErrorReason::UnknownError);
}

TEST_F(BatchImportProxiesTest, GameTimesWholeAndGameByGame)
{
    auto proxy = std::make_shared<internals::PluginGameTimeProxy>(*m_dispatcher, m_platform);
    ImportedGameTimes imported;
    std::vector<std::string> heard;
    // Keeps the whole result instead of a line of text, so the first wait below looks at imported
    // and not at heard.
    QObject::connect(proxy.get(), &ef::GameTimeImporter::importSuccess, proxy.get(),
                     [&](const ImportedGameTimes& times) { imported = times; });
    QObject::connect(
        proxy.get(), &ef::GameTimeImporter::importError, proxy.get(),
        [&](const ef::PlatformGameTimeImportErrorReason& reason) { heard.push_back(fmt::format("error {}", reason)); });
    QObject::connect(proxy.get(), &ef::GameTimeImporter::gameTimeImportSuccess, proxy.get(),
                     [&](const GameReleaseKey& game, const ImportedGameTime& time) {
                         heard.push_back(fmt::format("game {} {} {}", game, time.timePlayed, time.lastPlayedTime));
                     });
    QObject::connect(proxy.get(), &ef::GameTimeImporter::startImportSuccess, proxy.get(),
                     [&] { heard.push_back("started"); });
    QObject::connect(proxy.get(), &ef::GameTimeImporter::importFinished, proxy.get(),
                     [&] { heard.push_back("finished"); });

    proxy->importGameTimes();
    // Game 1 comes twice, with 10 and then 20, and the expected result holds 10: the first entry
    // wins. Game 2 has no times and still appears, with a default ImportedGameTime.
    answerNextRequest("result", R"({"game_times":[{"game_id":"1","time_played":10},{"game_id":"1","time_played":20},)"
                                R"({"game_id":"2"}]})");
    stepUntilDone([&] { return !imported.empty(); });
    EXPECT_EQ(imported, (ImportedGameTimes{{GameReleaseKey(m_platform, "1"), ImportedGameTime{10, {}}},
                                           {GameReleaseKey(m_platform, "2"), ImportedGameTime{}}}));
    proxy->importGameTimes();
    answerNextRequest("error", R"({"code":-32000,"message":"late"})");
    // An empty list of games still sends a request, and an empty result object is enough to count
    // as started.
    proxy->startGameTimesImport({});
    answerNextRequest("result", "{}");
    notification("game_time_import_success", R"({"game_time":{"game_id":"3","time_played":1,"last_played_time":2}})");
    // A game id of nothing but spaces is refused and logged. The finish is sent after it, so by
    // the time the fourth entry is in, this one has been dealt with.
    notification("game_time_import_success", R"({"game_time":{"game_id":"  "}})");
    notification("game_times_import_finished", "{}");
    stepUntilDone([&] { return heard.size() == 4; });
    EXPECT_EQ(heard, (std::vector<std::string>{"error 1", "started", "game steam_3 1 2", "finished"}));
    EXPECT_TRUE(m_log.contains("Failed to parse game_time_import_success notification, error: "));
}

TEST_F(BatchImportProxiesTest, LibrarySettingsSizesAndOsCompatibility)
{
    // The three proxies share one dispatcher, so this also checks that a notification reaches the
    // proxy meant for it, whatever the others listen to.
    auto settings = std::make_shared<internals::PluginGameLibrarySettingsProxy>(*m_dispatcher, m_platform);
    auto sizes = std::make_shared<internals::PluginLocalSizeProxy>(*m_dispatcher, m_platform);
    auto systems = std::make_shared<internals::PluginOsCompatibilityProxy>(*m_dispatcher, m_platform);
    std::vector<std::string> heard;
    QObject::connect(settings.get(), &ef::GameLibrarySettingsImporter::gameLibrarySettingsImportSuccess, settings.get(),
                     [&](const GameReleaseKey& game, const GameLibrarySettings& value) {
                         heard.push_back(
                             fmt::format("settings {} {} {}", game, fmt::join(value.tags, ","), value.hidden));
                     });
    // The size is optional: a missing one prints as <NULL>, a known size of zero as 0.
    QObject::connect(sizes.get(), &ef::LocalSizeImporter::localSizeImportSuccess, sizes.get(),
                     [&](const GameReleaseKey& game, const fundamentals::Optional<std::uint64_t>& size) {
                         heard.push_back(fmt::format("size {} {}", game, size));
                     });
    QObject::connect(sizes.get(), &ef::LocalSizeImporter::localSizeImportFailure, sizes.get(),
                     [&](const GameReleaseKey& game, const ef::PlatformLocalSizeImportErrorReason& reason,
                         const PluginErrorText&, const PluginErrorText&) {
                         heard.push_back(
                             fmt::format("size failed {} {}", game, fundamentals::string_algorithms::toString(reason)));
                     });
    QObject::connect(
        sizes.get(), &ef::LocalSizeImporter::startLocalSizeImportFailure, sizes.get(),
        [&](const ef::PlatformStartLocalSizeImportErrorReason& reason, const PluginErrorText&, const PluginErrorText&) {
            heard.push_back(fmt::format("size start failed {}", fundamentals::string_algorithms::toString(reason)));
        });
    QObject::connect(systems.get(), &ef::OsCompatibilityImporter::osCompatibilityImportSuccess, systems.get(),
                     [&](const GameReleaseKey& game, const OsCompatibility& value) {
                         // The cast prints the bits as a plain number, so the expected text shows
                         // which of them were kept.
                         heard.push_back(fmt::format("os {} {}", game, static_cast<int>(value)));
                     });
    QObject::connect(systems.get(), &ef::OsCompatibilityImporter::osCompatibilityImportFailure, systems.get(),
                     [&](const GameReleaseKey& game, const ef::PlatformOsCompatibilityImportErrorReason& reason,
                         const PluginErrorText&,
                         const PluginErrorText&) { heard.push_back(fmt::format("os failed {} {}", game, reason)); });

    // The start fails, and the other two proxies start nothing, yet the notifications below are
    // still passed on: they do not depend on a successful start.
    sizes->startLocalSizeImport({GameReleaseKey(m_platform, "1")});
    answerNextRequest("error", R"({"code":200,"message":"m"})");
    // Missing tags and a missing hidden flag become an empty list and false, hence the two spaces
    // in the expected "settings steam_42  false".
    notification("game_library_settings_import_success", R"({"game_library_settings":{"game_id":"42"}})");
    // The tags b, a, b come out as a,b: sorted and without the duplicate.
    notification("game_library_settings_import_success",
                 R"({"game_library_settings":{"game_id":"43","tags":["b","a","b"],"hidden":true}})");
    // A null for tags is not treated like a missing key: the notification fails to parse, and no
    // settings are reported for game 44.
    notification("game_library_settings_import_success", R"({"game_library_settings":{"game_id":"44","tags":null}})");
    notification("local_size_import_success", R"({"game_id":"42"})");
    notification("local_size_import_success", R"({"game_id":"43","local_size":0})");
    notification("local_size_import_failure", R"({"game_id":"44","error":{"code":200}})");
    // 13 is 1101 in binary. The bit 1000 is unsupported, so it is logged and dropped, and 0101
    // remains, which is the expected 5.
    notification("os_compatibility_import_success", R"({"game_id":"42","os_compatibility":13})");
    // A missing value is reported as 0, whereas the -1 in the next notification is refused and
    // only logged.
    notification("os_compatibility_import_success", R"({"game_id":"43"})");
    notification("os_compatibility_import_success", R"({"game_id":"44","os_compatibility":-1})");
    notification("os_compatibility_import_failure", R"({"game_id":"45","error":{"code":200}})");
    notification("os_compatibility_import_finished", "{}");
    // Nine entries come from one failed start, two settings, three sizes and three OS results; the
    // null tags, the -1 and the finish add none.
    stepUntilDone([&] { return heard.size() == 9; });
    // Code 200 reads differently for a failed start and for a single game, as the two reason types
    // have their own texts; for OS compatibility it gives reason 0.
    EXPECT_EQ(heard, (std::vector<std::string>{"size start failed FailedParsingManifest", "settings steam_42  false",
                                               "settings steam_43 a,b true", "size steam_42 <NULL>", "size steam_43 0",
                                               "size failed steam_44 manifest parsing failure", "os steam_42 5",
                                               "os steam_43 0", "os failed steam_45 0"}));
    EXPECT_TRUE(m_log.contains("Unsupported OS compatibility bits: 1000. Ignoring anything above."));
    EXPECT_TRUE(m_log.contains("Failed to parse game_library_settings_import_success notification, error: "));
    EXPECT_TRUE(m_log.contains("Failed to parse os_compatibility_import_success notification, error: "));
    EXPECT_TRUE(m_log.contains("error parsing game OS compatibility"));
    // The same code can mean different things in different tables: -32000 is Timeout here but
    // UnknownError for the start of an achievements import.
    EXPECT_EQ(internals::startOsCompatibilityImportReason(-32000),
              ef::PlatformStartOsCompatibilityImportErrorReason::Timeout);
    // 600 means a running import only when starting one; for the settings of a single game,
    // checked next, it falls to UnknownError.
    EXPECT_EQ(internals::startGameLibrarySettingsImportReason(600),
              ef::PlatformStartGameLibrarySettingsImportErrorReason::ImportInProgress);
    EXPECT_EQ(internals::gameLibrarySettingsImportReason(600),
              ef::PlatformGameLibrarySettingsImportErrorReason::UnknownError);
}

}  // namespace
}  // namespace tolvan::plugin_platform
