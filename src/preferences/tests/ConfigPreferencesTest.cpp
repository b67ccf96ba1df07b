/*
 * Exercises the functions that read and write "config.json", "environment.json" and the licence
 * answers, by writing raw JSON text into the files and comparing answers, file content and log
 * lines. A table of readers drives the checks that apply to many keys alike: default without a
 * file, a fresh read after a change, and a wrong JSON kind. The other tests follow one feature
 * each, and their steps build on the file state left by the steps before. Some checks go through
 * runInChild and compare the text it returns.
 */
#include "preferences/ConfigPreferences.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/EulaPreferences.h"
#include "preferences/Preferences.h"
#include "preferences/ProductConfigurationOverride.h"
#include "preferences/tests/SettingsTestSupport.h"
#include "service_library/Logger.h"
#include "system_environment/SystemEnvironment.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace tolvan::preferences {
namespace {

namespace config = config_preferences;

// One reader with the text of its answer when "config.json" is missing.
struct ConfigReaderCase {
    // The key in the JSON file, which need not match the function: "removeCompatibilityFlags" is
    // read by shouldRemoveCompatibilityFlags, and "downloadRecieveTimeout" keeps its own spelling.
    const char* name;
    std::function<std::string()> read;
    // Also tells the tests the kind of the value: "true" or "false" marks a reader of a truth
    // value.
    std::string withoutFile;
};

// Gives the bare count of a duration without its unit, so a table entry says nothing of whether
// seconds or another unit is meant; a missing value becomes "empty".
template <typename T>
std::string shown(const fundamentals::Optional<T>& value)
{
    return value.hasValue() ? std::to_string(value->count()) : "empty";
}

const std::vector<ConfigReaderCase>& configReaders()
{
    // A row added here joins the default and fresh-read tests, and the wrong-kind test as well if
    // its default is a truth value. The lambdas ask the reader anew at each call; only the
    // expected defaults are worked out once, when the table is first used.
    static const std::vector<ConfigReaderCase> readers = {
        {"cefDebug", [] { return fmt::format("{}", config::cefDebug()); }, "false"},
        {"disableGpuRendering", [] { return fmt::format("{}", config::disableGpuRendering()); }, "false"},
        {"mainWindowFrameless", [] { return fmt::format("{}", config::mainWindowFrameless()); }, "true"},
        {"keepCommServiceAlive", [] { return fmt::format("{}", config::keepCommServiceAlive()); }, "true"},
        {"forceEnableOverlay", [] { return fmt::format("{}", config::forceEnableOverlay()); }, "false"},
        {"downloadLastNotPublishedDependencies",
         [] { return fmt::format("{}", config::downloadLastNotPublishedDependencies()); }, "false"},
        {"disableDiffPatchingDuringUpdate", [] { return fmt::format("{}", config::disableDiffPatchingDuringUpdate()); },
         "false"},
        {"allowSystemImpersonation", [] { return fmt::format("{}", config::allowSystemImpersonation()); }, "false"},
        {"useReadAllWhenUnlimited", [] { return fmt::format("{}", config::useReadAllWhenUnlimited()); }, "false"},
        {"insertOrUpdateUserExperimentsOnSignIn",
         [] { return fmt::format("{}", config::insertOrUpdateUserExperimentsOnSignIn()); }, "true"},
        {"enableDesktopNotificationsSeparateProcess",
         [] { return fmt::format("{}", config::enableDesktopNotificationsSeparateProcess()); }, "true"},
        {"removeCompatibilityFlags", [] { return fmt::format("{}", config::shouldRemoveCompatibilityFlags()); },
         "true"},
        {"selfUpdateCheckDelaySeconds", [] { return std::to_string(config::selfUpdateCheckDelay().count()); }, "300"},
        {"selfUpdateCheckIntervalSeconds", [] { return std::to_string(config::selfUpdateCheckInterval().count()); },
         "3600"},
        {"selfUpdateRunIntervalSeconds", [] { return std::to_string(config::selfUpdateRunInterval().count()); },
         "21600"},
        {"externalPlatformSyncDelay", [] { return std::to_string(config::externalPlatformSyncDelay().count()); },
         "3600"},
        {"periodicCloudSyncDelaySeconds", [] { return std::to_string(config::periodicCloudSyncDelay().count()); },
         "60"},
        {"periodicCloudSyncIntervalSeconds", [] { return std::to_string(config::periodicCloudSyncInterval().count()); },
         "3600"},
        {"eTagsDbPruningDelay", [] { return std::to_string(config::eTagsDbPruningDelay().count()); }, "900"},
        {"eTagsDbPruningInterval", [] { return std::to_string(config::eTagsDbPruningInterval().count()); }, "86400"},
        {"eTagsDbPruningAge", [] { return std::to_string(config::eTagsDbPruningAge().count()); }, "604800"},
        {"remoteConfigSyncDelay", [] { return std::to_string(config::remoteConfigSyncDelay().count()); }, "10"},
        {"shutdownStepTimeout", [] { return std::to_string(config::shutdownStepTimeout().count()); }, "30"},
        {"jobListLockTimeout", [] { return std::to_string(config::jobListLockTimeout().count()); }, "60"},
        {"throttledRequestPauseSeconds", [] { return std::to_string(config::throttledRequestPause().count()); }, "30"},
        {"clientServiceTimeout", [] { return std::to_string(config::clientServiceTimeout()); }, "30"},
        {"lastUsedInstallationPath", [] { return std::to_string(config::GetLastUsedInstallationPathIndex()); }, "-1"},
        {"httpManagerParallelizationFactorRegularPriority",
         [] { return std::to_string(config::httpManagerParallelizationFactorRegularPriority()); }, "10"},
        {"updateGameFromRepositoryFilesPerTask",
         [] { return std::to_string(config::updateGameFromRepositoryFilesPerTask()); }, "250"},
        {"updateGamePiecesCacheAfterReconnectThreshold",
         [] { return std::to_string(config::updateGamePiecesCacheAfterReconnectThreshold().count()); }, "1800"},
        {"httpManagerParallelizationFactorDownloadPriority",
         [] {
             // A plain number and not a duration, so it is taken with * where shown() would call
             // count().
             const auto value = config::httpManagerParallelizationFactorDownloadPriority();
             return value.hasValue() ? std::to_string(*value) : "empty";
         },
         "empty"},
        {"downloadWorkerThreadsLimit",
         [] {
             const auto value = config::downloadWorkerThreadsLimit();
             return value.hasValue() ? std::to_string(*value) : "empty";
         },
         "empty"},
        {"downloadRecieveTimeout", [] { return shown(config::downloadReceiveTimeout()); }, "empty"},
        {"updateGamePiecesCacheDelay", [] { return shown(config::updateGamePiecesCacheDelay()); }, "empty"},
        {"updateGamePiecesCacheInterval", [] { return shown(config::updateGamePiecesCacheInterval()); }, "empty"},
        {"periodicGameTimesSyncDelay", [] { return shown(config::updateGameTimesSyncDelay()); }, "empty"},
        {"periodicGameTimesSyncInterval", [] { return shown(config::updateGameTimesSyncInterval()); }, "empty"},
        {"externalPlatformSyncInterval", [] { return shown(config::externalPlatformSyncInterval()); }, "empty"},
        {"friendsRecentPlaySessionsCacheMaxAge", [] { return shown(config::friendsRecentPlaySessionsCacheMaxAge()); },
         "empty"},
        {"checkPluginUpdateDelay", [] { return shown(config::checkPluginUpdateDelay()); }, "empty"},
        {"checkPluginUpdateInterval", [] { return shown(config::checkPluginUpdateInterval()); }, "empty"},
        {"remoteConfigSyncInterval", [] { return shown(config::remoteConfigSyncInterval()); }, "empty"},
        {"recentClientLanguagesPruningDelay", [] { return shown(config::recentClientLanguagesPruningDelay()); },
         "empty"},
        {"recentClientLanguagesLatestMaxAge", [] { return shown(config::recentClientLanguagesLatestMaxAge()); },
         "empty"},
        {"recentClientLanguagesOtherMaxAge", [] { return shown(config::recentClientLanguagesOtherMaxAge()); }, "empty"},
        {"gamePiecesSinkLastAddTimeoutLow", [] { return shown(config::gamePiecesSinkLastAddTimeoutLow()); }, "empty"},
        {"gamePiecesSinkLastAddTimeoutNormal", [] { return shown(config::gamePiecesSinkLastAddTimeoutNormal()); },
         "empty"},
        {"gamePiecesSinkLastAddTimeoutHigh", [] { return shown(config::gamePiecesSinkLastAddTimeoutHigh()); }, "empty"},
        {"gamePiecesSinkTotalWaitTimeoutLow", [] { return shown(config::gamePiecesSinkTotalWaitTimeoutLow()); },
         "empty"},
        {"gamePiecesSinkTotalWaitTimeoutNormal", [] { return shown(config::gamePiecesSinkTotalWaitTimeoutNormal()); },
         "empty"},
        {"gamePiecesSinkTotalWaitTimeoutHigh", [] { return shown(config::gamePiecesSinkTotalWaitTimeoutHigh()); },
         "empty"},
        {"overlayExecutableFilePathName", [] { return config::overlayExecutableFilePathName(); },
         system_environment::tolvanOverlayExePath().string()},
        {"scriptInterpreterLocation", [] { return config::pathToScriptInterpreter(); }, ""},
    };
    return readers;
}

class ConfigPreferencesTest : public testing_support::SettingsFilesTest {};

TEST_F(ConfigPreferencesTest, EveryReaderGivesItsDefaultWithoutTheFileAndReadsItsKeyAfresh)
{
    for (const ConfigReaderCase& reader : configReaders()) {
        EXPECT_EQ(reader.read(), reader.withoutFile) << reader.name;
    }
    // A missing file is a normal state: none of the readers may log anything about it.
    EXPECT_TRUE(m_log.lines().empty());
    for (const ConfigReaderCase& reader : configReaders()) {
        // The kind is told from the default's text. The two text readers have to be named, because
        // a path or an empty default would otherwise pass for a number.
        const bool flag = reader.withoutFile == "true" || reader.withoutFile == "false";
        const bool text = std::string_view(reader.name) == "overlayExecutableFilePathName" ||
                          std::string_view(reader.name) == "scriptInterpreterLocation";
        // The stored value has to differ from the default, or a reader that ignored the file would
        // pass: a flag is flipped, a text becomes "/x" and a number becomes 7, which is no
        // reader's default.
        const std::string stored = flag ? (reader.withoutFile == "true" ? "false" : "true") : text ? "\"/x\"" : "7";
        // The doubled braces are literal braces to fmt, so the first row writes {"cefDebug":
        // true}. Each write replaces the whole file, leaving one key in it at a time.
        writeText(systemFile(), fmt::format(R"({{"{}": {}}})", reader.name, stored));
        // The same as the stored text except for strings, whose JSON quotes are gone once read.
        const std::string expected = flag ? (reader.withoutFile == "true" ? "false" : "true") : text ? "/x" : "7";
        // The first loop already called this reader, so an answer remembered from then would show
        // up here as the default.
        EXPECT_EQ(reader.read(), expected) << reader.name;
    }
}

TEST_F(ConfigPreferencesTest, AMalformedValueGivesTheWarningAndTheDefault)
{
    // Three ways to be malformed: a text for a number, a negative duration and a number too large
    // for its setting.
    writeText(systemFile(), R"({"selfUpdateCheckDelaySeconds": "soon", "updateGamePiecesCacheDelay": -4,
                               "httpManagerParallelizationFactorRegularPriority": 70000})");
    EXPECT_EQ(config::selfUpdateCheckDelay().count(), 300);
    // This reader has no built-in number, so falling back means an empty optional rather than a
    // value.
    EXPECT_FALSE(config::updateGamePiecesCacheDelay().hasValue());
    EXPECT_EQ(config::httpManagerParallelizationFactorRegularPriority(), 10);
    EXPECT_TRUE(m_log.contains("Could not read selfUpdateCheckDelaySeconds from: '" + systemFile() + "'."));
    EXPECT_TRUE(m_log.contains("Could not read updateGamePiecesCacheDelay from: '"));
}

