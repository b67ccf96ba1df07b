#pragma once

#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "operating_system/LocalPeers.h"
#include "plugin_platform/KeyValueStorageFactory.h"
#include "plugin_platform/PluginExecutorInterface.h"
#include "plugin_platform/PluginManagerInterface.h"
#include "plugin_platform/PluginPathHelper.h"
#include "plugin_platform/PluginPlatformProxy.h"
#include "plugin_platform/internals/DeferredCallQueue.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginManifest.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fundamentals {
class PauseSignal;
}

namespace tolvan::http {
class SimpleHttpClientProcessor;
}

namespace tolvan::plugin_platform {

namespace internals {
struct CapabilitiesResponse;
class PluginArchiveVerifier;
class PluginUpdateInstaller;
class RemotePluginClientInterface;
class StreamSocketServer;
}  // namespace internals

enum class RunningPluginState {
    Downloading = 0,
    Installing = 1,
    ReadyToStart = 2,
    StartingFailed = 3,
    Initializing = 4,
    Running = 5,
    ShutdownSent = 6,
    ShuttingDown = 7,
    Shutdown = 8,
};

// The state's name; a value outside the enumeration throws std::logic_error.
std::string_view toString(RunningPluginState state);

// Finds, starts and stops the plug-ins of the other platforms. A started plug-in connects to the
// manager's listening socket on 127.0.0.1, proves with the one-time handshake text it was launched
// with that it is that plug-in, receives its cache and becomes a platform of the client. Everything
// runs on the thread of processData(), except the deferred-call queue's add().
class PluginManager : public PluginManagerInterface {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    struct Locations {
        std::string pluginsRoot;
        std::vector<std::string> searchFolders;
        std::string interpreter;
        std::string runnerScript;
        std::string logsFolder;
    };

    // One plug-in the manager was asked to start and has not yet finished with.
    struct RunningPlugin {
        RunningPlugin(external_platforms_fundamentals::PluginInfo info, std::string handshake)
            : info(std::move(info)), handshake(std::move(handshake))
        {
        }

        external_platforms_fundamentals::PluginInfo info;
        // The handshake text the process was given, which its capabilities answer must carry.
        std::string handshake;
        RunningPluginState state = RunningPluginState::ReadyToStart;
        std::unique_ptr<PluginExecutorInterface> executor;
        std::shared_ptr<PluginPlatformProxy> platform;
        std::chrono::steady_clock::time_point deadline{};
        external_platforms_fundamentals::Feature features = external_platforms_fundamentals::Feature::None;
    };

    class CapabilitiesListener;
    class UpdatePersistentStorageListener;
    class PluginShutdownListener;
    class PluginOperationalStateListener;
    class GetAvailablePluginsListener;
    class GetRemotePluginVersionListener;
    class DownloadPluginUpdateListener;
    class DownloadInstallStartPluginListener;

    // One version check of the installed plug-ins, shared with the listeners on the HTTP thread.
    class CheckVersionState {
    public:
        void startPluginCheck(std::size_t count);
        void pluginChecked();
        void addPluginToUpdate(const external_platforms_fundamentals::PluginInfo& info);
        bool isCheckInProgress() const;
        // The downloaded set once no check is outstanding, leaving it empty; else an empty set.
        std::set<external_platforms_fundamentals::PluginInfo> extractPluginsIfFinished();

    private:
        mutable std::mutex m_mutex;
        std::size_t m_remaining = 0;
        std::set<external_platforms_fundamentals::PluginInfo> m_pluginsToUpdate;
    };

    // The clock, when given, outlives the manager; without one the steady clock is read.
    PluginManager(const fundamentals::PauseSignal& pauseSignal, std::string pluginsRoot,
                  std::vector<std::string> searchFolders, std::string interpreterPath, std::string runnerScriptPath,
                  std::function<unsigned long long()> userId, KeyValueStorageFactory& storageFactory,
                  std::string workingDirectory, std::string logsFolder, Clock* clock = nullptr);
    ~PluginManager() override;

    void enablePlatformNotifying(bool enable) override;
    void getAvailablePlugins() override;
    void checkInstalledPluginsUpdatesAndDownload() override;
    // Any thread: the signed-in user's id, asked of the source each time.
    unsigned long long userId() const override { return m_userId(); }
    bool startPlugin(const external_platforms_fundamentals::PluginInfo& pluginInfo) override;
    void stopPlugin(const external_platforms_fundamentals::PluginInfo& pluginInfo) override;
    void processData() override;
    bool hasStoredCredentials(unsigned long long userId,
                              const external_platforms_fundamentals::PluginId& pluginId) override;
    void removeStoredCredentials(unsigned long long userId,
                                 external_platforms_fundamentals::PluginId pluginId) override;
    fundamentals::Optional<fundamentals::Version>
    findInstalledPluginVersion(const external_platforms_fundamentals::PluginId& pluginId) const override;

    std::vector<std::string> searchFolders() const { return m_locations.searchFolders; }
    const Locations& locations() const { return m_locations; }
    const PluginPathHelper& pathHelper() const { return m_pathHelper; }
    // The port of the listening socket on 127.0.0.1 that started plug-ins connect to.
    unsigned short port() const;

