#pragma once

#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "plugin_platform/KeyValueStorageFactory.h"
#include "plugin_platform/PluginPlatformProxy.h"
#include "plugin_platform/internals/DeferredCallQueue.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Poco::Net {
class ServerSocket;
}

namespace tolvan::fundamentals {
class PauseSignal;
}

namespace tolvan::plugin_platform {

namespace internals {
struct CapabilitiesResponse;
}

class PluginManagerInterface : public QObject {
    Q_OBJECT

public:
    ~PluginManagerInterface() override;
    virtual std::vector<std::string> searchFolders() const = 0;

signals:
    // A plug-in passed its handshake and cache exchange: its platform is ready.
    void platformStarted(std::weak_ptr<external_platforms_fundamentals::PlatformInterface> platform,
                         const external_platforms_fundamentals::PluginInfo& pluginInfo);
    void platformStartFailed(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    // A started plug-in stopped answering its pings.
    void pluginNotResponding(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    // A started plug-in's process was ended.
    void pluginStopped(const external_platforms_fundamentals::PluginInfo& pluginInfo);
};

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

std::string_view toString(RunningPluginState state);

// Finds, starts and stops the plug-ins of the other platforms. A started plug-in connects to the
// manager's listening socket on 127.0.0.1, proves with the handshake text it was started with that
// it is that plug-in, receives its cache and becomes a platform of the client. Everything runs on
// the thread of processData(), except the deferred-call queue's add().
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

    // One started plug-in.
    struct RunningPlugin {
        RunningPlugin(external_platforms_fundamentals::PluginInfo info, std::string token)
            : info(std::move(info)), token(std::move(token))
        {
        }

        external_platforms_fundamentals::PluginInfo info;
        // The handshake text the process was given, which its capabilities answer must carry.
        std::string token;
        RunningPluginState state = RunningPluginState::ReadyToStart;
        std::shared_ptr<PluginPlatformProxy> platformProxy;
        external_platforms_fundamentals::Feature features = external_platforms_fundamentals::Feature::None;
        pid_t pid = -1;
        std::chrono::steady_clock::time_point deadline{};
    };

    class CapabilitiesListener;
    class UpdatePersistentStorageListener;
    class PluginShutdownListener;
    class PluginOperationalStateListener;

    // The arguments a plug-in program is started with, from the manager's port and the handshake text.
    using ArgumentsBuilder = std::function<std::vector<std::string>(unsigned short port, const std::string& token)>;

    // The clock, when given, outlives the manager; without one the steady clock is read.
    PluginManager(const fundamentals::PauseSignal& pauseSignal, std::string pluginsRoot,
                  std::vector<std::string> searchFolders, std::string interpreterPath, std::string runnerScriptPath,
                  std::function<unsigned long long()> userId, KeyValueStorageFactory& storageFactory, std::string text,
                  std::string logsFolder, Clock* clock = nullptr);
    ~PluginManager() override;

    std::vector<std::string> searchFolders() const override { return m_locations.searchFolders; }
    const Locations& locations() const { return m_locations; }
    // Any thread: the signed-in user's id, asked of the source each time.
    unsigned long long userId() const { return m_userId(); }
    // The port of the listening socket on 127.0.0.1 that started plug-ins connect to.
    unsigned short port() const;

    // Starts the plug-in's program (no shell) with a fresh handshake text. False when the program
    // could not be started or the plug-in is already in the table.
    bool startPlugin(const external_platforms_fundamentals::PluginInfo& pluginInfo, const std::string& program,
                     const ArgumentsBuilder& arguments);
    // Asks a running plug-in to shut down; its outcome arrives through the deferred-call queue.
    bool shutdownPlugin(const external_platforms_fundamentals::PluginId& pluginId);

    // Accepts connections, drives the handshakes and the started platforms, ends with the
    // deferred calls.
    void processData();

    // The entry whose handshake text equals the token exactly, or null.
    RunningPlugin* findRunningPluginByHandshake(const std::string& token);
    RunningPlugin* findRunningPlugin(const external_platforms_fundamentals::PluginId& pluginId);

    void onCapabilitiesSuccess(const internals::CapabilitiesResponse& response,
                               std::shared_ptr<internals::JsonRpcDispatcher> dispatcher);
    void onUpdatePersistentStorageSuccess(const external_platforms_fundamentals::PluginId& pluginId,
                                          std::shared_ptr<internals::JsonRpcDispatcher> dispatcher);
    void onUpdatePersistentStorageFailure(const external_platforms_fundamentals::PluginId& pluginId,
                                          std::shared_ptr<internals::JsonRpcDispatcher> dispatcher);
    void onPluginShutdownSuccess(const external_platforms_fundamentals::PluginId& pluginId);
    void onPluginShutdownFailure(const external_platforms_fundamentals::PluginId& pluginId);
    void onPluginNotResponding(const external_platforms_fundamentals::PluginId& pluginId);

    // Drops the connection at the next processing step; twice keeps one entry.
    void dropConnection(const std::shared_ptr<internals::JsonRpcDispatcher>& dispatcher);
    internals::DeferredCallQueue& deferredCallQueue() { return m_deferredCalls; }
    std::size_t handshakingConnections() const { return m_handshaking.size(); }

private:
    class PluginReport;

    void acceptConnections();
    RunningPlugin* endCacheExchange(const external_platforms_fundamentals::PluginId& pluginId,
                                    const std::shared_ptr<internals::JsonRpcDispatcher>& dispatcher);
    void killProcess(RunningPlugin& plugin);
    void reapEndedProcesses();
    void markStopped(RunningPlugin& plugin);

    Locations m_locations;
    std::function<unsigned long long()> m_userId;
    KeyValueStorageFactory& m_storageFactory;
    fundamentals::StdChronoClock<std::chrono::steady_clock> m_steadyClock;
    Clock& m_clock;
    std::unique_ptr<Poco::Net::ServerSocket> m_server;
    std::vector<std::unique_ptr<RunningPlugin>> m_plugins;
    std::set<std::shared_ptr<internals::JsonRpcDispatcher>> m_handshaking;
    std::set<std::shared_ptr<internals::JsonRpcDispatcher>> m_connectionsToDrop;
    internals::DeferredCallQueue m_deferredCalls;
};

}  // namespace tolvan::plugin_platform
