#include "plugin_platform/PluginManager.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "http/tests/HttpTestSupport.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "plugin_platform/internals/PluginUpdateCheckListeners.h"
#include "plugin_platform/internals/PluginUpdateInstaller.h"
#include "plugin_platform/internals/RemotePluginHttpClient.h"
#include "plugin_platform/tests/InstalledTestPlugin.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestZip.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "security/RsaKeys.h"
#include "security/Signing.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BuiltPaths.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/UnusedRequestSender.h"

#include <QCoreApplication>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using external_platforms_fundamentals::PluginSupportType;
using internals::PluginManifest;
using service_library::Logger;
using test_support::loggedAt;
using test_support::ScriptedResponse;

PluginId steamId(const std::string& guid)
{
    return PluginId(fundamentals::SupportedPlatform("steam"), guid);
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected content fails instead of throwing.
std::string updatesTestFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The keys of the tests: the publisher's, and one of nobody the client trusts.
struct UpdatesTestKeys {
    std::pair<security::RsaPrivateKey, security::RsaPublicKey> publisher = security::makeRsaKey(2048);
    std::pair<security::RsaPrivateKey, security::RsaPublicKey> stranger = security::makeRsaKey(2048);
};

const UpdatesTestKeys& updatesTestKeys()
{
    // Made on first use and shared by the whole process, since each of the two pairs takes
    // noticeable time to generate.
    static const UpdatesTestKeys keys;
    return keys;
}

// A release archive of a scripted test plug-in: its manifest, its script and a program file.
std::string pluginArchive(const std::string& guid, const std::string& version, const std::vector<std::string>& script)
{
    // Each script line gets its own line feed, the last one too; an empty script gives an empty
    // file, which is enough for tests that never start the plug-in.
    std::string lines;
    for (const auto& line : script) {
        lines += line + "\n";
    }
    return test::makeTestZip({
        {"bin/", "", 0755},
        {"bin/tool", "#!/bin/sh\n", 0755},
        {"manifest.json",
         R"({"platform":"steam","guid":")" + guid + R"(","version":")" + version + R"(","script":"script.jsonl"})",
         0644},
        {"script.jsonl", lines, 0600},
    });
}

std::string signatureOf(const std::string& archive, const security::RsaPrivateKey& key)
{
    return security::sign(archive, key).encoded();
}

class PluginUpdatesTest : public test_support::MainDatabaseTest {
protected:
    PluginUpdatesTest()
    {
        http::testing_support::trustStandIn();
        m_database->release();
        // The sender and the reporter below are process-wide, so whatever is set on them here has
        // to be taken back in the destructor.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_recorder);
        // Each case starts on a fresh cool-down table: a report type sent by an earlier case counts.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&m_coolDownClock);
        std::filesystem::create_directories(
            std::filesystem::path(fundamentals::constants::globalConfigurationFilePath).parent_path());
        // Written before the manager is made; the timer test, which needs other settings, rewrites
        // it and makes a new manager. The path is a global constant, so the destructor removes the
        // file to keep it from later tests.
        std::ofstream(fundamentals::constants::globalConfigurationFilePath)
            << R"({"availablePluginsListUrl":")" << m_standIn.url("/config.json") << R"(","pluginsWebHost":"web.test",)"
            << R"("pluginsApiHost":")" << m_standIn.host() << R"(","checkPluginUpdateDelay":0})";
        std::filesystem::create_directories(logs());
        std::ofstream(m_root.string() + "/runner.jsonl") << "\n";
        // The manager is built on this storage, so the storage is made first and destroyed last.
        m_storage = std::make_unique<PersistentKeyValueStorageManager>();
        m_manager = makeManager();
    }

    ~PluginUpdatesTest() override
    {
        // The manager goes first: it was given the storage and the address of m_clock, and its
        // signal handlers write into members of this fixture.
        m_manager.reset();
        m_storage.reset();
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        // The reporter outlives the fixture and holds a pointer to m_coolDownClock, which is about
        // to be destroyed.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath);
    }

    std::string root() const { return m_root.string() + "/plugins"; }
    std::string logs() const { return m_root.string() + "/logs"; }
    std::string downloaded(const std::string& name) const { return root() + "/downloaded/" + name; }

    std::unique_ptr<PluginManager> makeManager(std::vector<std::string> searchFolders = {})
    {
        // The manager gets the address of m_clock, so its timers move only when a test advances
        // that clock.
        auto manager = std::make_unique<PluginManager>(
            fundamentals::PauseSignal::nonPauseable_, root(), std::move(searchFolders), TOLVAN_TEST_PLUGIN_EXECUTABLE,
            m_root.string() + "/runner.jsonl", [] { return 7ULL; }, *m_storage, "", logs(), &m_clock);
        // The signals are connected before the manager is handed out, so none is missed. There is
        // no context object, so each lambda runs directly in the thread that emits the signal.
        QObject::connect(manager.get(), &PluginManagerInterface::pluginsToUpdate,
                         [this](const std::set<PluginInfo>& plugins) { m_toUpdate.push_back(plugins); });
        QObject::connect(manager.get(), &PluginManagerInterface::getAvailablePluginsFinished,
                         [this](const std::set<AvailablePlugin>& plugins) { m_available.push_back(plugins); });
        QObject::connect(manager.get(), &PluginManagerInterface::platformDownloaded,
                         [this](const PluginInfo& info) { m_events.push_back("downloaded " + info.id.id()); });
        QObject::connect(manager.get(), &PluginManagerInterface::platformStarted,
                         [this](auto, const PluginInfo& info) { m_events.push_back("started " + info.id.id()); });
        QObject::connect(manager.get(), &PluginManagerInterface::platformStartFailed,
                         [this](const PluginInfo& info) { m_events.push_back("failed " + info.id.id()); });
        return manager;
    }

    // An installed plug-in whose release location is on the stand-in.
    void installWithRelease(const std::string& guid, const std::string& version, const std::string& releasePath)
    {
        // The helper lays out the folder and its script; the manifest is then overwritten, because
        // the one it writes lacks the update_url that the check needs here.
        const std::string folder = test::installScriptedPlugin(root() + "/installed", "steam", guid, {}, version);
        std::ofstream(folder + "/manifest.json")
            << R"({"platform":"steam","guid":")" << guid << R"(","version":")" << version
            << R"(","script":"script.jsonl","update_url":")" << m_standIn.url(releasePath) << R"("})";
    }

    // A release with a Windows archive, the signature and the archive for this client.
    void serveRelease(const std::string& path, const std::string& tag, const std::string& archive,
                      const std::string& signature)
    {
        // The first part of the path names the release: in /g1/releases/latest the second slash is
        // at index 3, so substr(1, 2) gives g1 and the archive is served at /dl/g1/x-macos.zip.
        const std::string name = path.substr(1, path.find('/', 1) - 1);
        // The answer is built when a request comes, after this function has returned, so tag and
        // name are captured by value. The order of the assets is a trap: the Windows archive comes
        // first, and the signature, whose name begins with the archive's name, comes before the
        // archive.
        m_standIn.on(path, [this, tag, name](const auto&) {
            return ScriptedResponse::json(200, R"({"tag_name":")" + tag +
                                                   R"(","assets":[{"name":"x-windows.zip","browser_download_url":")" +
                                                   m_standIn.url("/dl/" + name + "/x-windows.zip") +
                                                   R"("},{"name":"x-macos.zip.sig","browser_download_url":")" +
                                                   m_standIn.url("/dl/" + name + "/x-macos.zip.sig") +
                                                   R"("},{"name":"x-macos.zip","browser_download_url":")" +
                                                   m_standIn.url("/dl/" + name + "/x-macos.zip") + R"("}]})");
        });
        m_standIn.on("/dl/" + name + "/x-macos.zip",
                     [archive](const auto&) { return ScriptedResponse::text(200, archive); });
        m_standIn.on("/dl/" + name + "/x-macos.zip.sig",
                     [signature](const auto&) { return ScriptedResponse::text(200, signature); });
    }

    void trust(const std::string& guid)
    {
        // The key holds for this one guid and is set on the verifier of the present m_manager, so
        // call this after any replacement of the manager.
        m_manager->archiveVerifier().setCommunityKey(steamId(guid), updatesTestKeys().publisher.second.pem());
    }

    bool stepUntil(const std::function<bool()>& done)
    {
        // Each turn runs the manager's own step and then delivers pending Qt events, as results
        // may need either before done() can become true.
        return test::stepUntil(
            [this] {
                m_manager->processData();
                QCoreApplication::processEvents();
            },
            done);
    }

    // A check's reason is logged and reported on the HTTP thread before that thread ends the
    // plug-in's check: the check is over once a new one may start (which this starts).
    bool aNewCheckStarts()
    {
        return stepUntil([&] {
            try {
                m_manager->checkInstalledPluginsUpdatesAndDownload();
                return true;
            } catch (const error_handling::TracedError&) {
                return false;
            }
        });
    }

    test_support::TemporaryDirectory m_root;
    test_support::HttpsStandIn m_standIn;
    test_support::ManualSteadyClock m_clock;
    service_library::LogCapture m_log{Logger::PriorityDebug, {"PluginInstall"}};
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_recorder =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::TestClientEnvironment m_reportEnvironment;
    std::unique_ptr<PersistentKeyValueStorageManager> m_storage;
    // One entry for each signal: the size of the vector counts signals, and the size of an entry
    // counts the plug-ins in it.
    std::vector<std::set<PluginInfo>> m_toUpdate;
    std::vector<std::set<AvailablePlugin>> m_available;
    // Start events in the order they came, as a word and the guid, for example downloaded g and
    // then started g.
    std::vector<std::string> m_events;
    std::unique_ptr<PluginManager> m_manager;
    test_support::ManualSteadyClock m_coolDownClock;
};