// A truth value of the machine's file is only true or false: a text such as "no" (which the JSON
// library's loose conversion would read as true), a number or a container gives the default.
TEST_F(ConfigPreferencesTest, ATruthValueOfAnotherJsonKindGivesTheWarningAndTheDefault)
{
    // Readers with either default are needed to notice a loose conversion: 1 taken as true would
    // go unseen where the default is true, and 0 taken as false where it is false.
    for (const char* stored : {R"("no")", R"("yes")", R"("false")", R"("true")", "1", "0", "{}", "[]", "[true]"}) {
        for (const ConfigReaderCase& reader : configReaders()) {
            if (reader.withoutFile != "true" && reader.withoutFile != "false") {
                continue;
            }
            // Cleared for each pair, so that a warning from an earlier value of the same key
            // cannot satisfy the check below.
            m_log.clear();
            writeText(systemFile(), fmt::format(R"({{"{}": {}}})", reader.name, stored));
            EXPECT_EQ(reader.read(), reader.withoutFile) << reader.name << " holding " << stored;
            EXPECT_TRUE(m_log.contains(fmt::format("Could not read {} from: '{}'.", reader.name, systemFile())))
                << reader.name << " holding " << stored;
        }
    }
}

TEST_F(ConfigPreferencesTest, InstallationPathHistory)
{
    // Sets the path that the history must leave out further down, and puts another key into the
    // same file.
    Preferences::Instance().setLibraryPath("/Games/Library");
    config::SetLastInstallationPath("");
    // An empty path must leave no trace: either there is no file at all or it has no
    // "installationPaths" key.
    EXPECT_FALSE(exists(systemFile()) && readText(systemFile()).find("installationPaths") != std::string::npos);
    for (const char* path : {"/a", "/b", "/c"}) {
        config::SetLastInstallationPath(path);
    }
    // The history holds two paths, oldest first. After "/a" and "/b", adding "/c" pushes "/a" out.
    EXPECT_EQ(config::GetLastInstallationPaths(), (std::vector<std::string>{"/b", "/c"}));
    // The index points into the list just checked, so 1 is "/c", the path set last.
    EXPECT_EQ(config::GetLastUsedInstallationPathIndex(), 1);
    config::SetLastInstallationPath("/games/LIBRARY");
    // The library folder is recognised whatever its letter case. It is not added to the history,
    // and -1 says that the last used path is none of the entries.
    EXPECT_EQ(config::GetLastUsedInstallationPathIndex(), -1);
    EXPECT_EQ(config::GetLastInstallationPaths(), (std::vector<std::string>{"/b", "/c"}));
    config::SetLastInstallationPath("/b");
    // Choosing a path already in the history moves only the index; the order of the entries stays.
    EXPECT_EQ(config::GetLastUsedInstallationPathIndex(), 0);
    EXPECT_EQ(config::GetLastInstallationPaths(), (std::vector<std::string>{"/b", "/c"}));
    config::SetLastInstallationPath("/B");
    // "/B" is not taken for the stored "/b", unlike the library comparison above: it goes to the
    // end as an entry of its own spelling, "/b" is gone, and the index follows to 1.
    EXPECT_EQ(config::GetLastInstallationPaths(), (std::vector<std::string>{"/c", "/B"}));
    EXPECT_EQ(config::GetLastUsedInstallationPathIndex(), 1);
    // Writing the history must keep the other keys of the file, here the library path stored at
    // the start.
    EXPECT_EQ(json::Object::parse(readText(systemFile()))->get<std::string>("libraryPath", "test"), "/Games/Library");
}

