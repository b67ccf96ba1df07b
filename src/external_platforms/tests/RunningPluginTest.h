/*
 * Lets a test run plug-ins as child processes under a plug-in manager and drive them from the test
 * thread. A test installs a scripted plug-in in a temporary directory and starts it through the
 * manager, whose signals fill a map of started platforms. Nothing advances by itself here:
 * pumpUntil repeats step, which moves the manager, the started platforms, the Qt events and the
 * bus in turn. The user id, storage and directory are shared between the helpers and the manager,
 * so what a helper prepares belongs to the same user and paths. Process-wide reporting singletons
 * are redirected for the fixture's lifetime and restored in its destructor.
 */
#pragma once

#include "communication/ActionPublisher.h"
#include "communication/ClientMonitorRegistry.h"
#include "external_platforms/PluginSerialization.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "fundamentals/PauseSignal.h"
#include "plugin_platform/KeyValueStorageFactory.h"
#include "plugin_platform/PluginManager.h"
#include "plugin_platform/internals/AuthenticationProxy.h"
#include "plugin_platform/tests/InstalledTestPlugin.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "test_support/BuiltPaths.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/RecordedActions.h"
#include "test_support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::testing_support {

// The answers of a started test plug-in: its capabilities with the handshake token, no cache, and
// every ping answered.
inline std::vector<std::string> startedPluginScript(const std::string& platform,
                                                    const std::vector<std::string>& more = {})
{
    // The platform name is spliced into the JSON without escaping, so it must be plain text. For
    // "steam" the first rule carries "platform_name":"steam". The code -32601 is JSON-RPC's
    // "method not found", so the cache request gets an error answer, not silence.
    std::vector<std::string> script = {
        R"({"on":"get_capabilities","result":{"platform_name":")" + platform +
            R"(","features":["ImportOwnedGames"],"token":"$TOKEN"}})",
        R"({"on":"initialize_cache","error":{"code":-32601,"message":"Method not found"}})",
        R"({"on":"ping","result":{},"repeat":true})"};
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