// Traces the counter that decides when a check is over. Three plug-ins are announced; adding a and
// reporting one as checked leaves one open, so nothing is handed out yet. Adding c brings the
// count to zero, and the next extraction returns both a and c.
TEST(CheckVersionStateTest, AFinishedCheckHandsItsDownloadsOverOnce)
{
    PluginManager::CheckVersionState state;
    // A check of no plug-ins is finished at once and must not block the next one.
    state.startPluginCheck(0);
    EXPECT_FALSE(state.isCheckInProgress());
    EXPECT_TRUE(state.extractPluginsIfFinished().empty());
    state.startPluginCheck(3);
    EXPECT_TRUE(state.isCheckInProgress());
    // Adding a plug-in to update also counts as its answer; calling pluginChecked() for it as well
    // would end the check too early.
    state.addPluginToUpdate(PluginInfo(steamId("a"), "a"));
    state.pluginChecked();
    EXPECT_TRUE(state.extractPluginsIfFinished().empty());
    state.addPluginToUpdate(PluginInfo(steamId("c"), "c"));
    const auto found = state.extractPluginsIfFinished();
    EXPECT_EQ(found.size(), 2U);
    // The first extraction emptied the set, so a manager that asks in every step announces the
    // downloads only once.
    EXPECT_TRUE(state.extractPluginsIfFinished().empty());
    EXPECT_FALSE(state.isCheckInProgress());
}

struct DownloadedBefore {
    const char* name;
    const char* versionFile;  // null: none
    // Whether the check is expected to fetch the archive, given that version file.
    bool downloads;
};

class PluginUpdateDownloadTest : public PluginUpdatesTest, public ::testing::WithParamInterface<DownloadedBefore> {};

TEST_P(PluginUpdateDownloadTest, ANewerReleaseIsDownloadedOnceAndKeptWithItsVersionAndSignature)
{
    const std::string archive = pluginArchive("g1", "1.3.0.0", {});
    const std::string signature = signatureOf(archive, updatesTestKeys().publisher.first);
    installWithRelease("g1", "1.2.0.0", "/g1/releases/latest");
    serveRelease("/g1/releases/latest", "v1.3.0.0", archive, signature);
    trust("g1");
    if (GetParam().versionFile != nullptr) {
        std::ofstream(downloaded("steam_g1.version")) << GetParam().versionFile;
    }
    m_manager->checkInstalledPluginsUpdatesAndDownload();
    if (!GetParam().downloads) {
        // No signal comes in this case, so the log line is the only sign that the check got this
        // far. One more step then shows that nothing is announced.
        ASSERT_TRUE(stepUntil([&] {
            return m_log.contains("Update version '1.3.0.0' already downloaded for plugin 'pluginID/steam_g1'.");
        }));
        m_manager->processData();
        EXPECT_TRUE(m_toUpdate.empty());
        EXPECT_EQ(m_standIn.hits("/dl/g1/x-macos.zip"), 0U);
        return;
    }
    ASSERT_TRUE(stepUntil([&] { return !m_toUpdate.empty(); }));
    ASSERT_EQ(m_toUpdate.front().size(), 1U);
    EXPECT_EQ(m_toUpdate.front().begin()->id, steamId("g1"));
    // The archive and the signature are kept byte for byte, since the signature is over exactly
    // these bytes and is needed again when the archive is installed.
    EXPECT_EQ(updatesTestFile(downloaded("steam_g1.zip")), archive);
    EXPECT_EQ(updatesTestFile(downloaded("steam_g1.zip.sig")), signature);
    // The version is stored as parsed, without the v of the tag v1.3.0.0.
    EXPECT_EQ(updatesTestFile(downloaded("steam_g1.version")), "1.3.0.0");
    EXPECT_EQ(m_standIn.hits("/dl/g1/x-windows.zip"), 0U);
    const auto requests = m_standIn.requestsTo("/dl/g1/x-macos.zip");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests.front().header("Accept"), "application/octet-stream");
    // A version file that cannot be parsed is logged and then treated like a missing one, so the
    // download goes ahead.
    if (GetParam().versionFile != nullptr && std::string(GetParam().versionFile) == "garbage") {
        EXPECT_TRUE(
            loggedAt(m_log, Logger::PriorityWarning, "Failed to retrieve version for plugin 'pluginID/steam_g1'"));
    }
    // The same release again: nothing new to fetch.
    m_manager->checkInstalledPluginsUpdatesAndDownload();
    ASSERT_TRUE(stepUntil(
        [&] { return m_log.contains("Update version '1.3.0.0' already downloaded for plugin 'pluginID/steam_g1'."); }));
    // The count is for the whole test, so 1 means that the second check did not fetch the archive.
    EXPECT_EQ(m_standIn.hits("/dl/g1/x-macos.zip"), 1U);
}