TEST_F(ConfigPreferencesTest, RemovingDeprecatedKeysRewritesOnlyFilesThatHoldThem)
{
    writeText(systemFile(), "{\"kept\": 1}");
    config::removeDeprecatedConfigs();
    config::ClearLastAllProductDetailsUpdateTimeStamp();
    // Comparing the exact text shows that the file was not written again, since a rewrite would
    // come out indented.
    EXPECT_EQ(readText(systemFile()), "{\"kept\": 1}");
    EXPECT_TRUE(m_log.lines().empty());
    // "overlayExecutableArguments" is obsolete in this file only; the overlay test further down
    // still reads it from "environment.json".
    writeText(systemFile(), R"({"kept": 1, "lastErrorTimestamp": 5, "overlayExecutableArguments": [],
                               "lastAllProductDetailsUpdateTimeStamp": 3})");
    config::removeDeprecatedConfigs();
    config::ClearLastAllProductDetailsUpdateTimeStamp();
    // The two calls together remove all three old keys, and the unrelated one survives.
    EXPECT_EQ(json::Object::parse(readText(systemFile()))->keys(), std::vector<std::string>{"kept"});
}

TEST_F(ConfigPreferencesTest, BrowserSwitchesKeepTheBuiltInOnes)
{
    // Taken while no file exists, so this is the plain built-in set that the later answers are
    // measured against.
    const auto builtIn = config::cefClientAppArguments();
    EXPECT_EQ(builtIn.at("js-flags"), "--expose-gc");
    EXPECT_EQ(builtIn.count("disable-gpu"), 0U);
    EXPECT_EQ(config::cefNotificationAppArguments().count("single-process"), 1U);

    writeText(systemFile(), R"({"disableGpuRendering": true,
                               "cefClientAppArguments": {"js-flags": "--other", "lang": "de"}})");
    auto configured = config::cefClientAppArguments();
    // A configured switch replaces the built-in one of the same name, while switches the file does
    // not name stay.
    EXPECT_EQ(configured.at("js-flags"), "--other");
    EXPECT_EQ(configured.at("lang"), "de");
    EXPECT_EQ(configured.at("disable-gpu"), "");
    EXPECT_EQ(configured.at("disable-gpu-compositing"), "");
    // Three more than built in: "lang" from the file and the two GPU switches brought by
    // disableGpuRendering. "js-flags" replaces an entry and adds none.
    EXPECT_EQ(configured.size(), builtIn.size() + 3);

    writeText(systemFile(), R"({"cefClientAppArguments": ["x"]})");
    // An array in place of an object is refused as a whole. The rewritten file no longer holds
    // disableGpuRendering either, so the answer equals the built-in set exactly.
    EXPECT_EQ(config::cefClientAppArguments(), builtIn);
    EXPECT_TRUE(m_log.contains("cefClientAppArguments had to fallback to the default value."));
}