// A real main database, the real plug-in manager of user 7 with scripted test plug-ins as child
// processes, the real credential storage, the registry and details cache of the platforms, the
// action bus with a recorder, and the report stand-in (legacy reports on a fresh cool-down table).
class RunningPluginTest : public test_support::MainDatabaseTest {
protected:
    // The directories and the runner file are made before the manager, which receives their paths.
    // The user id is passed as a lambda that reads m_userId on each call, so a test that changes
    // the field changes what the manager sees from its next query on.
    RunningPluginTest()
    {
        m_database->release();
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&m_coolDownClock);
        std::filesystem::create_directories(logs());
        std::ofstream(runnerPath()) << "# read by no one\n";
        m_storage = std::make_unique<plugin_platform::PersistentKeyValueStorageManager>();
        m_manager = std::make_unique<plugin_platform::PluginManager>(
            fundamentals::PauseSignal::nonPauseable_, root(), std::vector<std::string>{}, TOLVAN_TEST_PLUGIN_EXECUTABLE,
            runnerPath(), [this] { return m_userId; }, *m_storage, "", logs(), &m_clock);
        // Neither connection has a context object, so both last until the manager is destroyed,
        // and their lambdas write to members of this fixture. The map stores one entry per plug-in
        // id, and emplace leaves an entry that is already there unchanged.
        QObject::connect(
            m_manager.get(), &plugin_platform::PluginManagerInterface::platformStarted,
            [this](std::weak_ptr<external_platforms_fundamentals::PlatformInterface> platform,
                   const external_platforms_fundamentals::PluginInfo& info) { m_started.emplace(info.id, platform); });
        QObject::connect(m_manager.get(), &plugin_platform::PluginManagerInterface::platformStopped,
                         [this](const external_platforms_fundamentals::PluginInfo&, bool) { ++m_stops; });
    }

    // The manager goes first because it was given a reference to the storage. Resetting it here,
    // not in the implicit member destruction, also means that a stop signal sent during its
    // teardown still finds m_started and m_stops alive, as both are declared after it. The
    // singletons outlive the fixture, so they must let go of the transport and of the raw pointer
    // to m_coolDownClock.
    ~RunningPluginTest() override
    {
        m_manager.reset();
        m_storage.reset();
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    std::string root() const { return m_root.string() + "/plugins"; }
    std::string logs() const { return m_root.string() + "/logs"; }
    std::string runnerPath() const { return m_root.string() + "/runner.jsonl"; }

    static external_platforms_fundamentals::PluginId pluginIdOf(const std::string& platform,
                                                                const std::string& guid = "g")
    {
        return external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform(platform), guid);
    }
    static external_platforms_fundamentals::PluginInfo infoOf(const std::string& platform,
                                                              const std::string& guid = "g", bool installed = true)
    {
        external_platforms_fundamentals::PluginInfo info(pluginIdOf(platform, guid), platform);
        info.installed = installed;
        return info;
    }
    // An installed plug-in carries version 1.0.0, the same as the manifest in installUnrunnable;
    // one that is not installed carries an empty version.
    static external_platforms_fundamentals::AvailablePlugin
    availableOf(const std::string& platform, const std::string& guid = "g", bool installed = true)
    {
        return external_platforms_fundamentals::AvailablePlugin(
            infoOf(platform, guid, installed), external_platforms_fundamentals::PluginSupportType::Official,
            installed ? fundamentals::Optional<fundamentals::Version>(fundamentals::Version("1.0.0"))
                      : fundamentals::Optional<fundamentals::Version>());
    }

    // A scripted plug-in installed below the manager's root.
    external_platforms_fundamentals::PluginInfo
    install(const std::string& platform, const std::vector<std::string>& script, const std::string& guid = "g")
    {
        plugin_platform::test::installScriptedPlugin(root() + "/installed", platform, guid, script);
        return infoOf(platform, guid);
    }
    // An installed plug-in whose program is no program, and no release to fetch it again from:
    // every start of it fails at once.
    void installUnrunnable(const std::string& platform, const std::string& guid = "g")
    {
        // Must match the folder that install creates, for example ".../installed/steam_g" for
        // "steam" and "g". The install call has to come first, since an ofstream creates files but
        // no directories.
        const std::string folder = root() + "/installed/" + platform + "_" + guid;
        install(platform, {}, guid);
        // Replaces the manifest that install left, so that the executable named is the text file
        // "x" written next.
        std::ofstream(folder + "/manifest.json")
            << R"({"platform":")" << platform << R"(","guid":")" << guid << R"(","version":"1.0.0","executable":"x"})";
        std::ofstream(folder + "/x") << "not a program\n";
        // With all permissions set, the start fails on the file's content and not on a missing
        // execute permission.
        std::filesystem::permissions(folder + "/x", std::filesystem::perms::all);
    }
    // The signed-in user logged in with the plug-in before: its Plugins and UserPlugins rows.
    void knownPlugin(const std::string& platform, const std::string& guid = "g")
    {
        product_storage::tolvan_db::TolvanDb db("test known plugin");
        db.session() << PluginSerialization(pluginIdOf(platform, guid))
                     << UserPluginSerialization(fundamentals::SupportedPlatform(platform), m_userId, guid);
        db.release();
    }
    // Writes through the same storage object the manager holds, under the current user and this
    // plug-in id.
    void storeCredentials(const external_platforms_fundamentals::PluginId& id, const std::string& credentials)
    {
        plugin_platform::internals::PluginAuthenticationCache(m_storage->storageForPluginCredentials(m_userId, id))
            .StoreCredentials(credentials);
    }
    // The lines the plug-in received: its log file.
    std::string received(const external_platforms_fundamentals::PluginId& id) const
    {
        // For platform "steam" and id "g" the file is "plugin-steam-g.log" in the logs directory.
        // A file that does not exist yet reads as an empty string, so this can be polled from a
        // pumpUntil condition.
        std::ifstream file(logs() + "/plugin-" + id.platform().str() + "-" + id.id() + ".log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Starts the installed plug-in through the manager and gives its platform once it is started.
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
    startPlugin(const external_platforms_fundamentals::PluginInfo& info)
    {
        EXPECT_TRUE(m_manager->startPlugin(info));
        EXPECT_TRUE(pumpUntil([&] { return m_started.contains(info.id); }));
        return m_started.contains(info.id) ? m_started.at(info.id).lock() : nullptr;
    }
    // The plug-in's platform registered as the controllers find it.
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
    startAndRegister(const external_platforms_fundamentals::PluginInfo& info)
    {
        auto platform = startPlugin(info);
        // After a failed start the registry stays untouched and the caller gets null.
        if (platform) {
            m_platforms.addPlatform(info.id, platform);
        }
        return platform;
    }

    // One processing step of the platforms thread, then the bus; run on the test thread.
    virtual void step()
    {
        m_manager->processData();
        for (const auto& [id, platform] : m_started) {
            // The map may still list platforms that are gone; those are skipped. The locked
            // pointer keeps a live one from being destroyed while it processes its data.
            if (const auto locked = platform.lock()) {
                locked->processData();
            }
        }
        QCoreApplication::processEvents();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    bool pumpUntil(const std::function<bool()>& done)
    {
        return plugin_platform::test::stepUntil([this] { step(); }, done);
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::ManualSteadyClock m_coolDownClock;
    // The manager holds a pointer to this clock, so it must stay declared before m_manager.
    test_support::ManualSteadyClock m_clock;
    test_support::TemporaryDirectory m_root;
    unsigned long long m_userId = 7;
    std::unique_ptr<plugin_platform::PersistentKeyValueStorageManager> m_storage;
    std::unique_ptr<plugin_platform::PluginManager> m_manager;
    // Weak pointers, so that this map does not keep a stopped plug-in's platform alive.
    std::map<external_platforms_fundamentals::PluginId,
             std::weak_ptr<external_platforms_fundamentals::PlatformInterface>>
        m_started;
    // Counts stop signals of all plug-ins together, whatever the signal's flag says.
    int m_stops = 0;
    test_support::RecordedActions m_actions;
    communication::ActionPublisher m_publisher;
    internals::Platforms m_platforms;
    // Built from m_publisher, which therefore has to be declared above it.
    internals::PluginDetailsCache m_detailsCache{m_publisher};
    service_library::LogCapture m_log;
};

}  // namespace tolvan::external_platforms::testing_support