INSTANTIATE_TEST_SUITE_P(VersionFiles, PluginUpdateDownloadTest,
                         ::testing::Values(DownloadedBefore{"Same", "1.3.0.0", false},
                                           DownloadedBefore{"Older", "1.2.5.0\n", true},
                                           DownloadedBefore{"Missing", nullptr, true},
                                           DownloadedBefore{"Garbage", "garbage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginUpdatesTest, AnUnsignedUpdateIsNeverKeptAndReportedAsAFailedDownload)
{
    const std::string archive = pluginArchive("g1", "1.3.0.0", {});
    installWithRelease("g1", "1.2.0.0", "/g1/releases/latest");
    // The signature fits the archive but was made with a key the client does not trust, so the
    // download itself succeeds and only the verification fails.
    serveRelease("/g1/releases/latest", "v1.3.0.0", archive, signatureOf(archive, updatesTestKeys().stranger.first));
    trust("g1");
    m_manager->checkInstalledPluginsUpdatesAndDownload();
    // The reports follow the warning on the HTTP client's thread.
    ASSERT_TRUE(stepUntil([&] { return m_recorder->typedReports().size() == 1; }));
    m_manager->processData();
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Failed to download plugin update content, plugin pluginID/steam_g1; reason 2"));
    EXPECT_FALSE(std::filesystem::exists(downloaded("steam_g1.zip")));
    // A version file left behind would make the next check believe that the refused archive had
    // been downloaded.
    EXPECT_FALSE(std::filesystem::exists(downloaded("steam_g1.version")));
    EXPECT_TRUE(m_toUpdate.empty());
    // The failure goes out by two routes, the older report by type and the typed one with
    // properties, and each is to be sent once.
    ASSERT_EQ(m_recorder->reports().size(), 1U);
    EXPECT_EQ(m_recorder->reports().front().type(), "Plug-In-Download-Failure");
    ASSERT_EQ(m_recorder->typedReports().size(), 1U);
    const auto report = m_recorder->typedReports().front();
    EXPECT_EQ(report.subtype(), "plug-in_download_failure");
    EXPECT_EQ(report.properties().at("platform"), "steam");
    EXPECT_EQ(report.properties().at("plugin_id"), "pluginID/steam_g1");
    EXPECT_EQ(report.properties().at("plugin_version"), "1.2.0.0");
    // Ended: a new check is accepted.
    EXPECT_TRUE(aNewCheckStarts());
}

// Three plug-ins share one check: g1 has an update, g2 fails and g3 is current. The announcement
// has to wait for all three answers and then carry g1 alone, so a failure must count as an answer
// without hiding the others.
TEST_F(PluginUpdatesTest, OneFailedReleaseLetsTheOtherUpdateThroughOnceTheLastAnswerCame)
{
    const std::string archive = pluginArchive("g1", "1.3.0.0", {});
    installWithRelease("g1", "1.2.0.0", "/g1/releases/latest");
    installWithRelease("g2", "1.2.0.0", "/g2/releases/latest");
    installWithRelease("g3", "1.2.0.0", "/g3/releases/latest");
    // An update of g1, nothing newer for g3, and no release of g2 at all.
    serveRelease("/g1/releases/latest", "v1.3.0.0", archive, signatureOf(archive, updatesTestKeys().publisher.first));
    serveRelease("/g3/releases/latest", "release-1.2", archive, "");
    trust("g1");
    m_manager->checkInstalledPluginsUpdatesAndDownload();
    // A second check is refused with an exception while the first one runs, as two checks would
    // share one counter.
    EXPECT_EQ(test_support::errorMessageOf([&] { m_manager->checkInstalledPluginsUpdatesAndDownload(); }),
              "checkInstalledPluginsUpdatesAndDownload in progress");
    ASSERT_TRUE(stepUntil([&] { return !m_toUpdate.empty(); }));
    ASSERT_EQ(m_toUpdate.size(), 1U);
    ASSERT_EQ(m_toUpdate.front().size(), 1U);
    EXPECT_EQ(m_toUpdate.front().begin()->id, steamId("g1"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Failed to fetch remote version for plugin 'pluginID/steam_g2'; reason 0."));
    EXPECT_EQ(m_standIn.hits("/dl/g3/x-macos.zip"), 0U);
    // A further step must not announce the same update again.
    m_manager->processData();
    EXPECT_EQ(m_toUpdate.size(), 1U);
}

TEST_F(PluginUpdatesTest, AManifestWhoseGuidNamesNoFolderIsRefusedAndTheCheckFinishesForTheOthers)
{
    const std::string archive = pluginArchive("g1", "1.3.0.0", {});
    installWithRelease("g1", "1.2.0.0", "/g1/releases/latest");
    serveRelease("/g1/releases/latest", "v1.3.0.0", archive, signatureOf(archive, updatesTestKeys().publisher.first));
    trust("g1");
    // Beside it, manifests whose guid or platform names no folder, each with a newer release.
    std::vector<std::string> refused;
    // The first two pairs have a bad guid, the third a bad platform. Joined as platform_guid under
    // downloaded/, the third would lead to ../escape_g2.zip, one level up, which is why that name
    // is looked for at the end.
    for (const auto& [platform, guid] :
         std::vector<std::pair<std::string, std::string>>{{"steam", "a/b"}, {"steam", ".."}, {"../escape", "g2"}}) {
        // The folders have ordinary names, steam_bad0 to steam_bad2, so the scan does reach the
        // manifests and the refusal rests on the ids inside them.
        const std::string folder =
            test::installScriptedPlugin(root() + "/installed", "steam", "bad" + std::to_string(refused.size()), {});
        std::ofstream(folder + "/manifest.json") << R"({"platform":")" << platform << R"(","guid":")" << guid
                                                 << R"(","version":"1.0","script":"script.jsonl","update_url":")"
                                                 << m_standIn.url("/bad/releases/latest") << R"("})";
        refused.push_back(folder + "/manifest.json");
    }
    // 9.0 is well above the 1.0 of the refused manifests, so if one of them entered the check, a
    // request for this release would be seen.
    serveRelease("/bad/releases/latest", "v9.0", archive, signatureOf(archive, updatesTestKeys().publisher.first));
    m_manager->checkInstalledPluginsUpdatesAndDownload();
    ASSERT_TRUE(stepUntil([&] { return !m_toUpdate.empty(); }));
    ASSERT_EQ(m_toUpdate.front().size(), 1U);
    EXPECT_EQ(m_toUpdate.front().begin()->id, steamId("g1"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin id pluginID/steam_a/b given in plugin manifest " + refused[0] +
                             " cannot name a plugin folder"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin id pluginID/steam_.. given in plugin manifest " + refused[1] +
                             " cannot name a plugin folder"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin id pluginID/../escape_g2 given in plugin manifest " + refused[2] +
                             " cannot name a plugin folder"));
    EXPECT_EQ(m_standIn.hits("/bad/releases/latest"), 0U);
    // Finished: the next check runs, and finds the update already downloaded.
    m_log.clear();
    // This would throw if the refused manifests had been counted in the first check, because no
    // answer for them could ever bring its counter to zero.
    EXPECT_NO_THROW(m_manager->checkInstalledPluginsUpdatesAndDownload());
    ASSERT_TRUE(stepUntil(
        [&] { return m_log.contains("Update version '1.3.0.0' already downloaded for plugin 'pluginID/steam_g1'."); }));
    EXPECT_TRUE(aNewCheckStarts());
    // Nothing of the refused ids reached the disk outside their folders.
    EXPECT_FALSE(std::filesystem::exists(root() + "/escape_g2.zip"));
    EXPECT_FALSE(std::filesystem::exists(m_root.string() + "/escape_g2.zip"));
}

// Calls the version listener directly with an id that throws in the path helper. The listener has
// to catch the error, log it and still count the plug-in as checked; otherwise the check would
// stay in progress and block later ones.
TEST_F(PluginUpdatesTest, AVersionAnswerThatFailsToBeHandledStillEndsThatPluginsCheckOnce)
{
    // An id no scan lets through, handed to the listener directly: its downloaded version has no
    // file name, so the comparison throws half way.
    test_support::UnusedRequestSender sender;
    internals::RemotePluginHttpClient client(
        sender, internals::RemotePluginLocations{"https://list.test/config.json", "web.test", "api.test"},
        m_manager->archiveVerifier());
    PluginManager::CheckVersionState state;
    // Two plug-ins are pending, so the test can tell an answer counted once from one counted twice
    // or not at all.
    state.startPluginCheck(2);
    const PluginManifest broken(PluginInfo(steamId("a/b"), "x", fundamentals::nullOpt,
                                           std::string("https://api.test/repos/o/p/releases/latest"), false),
                                PluginManifest::PluginType::Script, root(), root() + "/script.jsonl",
                                fundamentals::Version(1, 0, 0, 0), false);
    PluginManager::GetRemotePluginVersionListener(client, m_manager->pathHelper(), state, m_manager->archiveVerifier(),
                                                  broken)
        .onSuccess(fundamentals::Version(2, 0, 0, 0));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Failed to check the update of plugin pluginID/steam_a/b: Plugin id pluginID/steam_a/b "
                         "cannot name a plugin folder"));
    // One of the two is ended, once: the other's answer ends the check.
    EXPECT_TRUE(state.isCheckInProgress());
    // A plain failure counts as the second answer and brings the counter to zero.
    PluginManager::GetRemotePluginVersionListener(client, m_manager->pathHelper(), state, m_manager->archiveVerifier(),
                                                  broken)
        .onFailure(PluginManager::GetRemotePluginVersionListener::FailureReason::RequestFailed);
    EXPECT_FALSE(state.isCheckInProgress());
    // The error came before any download was requested.
    EXPECT_EQ(sender.requests(), 0);
}