TEST_F(ConfigPreferencesTest, ProductConfigurationOverrides)
{
    const fundamentals::ProductId product("1207664663");
    EXPECT_TRUE(config::overrideProductConfiguration(product).configuration.isNull());
    // The first product has both parts, the second only an empty "installation" object.
    writeText(systemFile(), R"({"ProductConfiguration": {"1207664663": {"MacOS": {"a": 1}, "installation": {"b": 2}},
                                                         "2": {"installation": {}}}})");
    const auto found = config::overrideProductConfiguration(product);
    // Has to be an ASSERT, because the next line follows the pointer and would crash on null.
    ASSERT_FALSE(found.configuration.isNull());
    // The "MacOS" object arrives as the configuration and the "installation" object as the
    // installation part.
    EXPECT_TRUE(found.configuration->has("a"));
    ASSERT_TRUE(found.installation.hasValue());
    EXPECT_TRUE(found.installation->has("b"));
    // An entry with no "MacOS" object gives a null configuration even though the product itself is
    // listed.
    EXPECT_TRUE(config::overrideProductConfiguration(fundamentals::ProductId("2")).configuration.isNull());
    writeText(systemFile(), R"({"ProductConfiguration": 5})");
    // A number where the object of products belongs counts as no override and leaves a warning.
    EXPECT_TRUE(config::overrideProductConfiguration(product).configuration.isNull());
    EXPECT_TRUE(m_log.contains("Could not read 'ProductConfiguration' from '"));
}