    // The plug-in folders with a usable manifest: the installed folder first, then the extra
    // folders; the first manifest of a guid wins. Reads the disk on every call.
    std::set<internals::PluginManifest> getLocalPlugins() const;
    fundamentals::Optional<internals::PluginManifest>
    findInstalledPlugin(const external_platforms_fundamentals::PluginId& pluginId) const;
    fundamentals::Optional<internals::PluginManifest>
    findInstalledPlugin(const external_platforms_fundamentals::PluginInfo& pluginInfo) const;
    bool isPluginDownloaded(const external_platforms_fundamentals::PluginInfo& pluginInfo) const;

    // Launches the installed plug-in for its entry; false (and StartingFailed) when the process
    // could not be started. Throws TracedError for a type it cannot run.
    bool startReadyToStartPlugin(const internals::PluginManifest& manifest);

    RunningPlugin* findRunningPluginById(const external_platforms_fundamentals::PluginId& pluginId);
    // The entry whose handshake text equals the token exactly, or null.
    RunningPlugin* findRunningPluginByHandshake(const std::string& token);

    void onCapabilitiesSuccess(const internals::CapabilitiesResponse& response,
                               std::shared_ptr<internals::JsonRpcDispatcher> dispatcher);
    void onUpdatePersistentStorageSuccess(const external_platforms_fundamentals::PluginId& pluginId,
                                          std::shared_ptr<internals::JsonRpcDispatcher> dispatcher);
    void onUpdatePersistentStorageFailure(const external_platforms_fundamentals::PluginId& pluginId,
                                          std::shared_ptr<internals::JsonRpcDispatcher> dispatcher);
    void onPluginShutdownSuccess(const external_platforms_fundamentals::PluginId& pluginId);
    void onPluginShutdownFailure(const external_platforms_fundamentals::PluginId& pluginId);
    void onPluginNotResponding(const external_platforms_fundamentals::PluginId& pluginId);

    // The merge of the catalogue, the official and the local plug-ins; emits getAvailablePluginsFinished.
    void onGetAvailablePluginsFinished(const std::set<external_platforms_fundamentals::AvailablePlugin>& received);
    internals::PluginArchiveVerifier& archiveVerifier() { return *m_verifier; }

    // Drops the connection at the next processing step; twice keeps one entry.
    void dropConnection(const std::shared_ptr<internals::JsonRpcDispatcher>& dispatcher);
    internals::DeferredCallQueue& deferredCallQueue() { return m_deferredCalls; }
    std::size_t handshakingConnections() const { return m_pendingConnections.size(); }

private:
    class PluginReport;

    // Posts a call that runs in its own guard, so one failing reaction keeps the others of the step.
    // Any thread.
    void post(std::function<void()> call);
    void setStartingFailed(const external_platforms_fundamentals::PluginId& pluginId);
    // The plug-in's entry where it is in the state the report concerns, else null (logged why).
    RunningPlugin* entryAwaiting(const external_platforms_fundamentals::PluginId& pluginId, RunningPluginState awaiting,
                                 std::string_view report);

    void acceptConnections();
    void processRunningPlugins();
    RunningPlugin* endCacheExchange(const external_platforms_fundamentals::PluginId& pluginId,
                                    const std::shared_ptr<internals::JsonRpcDispatcher>& dispatcher);
    void removeEntry(const external_platforms_fundamentals::PluginId& pluginId);
    void removeEndedEntries();
    void processUpdateChecks();
    // The flows of a plug-in that must be installed or downloaded before it can be launched.
    void installAndStart(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    void downloadInstallAndStart(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    // A launch whose installed program cannot be executed: the plug-in is fetched again from its
    // signed release and started from there, once per plug-in in the manager's life. False when
    // it is not (no release address, or fetched again before).
    bool fetchDamagedPluginAgain(RunningPlugin& plugin, const internals::PluginManifest& manifest);

    Locations m_locations;
    std::string m_workingDirectory;
    std::function<unsigned long long()> m_userId;
    KeyValueStorageFactory& m_storageFactory;
    fundamentals::StdChronoClock<std::chrono::steady_clock> m_steadyClock;
    Clock& m_clock;
    std::unique_ptr<http::SimpleHttpClientProcessor> m_httpClient;
    PluginPathHelper m_pathHelper;
    std::unique_ptr<internals::PluginArchiveVerifier> m_verifier;
    std::unique_ptr<internals::PluginUpdateInstaller> m_installer;
    std::unique_ptr<internals::StreamSocketServer> m_server;
    operating_system::PeerRefusalLog m_refusedPeers{"the plug-ins' port"};
    // The update-check timer: due once the period has passed since its start; 0 never.
    std::chrono::steady_clock::time_point m_updateTimerStart;
    std::chrono::seconds m_updateTimerPeriod{0};
    std::vector<std::unique_ptr<RunningPlugin>> m_plugins;
    internals::DeferredCallQueue m_deferredCalls;
    std::set<std::shared_ptr<internals::JsonRpcDispatcher>> m_pendingConnections;
    std::set<std::shared_ptr<internals::JsonRpcDispatcher>> m_connectionsToDrop;
    CheckVersionState m_checkVersionState;
    std::unique_ptr<internals::RemotePluginClientInterface> m_remoteClient;
    // Killed processes of removed entries, until they are reaped.
    std::vector<std::unique_ptr<PluginExecutorInterface>> m_killedExecutors;
    // The plug-ins fetched again because their installed program could not be executed.
    std::set<external_platforms_fundamentals::PluginId> m_fetchedAgain;
    // Set when the manager ends: an answer heard while its connections close starts nothing.
    bool m_ending = false;
};

}  // namespace tolvan::plugin_platform