// The first check is due 45 seconds after the manager was made: nothing happens at 44, and one
// more second starts it. The next is due 3600 seconds later, again tested one second before and at
// the mark.
TEST_F(PluginUpdatesTest, TheTimerChecksAfterItsDelayThenHourlyAndSkipsWhileACheckRuns)
{
    // checkPluginUpdateDelay is left out here, so the built-in delay applies instead of the
    // fixture's 0.
    std::ofstream(fundamentals::constants::globalConfigurationFilePath)
        << R"({"availablePluginsListUrl":")" << m_standIn.url("/config.json") << R"(","pluginsWebHost":"web.test",)"
        << R"("pluginsApiHost":")" << m_standIn.host() << R"("})";
    // The new manager takes up the rewritten settings and counts its delay from the present
    // reading of m_clock.
    m_manager = makeManager();
    installWithRelease("g1", "1.2.0.0", "/g1/releases/latest");
    // The release never answers: the check stays in progress.
    m_standIn.on("/g1/releases/latest", [](const auto&) {
        ScriptedResponse response = ScriptedResponse::json(200, "{}");
        response.fault = test_support::TransportFault::Stall;
        return response;
    });
    m_clock.advance(std::chrono::seconds(44));
    m_manager->processData();
    EXPECT_FALSE(m_log.contains("Starting to check available plugins versions"));
    m_clock.advance(std::chrono::seconds(1));
    m_manager->processData();
    EXPECT_EQ(m_log.count("Starting to check available plugins versions"), 1U);
    ASSERT_TRUE(stepUntil([&] { return m_standIn.hits("/g1/releases/latest") == 1; }));
    m_clock.advance(std::chrono::seconds(3599));
    m_manager->processData();
    EXPECT_EQ(m_log.count("Starting to check available plugins versions"), 1U);
    m_clock.advance(std::chrono::seconds(1));
    m_manager->processData();
    // The start line is logged before the manager notices the running check, so the count rises to
    // 2 although the second check is skipped.
    EXPECT_EQ(m_log.count("Starting to check available plugins versions"), 2U);
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Checking available plugins versions in progress, skipping"));
    // Lets the held answer go before the fixture is taken down.
    m_standIn.releaseStalls();
}