TEST_F(ConfigPreferencesTest, OverlayArguments)
{
    std::vector<std::string> expected{"--advanced-features", "--startoverlay", "--startup-url="};
    // The verbose switch depends on the logger's level, so the expected list follows the level of
    // the test run instead of assuming one.
    if (service_library::Logger::IsDebugEnabled()) {
        expected.emplace_back("--verbose-logging");
    }
    // An empty address still yields the "--startup-url=" switch, with nothing after the equals
    // sign.
    EXPECT_EQ(config::overlayExecutableArguments(""), expected);
    writeText(environmentFile(), R"({"overlayExecutableArguments": ["--dev"]})");
    const std::string result = service_library::testing_support::runInChild(
        [] { return config::overlayExecutableArguments("http://x").back(); });
    // Only the last argument is returned, so this shows that the configured "--dev" ends the list,
    // not what comes before it.
    EXPECT_EQ(result, "--dev");
}

TEST_F(ConfigPreferencesTest, EulaAnswersOneEntryPerRelease)
{
    const fundamentals::GameReleaseKey first(fundamentals::SupportedPlatform("qov"), "1207664663");
    const fundamentals::GameReleaseKey second(fundamentals::SupportedPlatform("steam"), "42");
    EXPECT_FALSE(eula_preferences::isEulaAccepted(first));
    // Before the first answer there is no file, which means not accepted and is not worth a log
    // line.
    EXPECT_TRUE(m_log.lines().empty());
    eula_preferences::cacheEulaResponse(first, true);
    eula_preferences::cacheEulaResponse(second, true);
    // A second answer for the first release, given after the other release was stored, so that
    // replacing an entry can be told from appending one.
    eula_preferences::cacheEulaResponse(first, false);
    EXPECT_FALSE(eula_preferences::isEulaAccepted(first));
    EXPECT_TRUE(eula_preferences::isEulaAccepted(second));
    const std::string path = fundamentals::constants::rootPath + "/eulas.json";
    const auto entries = json::Object::parse(readText(path))->get<std::vector<json::Object>>("eulas", "test");
    // Three answers for two releases leave two entries. The size is asserted because the lines
    // below index into the list.
    ASSERT_EQ(entries.size(), 2U);
    // The changed answer stays at the first place, so the entry was updated where it stood.
    EXPECT_EQ(entries[0].get<std::string>("grk", "test"), first.str());
    EXPECT_FALSE(entries[0].get<bool>("response", "test"));
    writeText(path, "{broken");
    eula_preferences::cacheEulaResponse(second, false);
    // A file that does not parse is left untouched by a new answer, and the release then counts as
    // not accepted.
    EXPECT_EQ(readText(path), "{broken");
    EXPECT_FALSE(eula_preferences::isEulaAccepted(second));
    // Despite its name this removes "eulas.json", as the last check shows. The second call finds
    // nothing to delete and must pass quietly.
    eula_preferences::deleteEnvironmentJson();
    eula_preferences::deleteEnvironmentJson();
    EXPECT_FALSE(exists(path));
}