struct BadRelease {
    const char* name;
    std::string body;
    std::string logged;
};

class PluginBadReleaseTest : public PluginUpdatesTest, public ::testing::WithParamInterface<BadRelease> {};

// Each release body fails at another point between the tag and the download. In all of them the
// plug-in's check must end, so that a new one may start, with nothing announced and no archive
// kept.
TEST_P(PluginBadReleaseTest, ABadReleaseEndsTheCheckOfThatPluginWithItsReason)
{
    installWithRelease("g1", "1.2.0.0", "/g1/releases/latest");
    trust("g1");
    const std::string body = GetParam().body;
    m_standIn.on("/g1/releases/latest", [body](const auto&) { return ScriptedResponse::json(200, body); });
    m_standIn.on("/plain.zip", [](const auto&) { return ScriptedResponse::text(200, "PK"); });
    m_manager->checkInstalledPluginsUpdatesAndDownload();
    ASSERT_TRUE(stepUntil([&] { return m_log.contains(GetParam().logged); })) << GetParam().logged;
    // The reason is logged before the check has ended, so waiting for the log line alone would be
    // too early for the assertions below.
    ASSERT_TRUE(aNewCheckStarts());
    m_manager->processData();
    EXPECT_TRUE(m_toUpdate.empty());
    EXPECT_EQ(m_standIn.hits("/plain.zip"), 0U);
    EXPECT_FALSE(std::filesystem::exists(downloaded("steam_g1.zip")));
}

// The reason numbers tell the cases apart: 0 for an asset address without TLS, 3 for a list that
// has no archive for this client, and 2 for an empty list, the number that a wrongly signed
// archive gives too. The tag beta holds no number at all, so that case already fails at the
// version and never gets to the assets.
INSTANTIATE_TEST_SUITE_P(
    Releases, PluginBadReleaseTest,
    ::testing::Values(
        BadRelease{"TagWithoutVersion", R"({"tag_name":"beta","assets":[]})",
                   "Bad response format, error: Failed to parse plugin version tag beta"},
        BadRelease{"OnlyWindows",
                   R"({"tag_name":"v2.0","assets":[{"name":"x-windows.zip","browser_download_url":"https://x/y"}]})",
                   "Failed to download plugin update content, plugin pluginID/steam_g1; reason 3"},
        BadRelease{
            "PlainHttpAsset",
            R"({"tag_name":"v2.0","assets":[{"name":"x-macos.zip","browser_download_url":"http://127.0.0.1/plain.zip"},)"
            R"({"name":"x-macos.zip.sig","browser_download_url":"http://127.0.0.1/plain.zip.sig"}]})",
            "Failed to download plugin update content, plugin pluginID/steam_g1; reason 0"},
        BadRelease{"NoAssets", R"({"tag_name":"v2.0","assets":[]})",
                   "Failed to download plugin update content, plugin pluginID/steam_g1; reason 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginUpdatesTest, AReleaseAnswered404FailsAsARequest)
{
    installWithRelease("g1", "1.2.0.0", "/g1/releases/latest");
    m_manager->checkInstalledPluginsUpdatesAndDownload();
    ASSERT_TRUE(stepUntil([&] { return m_log.contains("Failed to fetch remote version"); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Bad response for plugin version, error code: 404"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Failed to fetch remote version for plugin 'pluginID/steam_g1'; reason 0."));
}

// Shows how the release address is found: an explicit update address is used as it is, on any
// host. Without one, the home page must be on the web host, and its owner and repository path is
// carried over to the API host.
TEST(PluginUpdateUrlTest, AHomePageOnTheWebHostGivesTheApiHostsLatestRelease)
{
    const internals::RemotePluginLocations locations{"https://list.test/config.json", "web.test", "api.test"};
    auto info = [](fundamentals::Optional<std::string> url, fundamentals::Optional<std::string> updateUrl) {
        return PluginInfo(steamId("g"), "g", std::move(url), std::move(updateUrl), false);
    };
    // The slash at the end makes no difference: /o/p/ and /o/p both become
    // /repos/o/p/releases/latest.
    EXPECT_EQ(
        internals::getPluginUpdateUrl(info(std::string("https://web.test/o/p/"), fundamentals::nullOpt), locations),
        "https://api.test/repos/o/p/releases/latest");
    EXPECT_EQ(
        internals::getPluginUpdateUrl(info(std::string("https://web.test/o/p"), fundamentals::nullOpt), locations),
        "https://api.test/repos/o/p/releases/latest");
    EXPECT_EQ(internals::getPluginUpdateUrl(
                  info(std::string("https://web.test/o/p"), std::string("https://else.test/r")), locations),
              "https://else.test/r");
    EXPECT_EQ(test_support::errorMessageOf([&] {
                  internals::getPluginUpdateUrl(info(std::string("https://other.test/o/p"), fundamentals::nullOpt),
                                                locations);
              }),
              "Not supported url format");
    // With neither address there is nothing to ask, and the error differs from that of an address
    // in the wrong form.
    EXPECT_EQ(test_support::errorMessageOf([&] {
                  internals::getPluginUpdateUrl(info(fundamentals::nullOpt, fundamentals::nullOpt), locations);
              }),
              "Not updatable plugin");
}

TEST(PluginPathHelperTest, AnIdThatIsNotOnePlainNameNamesNoFolder)
{
    const PluginPathHelper helper("/r");
    EXPECT_EQ(helper.installedPluginFolder(PluginInfo(steamId("G"), "G")), "/r/installed/steam_G");
    EXPECT_EQ(helper.installedPluginManifestFile(PluginInfo(steamId("G"), "G")), "/r/installed/steam_G/manifest.json");
    EXPECT_EQ(helper.downloadedPluginManifestFile(PluginInfo(steamId("G"), "G")),
              "/r/downloaded/steam_G/manifest.json");
    EXPECT_EQ(helper.downloadedPluginArchiveFilename(PluginInfo(steamId("G"), "G")), "/r/downloaded/steam_G.zip");
    // The guid is checked by itself, before it is joined to the platform: two dots are refused
    // although the folder would be called steam_.. in the end. The last value needs its length of
    // 3, because a plain literal would end at the zero byte.
    for (const std::string& guid : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)}) {
        EXPECT_THROW(helper.downloadedPluginFolder(PluginInfo(steamId(guid), "x")), error_handling::TracedError)
            << guid;
    }
}

// Follows six catalogue entries, numbered from 0, through parsing, storing and merging. Entries 0,
// 1 and 3 are dropped for a slash in the guid, a missing popular flag and an address that is a
// number. The other three are stored, but e is left out of the merged list because its platform is
// official.
TEST_F(PluginUpdatesTest, TheCatalogueIsStoredAndMergedAtTheEndOfTheManagersStep)
{
    m_standIn.on("/config.json", [](const auto&) {
        return ScriptedResponse::json(
            200,
            R"({"plugins":[{"platform":"steam","guid":"a/b","popular":true},{"platform":"steam","guid":"np"},)"
            R"({"platform":"steam","guid":"s","popular":false},{"platform":"steam","guid":"n","url":7,"popular":true},)"
            R"({"platform":"steam","guid":"p","name":"Popular","popular":true},)"
            R"({"platform":"epic","guid":"e","popular":true}]})");
    });
    test::installScriptedPlugin(root() + "/installed", "steam", "p", {}, "2.1");
    // A local plug-in on an official platform that is not itself trusted must not be listed
    // either.
    test::installScriptedPlugin(root() + "/installed", "epic", "untrusted", {});
    bool inListener = false;
    QObject::connect(m_manager.get(), &PluginManagerInterface::getAvailablePluginsFinished,
                     [&inListener](const auto&) { EXPECT_FALSE(inListener); });
    m_manager->getAvailablePlugins();
    ASSERT_TRUE(stepUntil([&] { return !m_available.empty(); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Available plugin list parsing failed for entry 0"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Available plugin list parsing failed for entry 1"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Failed to parse plugin remote config entry, "));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Available plugin list parsing failed for entry 3"));
    EXPECT_TRUE(m_log.contains("Remotely available plugin 'pluginID/epic_e' will not be added to availablePlugins, as "
                               "the platform 'epic' is marked official."));
    EXPECT_TRUE(m_log.contains("Local plugin 'pluginID/epic_untrusted' with path '" + root() +
                               "/installed/epic_untrusted' will not be added to available plugins, as platform "
                               "'epic' is marked official, and plugin is not trusted."));
    std::map<std::string, AvailablePlugin> byGuid;
    for (const auto& plugin : m_available.front()) {
        byGuid.emplace(plugin.info.id.id(), plugin);
    }
    ASSERT_EQ(byGuid.count("s"), 1U);
    // The popular flag decides the support type: false makes a plug-in searchable, true makes it
    // recommended.
    EXPECT_EQ(byGuid.at("s").supportType, PluginSupportType::CommunitySearchable);
    EXPECT_FALSE(byGuid.at("s").info.installed);
    ASSERT_EQ(byGuid.count("p"), 1U);
    EXPECT_EQ(byGuid.at("p").supportType, PluginSupportType::CommunityRecommended);
    // One entry joins both sources: the support type comes from the catalogue, the installed flag
    // and the version from the local manifest, where 2.1 is read as 2.1.0.0.
    EXPECT_TRUE(byGuid.at("p").info.installed);
    EXPECT_EQ(byGuid.at("p").installedVersion,
              fundamentals::Optional<fundamentals::Version>(fundamentals::Version(2, 1, 0, 0)));
    EXPECT_EQ(byGuid.count("untrusted"), 0U);
    EXPECT_EQ(byGuid.count("e"), 0U);
    // The official plug-ins are listed although the catalogue does not mention them.
    for (const auto& official : external_platforms_fundamentals::officialPlugins()) {
        ASSERT_EQ(byGuid.count(official.id.id()), 1U);
        EXPECT_EQ(byGuid.at(official.id.id()).supportType, PluginSupportType::Official);
    }
    reopenDatabase();
    // Every entry read is stored, also the one the merge leaves out for its official platform.
    EXPECT_EQ(external_platforms_fundamentals::allAvailablePlugins(session()).size(), 3U);
}

// A failed fetch must not empty the list: the rows stored by an earlier run take the place of the
// catalogue and are merged with the local and the official plug-ins.
TEST_F(PluginUpdatesTest, WithoutTheCatalogueTheRowsOfAnEarlierRunAreMerged)
{
    AvailablePlugin(PluginInfo(steamId("c1"), "c1"), PluginSupportType::CommunityRecommended, fundamentals::nullOpt)
        .store(session());
    AvailablePlugin(PluginInfo(steamId("c2"), "c2"), PluginSupportType::CommunitySearchable, fundamentals::nullOpt)
        .store(session());
    m_database->release();
    test::installScriptedPlugin(root() + "/installed", "steam", "local", {});
    m_standIn.on("/config.json", [](const auto&) { return ScriptedResponse::text(500, "down"); });
    m_manager->getAvailablePlugins();
    ASSERT_TRUE(stepUntil([&] { return !m_available.empty(); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Failed to fetch remote plugin infos - will use only local ones; reason 0"));
    std::set<std::string> guids;
    for (const auto& plugin : m_available.front()) {
        guids.insert(plugin.info.id.id());
    }
    // Each count is 0 or 1, as guids is a set, so a sum of 3 means that all three are there.
    EXPECT_EQ(guids.count("c1") + guids.count("c2") + guids.count("local"), 3U);
    EXPECT_EQ(guids.size(), 3U + external_platforms_fundamentals::officialPlugins().size());
}

// The order of the folders decides, not the version: g is found as 1.0 in the installed folder
// first, so the bundled 9.0 is passed over with a warning.
TEST_F(PluginUpdatesTest, TheFirstFolderWinsAGuidAndOnlyManifestsOneLevelDownCount)
{
    const std::string bundled = m_root.string() + "/bundled";
    test::installScriptedPlugin(root() + "/installed", "steam", "g", {}, "1.0");
    test::installScriptedPlugin(bundled, "steam", "g", {}, "9.0");
    test::installScriptedPlugin(bundled, "steam", "other", {}, "1.0");
    // A manifest lying directly in the search folder, where only those of its subfolders are to be
    // read.
    std::filesystem::copy_file(root() + "/installed/steam_g/manifest.json", bundled + "/manifest.json");
    // The search folders are given when a manager is made, so another one is needed for this
    // folder.
    m_manager = makeManager({bundled});
    const auto local = m_manager->getLocalPlugins();
    ASSERT_EQ(local.size(), 2U);
    EXPECT_EQ(local.begin()->directory, root() + "/installed/steam_g");
    EXPECT_TRUE(local.begin()->info.installed);
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning, "Plugin with guid 'g' was already found."));
    EXPECT_TRUE(m_log.contains("Will search for plugins in folder " + bundled));
    EXPECT_EQ(*m_manager->findInstalledPluginVersion(steamId("g")), fundamentals::Version(1, 0, 0, 0));
}

TEST_F(PluginUpdatesTest, TheScanTakesRegularManifestsOfVisibleFoldersAndLinksToThem)
{
    const std::string installed = root() + "/installed";
    test::installScriptedPlugin(installed, "steam", "plain", {}, "1.0");
    // A plug-in folder elsewhere, linked in; a manifest that is a link to a file.
    test::installScriptedPlugin(m_root.string() + "/elsewhere", "steam", "linked", {}, "1.0");
    std::filesystem::create_directory_symlink(m_root.string() + "/elsewhere/steam_linked", installed + "/steam_linked");
    const std::string viaLink = test::installScriptedPlugin(installed, "steam", "vialink", {}, "1.0");
    // The manifest becomes a link to a regular file beside it, which still has to count as a
    // manifest.
    std::filesystem::rename(viaLink + "/manifest.json", viaLink + "/real.json");
    std::filesystem::create_symlink(viaLink + "/real.json", viaLink + "/manifest.json");
    // Nothing a plug-in: a hidden folder, a folder without a manifest, a manifest that is a
    // folder or a pipe (never waited for), one whose program is missing.
    test::installScriptedPlugin(installed + "/.hidden", "steam", "hidden", {}, "1.0");
    // Moved up one level, so that the plug-in lies at the right depth and only the dot in front of
    // its name keeps it out.
    std::filesystem::rename(installed + "/.hidden/steam_hidden", installed + "/.steam_hidden");
    std::filesystem::create_directories(installed + "/empty");
    std::filesystem::create_directories(installed + "/folder/manifest.json");
    std::filesystem::create_directories(installed + "/pipe");
    // Opening a pipe for reading waits until somebody writes to it, so a scan that opened this
    // manifest would hang the test.
    ASSERT_EQ(::mkfifo((installed + "/pipe/manifest.json").c_str(), 0600), 0);
    const std::string missing = test::installScriptedPlugin(installed, "steam", "missing", {}, "1.0");
    std::filesystem::remove(missing + "/script.jsonl");

    // Drops what was logged so far, so the assertions below are about this scan alone.
    m_log.clear();
    std::set<std::string> guids;
    for (const auto& manifest : m_manager->getLocalPlugins()) {
        guids.insert(manifest.info.id.id());
        EXPECT_EQ(manifest.path, manifest.directory + "/script.jsonl");
    }
    EXPECT_EQ(guids, (std::set<std::string>{"plain", "linked", "vialink"}));
    // The folder is reported by the link inside the plug-in root, not by the place it points to.
    EXPECT_EQ(m_manager->findInstalledPlugin(steamId("linked"))->directory, installed + "/steam_linked");
    // The folder and the pipe named manifest.json are passed over by their file type, before
    // anything is read from them.
    EXPECT_FALSE(m_log.contains("Failed to read content of plugin manifest file"));
    EXPECT_TRUE(m_log.contains(fmt::format(
        "File {}/script.jsonl given in plugin manifest {}/manifest.json does not exist", missing, missing)));
}

// Starts a plug-in that is not on disk. The manager accepts the start, fetches and verifies the
// release, installs it and runs it, and the caller sees this as the two events downloaded and
// started.
TEST_F(PluginUpdatesTest, AMissingPluginIsDownloadedInstalledAndStartedInOneStep)
{
    // The answers the plug-in gives to the two requests of a start; without them it would run but
    // never be reported as started.
    const std::vector<std::string> script = {
        R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[],"token":"$TOKEN"}})",
        R"({"on":"initialize_cache","result":{}})"};
    const std::string archive = pluginArchive("g", "1.0.0", script);
    serveRelease("/g/releases/latest", "v1.0.0", archive, signatureOf(archive, updatesTestKeys().publisher.first));
    trust("g");
    // No manifest is installed that could name the release, so the update address has to come with
    // the plug-in info.
    const PluginInfo info(steamId("g"), "g", fundamentals::nullOpt, m_standIn.url("/g/releases/latest"), false);
    ASSERT_TRUE(m_manager->startPlugin(info));
    EXPECT_EQ(m_manager->findRunningPluginById(info.id)->state, RunningPluginState::Downloading);
    // Waits for the event after the download, whichever it is, so that a failed start ends the
    // wait too and shows in the comparison.
    ASSERT_TRUE(stepUntil([&] { return !m_events.empty() && m_events.back() != "downloaded g"; }));
    EXPECT_EQ(m_events, (std::vector<std::string>{"downloaded g", "started g"}));
    EXPECT_TRUE(std::filesystem::exists(root() + "/installed/steam_g/manifest.json"));
    EXPECT_FALSE(std::filesystem::exists(downloaded("steam_g.zip")));
    EXPECT_TRUE(m_manager->findRunningPluginById(info.id)->info.installed == false ||
                m_manager->findRunningPluginById(info.id)->info.id == info.id);
}

// Leaves a signed archive in the downloaded folder, as a check would, and starts the plug-in. The
// archive has to be installed over 0.9 first, so the version that runs is 1.0.0.
TEST_F(PluginUpdatesTest, AWaitingArchiveIsInstalledBeforeTheStart)
{
    const std::vector<std::string> script = {
        R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[],"token":"$TOKEN"}})",
        R"({"on":"initialize_cache","result":{}})"};
    installWithRelease("g", "0.9", "/g/releases/latest");
    const std::string archive = pluginArchive("g", "1.0.0", script);
    std::ofstream(downloaded("steam_g.zip")) << archive;
    std::ofstream(downloaded("steam_g.zip.sig")) << signatureOf(archive, updatesTestKeys().publisher.first);
    trust("g");
    ASSERT_TRUE(m_manager->startPlugin(PluginInfo(steamId("g"), "g")));
    // Downloading is skipped, yet the downloaded event is still sent before the plug-in starts.
    EXPECT_EQ(m_manager->findRunningPluginById(steamId("g"))->state, RunningPluginState::Installing);
    EXPECT_TRUE(m_log.contains("Plugin pluginID/steam_g requires update/installation"));
    ASSERT_TRUE(stepUntil([&] { return m_events.size() == 2; }));
    EXPECT_EQ(m_events, (std::vector<std::string>{"downloaded g", "started g"}));
    EXPECT_EQ(*m_manager->findInstalledPluginVersion(steamId("g")), fundamentals::Version(1, 0, 0, 0));
}