// Only the JSON true the client writes is an accepted licence: an answer of another kind ("no",
// which the JSON library's loose conversion reads as true, a number, a container) asks again.
TEST_F(ConfigPreferencesTest, AnEulaAnswerOfAnotherJsonKindIsNoAcceptance)
{
    const fundamentals::GameReleaseKey key(fundamentals::SupportedPlatform("qov"), "1207664663");
    const std::string path = fundamentals::constants::rootPath + "/eulas.json";
    for (const char* stored : {R"("no")", R"("yes")", R"("true")", "1", "1.5", "{}", "[true]"}) {
        // With the doubled braces resolved, this is a well-formed file with one entry whose
        // "response" alone varies.
        writeText(path, fmt::format(R"({{"eulas": [{{"grk": "{}", "response": {}}}]}})", key.str(), stored));
        EXPECT_FALSE(eula_preferences::isEulaAccepted(key)) << stored;
    }
    // The counter-check: the same document with a real true is accepted, so the refusals above
    // come from the value and not from the file's shape.
    writeText(path, fmt::format(R"({{"eulas": [{{"grk": "{}", "response": true}}]}})", key.str()));
    EXPECT_TRUE(eula_preferences::isEulaAccepted(key));
}

TEST_F(ConfigPreferencesTest, TheClientInstanceIdIsCreatedOnceAndStaysLowerCase)
{
    config::setClientInstanceId("x");
    EXPECT_TRUE(m_log.contains("Could not deserialize file '" + systemFile() + "'."));
    // Setting the id without a file logs the failed read and must not create the file.
    EXPECT_FALSE(exists(systemFile()));

    // From here on an empty object is present, which gives the id a file to be stored in.
    writeText(systemFile(), "{}");
    // Sized before the threads start, so that each thread writes its own element and the vector
    // never reallocates under them.
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        // The index is captured by value, since the loop changes it while the threads run; ids is
        // shared by reference.
        threads.emplace_back([&ids, index] { ids[index] = initializeClientInstanceId(); });
    }
    for (auto& thread : threads) {
        // All threads must be finished before ids is read, both for the results and to avoid a
        // data race.
        thread.join();
    }
    // Eight simultaneous first calls must agree on one id, so the set collapses to a single
    // element.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1U);
    // Eight, four, four, four and twelve hexadecimal digits; the pattern has no capitals, so an
    // upper-case id fails.
    EXPECT_TRUE(std::regex_match(ids[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << ids[0];
    EXPECT_EQ(initializeClientInstanceId(), ids[0]);
    // The id handed out is also the one stored, so the plain reader finds the same text.
    EXPECT_EQ(*config::clientInstanceId(), ids[0]);
}

TEST_F(ConfigPreferencesTest, UpdateChannelRules)
{
    const std::string result = service_library::testing_support::runInChild([] {
        // Nothing has been configured yet, so this is the default channel; the second reading
        // follows the change of the beta setting within the same run.
        std::string text = environment_preferences::currentUpdateChannel();
        Preferences::Instance().setPublicBetasEnabled(true);
        text += " " + environment_preferences::currentUpdateChannel();
        return text;
    });
    EXPECT_EQ(result, "master preview");
    const std::string forced = service_library::testing_support::runInChild([] {
        // Written before the first question for the channel, so that the answer can take the file
        // into account.
        writeText(fundamentals::constants::environmentFilePath, R"({"updateChannel": "beta"})");
        Preferences::Instance().setPublicBetasEnabled(true);
        return environment_preferences::currentUpdateChannel();
    });
    // The channel named in the file wins over the beta setting, which would give "preview" by
    // itself.
    EXPECT_EQ(forced, "beta");
}

}  // namespace
}  // namespace tolvan::preferences