// Damages an installed program so that it cannot be executed, and expects the manager to fetch the
// same version again and start it. After a second damage the same manager must give up, so that a
// program that keeps failing does not cause endless downloads.
TEST_F(PluginUpdatesTest, ADamagedInstalledProgramIsFetchedAgainOnceFromItsSignedRelease)
{
    // The test plug-in as a program of its own, installed from its release, which the stand-in serves.
    const std::vector<std::string> script = {
        R"({"on":"get_capabilities","result":{"platform_name":"steam","features":[],"token":"$TOKEN"}})",
        R"({"on":"initialize_cache","result":{}})", R"({"on":"shutdown","result":{},"close":true})"};
    std::string lines;
    for (const auto& line : script) {
        lines += line + "\n";
    }
    // Names an executable instead of a script, so the manager runs the file from the plug-in's
    // folder itself and notices the damage.
    const std::string manifest = R"({"platform":"steam","guid":"g","version":"1.0.0","executable":"plugin",)"
                                 R"("update_url":")" +
                                 m_standIn.url("/g/releases/latest") + R"("})";
    const std::string program = updatesTestFile(TOLVAN_TEST_PLUGIN_EXECUTABLE);
    const std::string archive = test::makeTestZip(
        {{"manifest.json", manifest, 0644}, {"plugin", program, 0755}, {"script.jsonl", lines, 0644}});
    serveRelease("/g/releases/latest", "v1.0.0", archive, signatureOf(archive, updatesTestKeys().publisher.first));
    trust("g");
    const std::string folder = test::installNativePlugin(root() + "/installed", "steam", "g", script);
    // The installed manifest is the one in the archive, so its update_url is known to the manager
    // and both versions are 1.0.0.
    std::ofstream(folder + "/manifest.json") << manifest;
    // The first 100 bytes stay and the file keeps its mode, so it still looks like a program and
    // only the attempt to execute it fails.
    const auto damage = [&] { std::filesystem::resize_file(folder + "/plugin", 100); };
    damage();
    const PluginInfo info(steamId("g"), "g");

    // Still true: the failed execution turns into a download, and the start goes on after it.
    ASSERT_TRUE(m_manager->startPlugin(info));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError,
                         "Failed to execute child process '" + folder + "/plugin': Exec format error"));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Program " + folder +
                             "/plugin of plugin pluginID/steam_g cannot be executed; fetching the plugin again from "
                             "its release"));
    EXPECT_EQ(m_manager->findRunningPluginById(info.id)->state, RunningPluginState::Downloading);
    ASSERT_TRUE(stepUntil([&] { return !m_events.empty() && m_events.back() != "downloaded g"; }));
    EXPECT_EQ(m_events, (std::vector<std::string>{"downloaded g", "started g"}));
    // One download for the repair; the count stays at 1 to the end of the test, which shows that
    // the second damage fetched nothing.
    EXPECT_EQ(m_standIn.hits("/dl/g/x-macos.zip"), 1U);
    // Compared byte for byte with the program that was packed, so the cut file was really replaced
    // although the version is the same.
    EXPECT_EQ(updatesTestFile(folder + "/plugin"), program);
    EXPECT_TRUE(m_log.contains("Successfully installed plugin pluginID/steam_g (version 1.0.0.0) to folder " + folder));
    m_manager->stopPlugin(info);
    // Stopping takes further steps, and the entry stays until the plug-in is gone; starting again
    // before that would meet the old entry.
    ASSERT_TRUE(stepUntil([&] { return m_manager->findRunningPluginById(info.id) == nullptr; }));

    // Damaged once more: fetched again no more, the start fails and is reported once.
    damage();
    // Forgets the events of the first start, so that the single failure below stands alone.
    m_events.clear();
    EXPECT_FALSE(m_manager->startPlugin(info));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityWarning,
                         "Plugin pluginID/steam_g was fetched again before; its program still cannot be executed"));
    // The failed start also leaves an entry, which is removed in a later step. The extra step
    // after it would bring out a second failure event.
    ASSERT_TRUE(stepUntil([&] { return m_manager->findRunningPluginById(info.id) == nullptr; }));
    m_manager->processData();
    EXPECT_EQ(m_events, (std::vector<std::string>{"failed g"}));
    EXPECT_EQ(m_standIn.hits("/dl/g/x-macos.zip"), 1U);
}

// The release is listed, but its archive cannot be fetched. The start, accepted at first, then has
// to fail with one event and one report on each route, and leave no entry that would block another
// attempt.
TEST_F(PluginUpdatesTest, AFailedDownloadFailsTheStartReportsItAndLetsTheNextStartIn)
{
    // Only the release itself is scripted; the two addresses it names are not, so the failure
    // comes in the download and not in the version check.
    m_standIn.on("/g/releases/latest", [this](const auto&) {
        return ScriptedResponse::json(
            200, R"({"tag_name":"v1.0","assets":[{"name":"x-macos.zip","browser_download_url":")" +
                     m_standIn.url("/dl/x-macos.zip") + R"("},{"name":"x-macos.zip.sig","browser_download_url":")" +
                     m_standIn.url("/dl/x-macos.zip.sig") + R"("}]})");
    });
    const PluginInfo info(steamId("g"), "g", fundamentals::nullOpt, m_standIn.url("/g/releases/latest"), false);
    ASSERT_TRUE(m_manager->startPlugin(info));
    ASSERT_TRUE(stepUntil([&] { return !m_events.empty(); }));
    EXPECT_EQ(m_events, (std::vector<std::string>{"failed g"}));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityError, "Failed to download plugin content for plugin 'pluginID/steam_g'."));
    ASSERT_EQ(m_recorder->reports().size(), 1U);
    EXPECT_EQ(m_recorder->reports().front().type(), "Plug-In-Download-Failure");
    ASSERT_EQ(m_recorder->typedReports().size(), 1U);
    EXPECT_EQ(m_recorder->typedReports().front().subtype(), "plug-in_download_failure");
    EXPECT_EQ(m_manager->findRunningPluginById(info.id), nullptr);
    // Accepted again, which shows that the failed attempt is fully cleared away.
    EXPECT_TRUE(m_manager->startPlugin(info));
    // A plug-in without any address is refused at once and leaves no entry behind.
    EXPECT_EQ(test_support::errorMessageOf([&] { m_manager->startPlugin(PluginInfo(steamId("none"), "none")); }),
              "Not updatable plugin");
    // The missing address is noticed in the call itself, so it throws instead of reporting a
    // failure later, and no entry may remain from the attempt.
    EXPECT_EQ(m_manager->findRunningPluginById(steamId("none")), nullptr);
}

}  // namespace
}  // namespace tolvan::plugin_platform
