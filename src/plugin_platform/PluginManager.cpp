#include "plugin_platform/PluginManager.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/Capabilities.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using internals::JsonRpcDispatcher;
using internals::JsonRpcErrorInternalType;
using internals::JsonRpcErrorMessage;
using service_library::Logger;

constexpr unsigned int managerMaxPendingCalls = 8;
constexpr std::chrono::milliseconds capabilitiesTimeout{10000};
constexpr std::chrono::milliseconds initializeCacheTimeout{10000};
constexpr std::chrono::seconds shuttingDownBudget{5};
const std::string initializeCacheMethod = "initialize_cache";
const std::string pushCacheMethod = "push_cache";

// The text of a random version-4 UUID: the secret a started plug-in proves itself with.
std::string makeHandshakeToken()
{
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw error_handling::TracedError("Failed to generate a plugin handshake");
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

// Whether the two texts are equal, in a time that does not tell how much of a guess was right.
bool sameHandshake(const std::string& left, const std::string& right)
{
    return !left.empty() && left.size() == right.size() && CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

// Whether the peer of a loopback connection is a socket of this user's processes: the kernel's
// table of TCP sockets names the owner of the peer's end.
bool peerOwnedByThisUser(const Poco::Net::SocketAddress& peer, const Poco::Net::SocketAddress& local)
{
    if (peer.family() != Poco::Net::AddressFamily::IPv4) {
        return false;
    }
    const auto* peerAddress = reinterpret_cast<const sockaddr_in*>(peer.addr());
    const auto* localAddress = reinterpret_cast<const sockaddr_in*>(local.addr());
    const std::string peerEnd = fmt::format("{:08X}:{:04X}", peerAddress->sin_addr.s_addr, peer.port());
    const std::string localEnd = fmt::format("{:08X}:{:04X}", localAddress->sin_addr.s_addr, local.port());
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits, uid;
        fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> uid;
        if (localField == peerEnd && remoteField == localEnd) {
            return uid == std::to_string(::getuid());
        }
    }
    return false;
}

}  // namespace

// The answer to "get_capabilities" of one accepted connection.
class PluginManager::CapabilitiesListener : public internals::JsonRpcResponseListener {
public:
    CapabilitiesListener(PluginManager& manager, const std::shared_ptr<JsonRpcDispatcher>& dispatcher)
        : manager_(manager), dispatcher_(dispatcher)
    {
    }

    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        try {
            const internals::CapabilitiesResponse response = internals::parseCapabilitiesResponse(result);
            manager_.onCapabilitiesSuccess(response, dispatcher_);
        } catch (const std::exception&) {
            Logger::Warning("Failed to parse capabilities response");
            manager_.dropConnection(dispatcher_);
        }
    }

    void responseError(long long code, const JsonRpcErrorInternalType& /*internalType*/,
                       const JsonRpcErrorMessage& message, Poco::SharedPtr<Poco::JSON::Object> /*data*/) override
    {
        Logger::Warning("getCapabilities failed, response code {}, response message {}", code, message.str());
        manager_.dropConnection(dispatcher_);
    }

private:
    PluginManager& manager_;
    std::shared_ptr<JsonRpcDispatcher> dispatcher_;
};

// The answer to "initialize_cache".
class PluginManager::UpdatePersistentStorageListener : public internals::JsonRpcResponseListener {
public:
    UpdatePersistentStorageListener(PluginManager& manager, std::shared_ptr<JsonRpcDispatcher> dispatcher,
                                    PluginId pluginId)
        : manager_(manager), dispatcher_(std::move(dispatcher)), pluginId_(std::move(pluginId))
    {
    }

    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> /*result*/) override
    {
        manager_.onUpdatePersistentStorageSuccess(pluginId_, dispatcher_);
    }

    void responseError(long long code, const JsonRpcErrorInternalType& /*internalType*/,
                       const JsonRpcErrorMessage& message, Poco::SharedPtr<Poco::JSON::Object> /*data*/) override
    {
        // A plug-in that keeps no cache does not know the method: it starts all the same.
        if (code == JsonRpcDispatcher::methodNotFoundCode) {
            manager_.onUpdatePersistentStorageSuccess(pluginId_, dispatcher_);
            return;
        }
        Logger::Warning("updatePersistentStorage failed, response code {}, response message {}", code, message.str());
        manager_.onUpdatePersistentStorageFailure(pluginId_, dispatcher_);
    }

private:
    PluginManager& manager_;
    std::shared_ptr<JsonRpcDispatcher> dispatcher_;
    PluginId pluginId_;
};

// Hands one plug-in's report over to the manager's deferred calls, to run after the step that heard it.
class PluginManager::PluginReport {
protected:
    PluginReport(PluginManager& manager, PluginId pluginId) : manager_(manager), pluginId_(std::move(pluginId)) {}

    void queue(void (PluginManager::*reaction)(const PluginId&))
    {
        manager_.m_deferredCalls.add([&manager = manager_, id = pluginId_, reaction] { (manager.*reaction)(id); });
    }

    PluginManager& manager_;
    PluginId pluginId_;
};

class PluginManager::PluginShutdownListener : public PluginPlatformProxyShutdownListener, private PluginReport {
public:
    PluginShutdownListener(PluginManager& manager, PluginId pluginId) : PluginReport(manager, std::move(pluginId)) {}

    void onShutdownSuccess() override { queue(&PluginManager::onPluginShutdownSuccess); }
    void onShutdownFailure() override { queue(&PluginManager::onPluginShutdownFailure); }
};

class PluginManager::PluginOperationalStateListener : public PluginPlatformProxyOperationalStateListener,
                                                      private PluginReport {
public:
    PluginOperationalStateListener(PluginManager& manager, PluginId pluginId)
        : PluginReport(manager, std::move(pluginId))
    {
    }

    void onNotResponding() override { queue(&PluginManager::onPluginNotResponding); }
};

PluginManagerInterface::~PluginManagerInterface() = default;

std::string_view toString(RunningPluginState state)
{
    switch (state) {
    case RunningPluginState::Downloading:
        return "Downloading";
    case RunningPluginState::Installing:
        return "Installing";
    case RunningPluginState::ReadyToStart:
        return "ReadyToStart";
    case RunningPluginState::StartingFailed:
        return "StartingFailed";
    case RunningPluginState::Initializing:
        return "Initializing";
    case RunningPluginState::Running:
        return "Running";
    case RunningPluginState::ShutdownSent:
        return "ShutdownSent";
    case RunningPluginState::ShuttingDown:
        return "ShuttingDown";
    case RunningPluginState::Shutdown:
        return "Shutdown";
    }
    return "Unknown";
}

PluginManager::PluginManager(const fundamentals::PauseSignal& /*pauseSignal*/, std::string pluginsRoot,
                             std::vector<std::string> searchFolders, std::string interpreterPath,
                             std::string runnerScriptPath, std::function<unsigned long long()> userId,
                             KeyValueStorageFactory& storageFactory, std::string /*text*/, std::string logsFolder,
                             Clock* clock)
    : m_locations{std::move(pluginsRoot), std::move(searchFolders), std::move(interpreterPath),
                  std::move(runnerScriptPath), std::move(logsFolder)},
      m_userId(std::move(userId)), m_storageFactory(storageFactory), m_clock(clock != nullptr ? *clock : m_steadyClock),
      m_server(std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0)))
{
}

PluginManager::~PluginManager()
{
    // A pending handshake call's listener holds its dispatcher: the calls are ended first, so that
    // the dispatchers can go. The platforms and connections go before their processes are ended.
    // An answer arriving meanwhile may start the next handshake call, hence a round for each of
    // "get_capabilities" and "initialize_cache" and one for the last report.
    for (int round = 0; round < 3; ++round) {
        for (const auto& dispatcher : m_handshaking) {
            dispatcher->cancelAllRequests();
            dispatcher->processData();
        }
    }
    m_handshaking.clear();
    m_connectionsToDrop.clear();
    for (const auto& plugin : m_plugins) {
        plugin->platformProxy.reset();
        killProcess(*plugin);
    }
}

unsigned short PluginManager::port() const
{
    return m_server->address().port();
}

bool PluginManager::startPlugin(const PluginInfo& pluginInfo, const std::string& program,
                                const ArgumentsBuilder& arguments)
{
    if (findRunningPlugin(pluginInfo.id) != nullptr) {
        Logger::Warning("Plugin '{}' is already started.", pluginInfo.id);
        return false;
    }
    auto plugin = std::make_unique<RunningPlugin>(pluginInfo, makeHandshakeToken());
    std::vector<std::string> texts{program};
    for (std::string& argument : arguments(port(), plugin->token)) {
        texts.push_back(std::move(argument));
    }
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (result != 0) {
        Logger::Warning("Failed to start plugin '{}': error {}", pluginInfo.id, result);
        return false;
    }
    plugin->pid = pid;
    plugin->state = RunningPluginState::Initializing;
    Logger::Info("Plugin '{}' process {} started.", pluginInfo.id, pid);
    m_plugins.push_back(std::move(plugin));
    return true;
}

bool PluginManager::shutdownPlugin(const PluginId& pluginId)
{
    RunningPlugin* plugin = findRunningPlugin(pluginId);
    if (plugin == nullptr || !plugin->platformProxy || plugin->state != RunningPluginState::Running) {
        return false;
    }
    plugin->platformProxy->Shutdown(std::make_shared<PluginShutdownListener>(*this, pluginId));
    plugin->state = RunningPluginState::ShutdownSent;
    return true;
}

void PluginManager::processData()
{
    acceptConnections();
    // A copy: a listener may put connections into the drop set meanwhile, never into this one.
    const auto handshaking = m_handshaking;
    for (const auto& dispatcher : handshaking) {
        dispatcher->processData();
    }
    for (const auto& dispatcher : m_connectionsToDrop) {
        m_handshaking.erase(dispatcher);
    }
    m_connectionsToDrop.clear();
    for (const auto& plugin : m_plugins) {
        if (plugin->platformProxy &&
            (plugin->state == RunningPluginState::Running || plugin->state == RunningPluginState::ShutdownSent ||
             plugin->state == RunningPluginState::ShuttingDown)) {
            plugin->platformProxy->processData();
        }
    }
    reapEndedProcesses();
    m_deferredCalls.callAllAndClean();
}

void PluginManager::acceptConnections()
{
    while (m_server->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
        Poco::Net::StreamSocket socket;
        try {
            socket = m_server->acceptConnection();
        } catch (const Poco::Exception& error) {
            Logger::Warning("Failed to accept a plugin connection: {}", error.displayText());
            return;
        }
        Poco::Net::SocketAddress peer;
        bool ownProcess = false;
        try {
            peer = socket.peerAddress();
            // Only a process of this user may get to the handshake, and with it to the cache.
            ownProcess = peerOwnedByThisUser(peer, socket.address());
        } catch (const Poco::Exception&) {
            // The peer left before it could be asked who it is.
        }
        if (!ownProcess) {
            Logger::Warning("Refused connection from {}: not a process of this user", peer.toString());
            socket.close();
            continue;
        }
        Logger::Info("Received connection from {}; sending {} request", peer.toString(),
                     internals::ipc::method::GET_CAPABILITIES);
        auto dispatcher = std::make_shared<JsonRpcDispatcher>(
            std::make_unique<internals::PluginTransportSocket>(std::move(socket)), m_clock, managerMaxPendingCalls);
        dispatcher->callMethod(internals::ipc::method::GET_CAPABILITIES,
                               Poco::JSON::Object::Ptr(new Poco::JSON::Object),
                               std::make_shared<CapabilitiesListener>(*this, dispatcher), capabilitiesTimeout, false);
        m_handshaking.insert(dispatcher);
    }
}

PluginManager::RunningPlugin* PluginManager::findRunningPluginByHandshake(const std::string& token)
{
    for (const auto& plugin : m_plugins) {
        if (sameHandshake(plugin->token, token)) {
            return plugin.get();
        }
    }
    return nullptr;
}

PluginManager::RunningPlugin* PluginManager::findRunningPlugin(const PluginId& pluginId)
{
    for (const auto& plugin : m_plugins) {
        if (plugin->info.id == pluginId) {
            return plugin.get();
        }
    }
    return nullptr;
}

void PluginManager::dropConnection(const std::shared_ptr<JsonRpcDispatcher>& dispatcher)
{
    m_connectionsToDrop.insert(dispatcher);
}

void PluginManager::onCapabilitiesSuccess(const internals::CapabilitiesResponse& response,
                                          std::shared_ptr<JsonRpcDispatcher> dispatcher)
{
    RunningPlugin* plugin = findRunningPluginByHandshake(response.token);
    if (plugin == nullptr) {
        Logger::Warning("Plugin '{}' with handshake '{}' not found.", response.platform, response.token);
        dropConnection(dispatcher);
        return;
    }
    const std::string platform = fundamentals::string_algorithms::toString(response.platform);
    if (fundamentals::string_algorithms::toString(plugin->info.id.platform()) != platform) {
        Logger::Warning("Plugin '{}' capabilities indicate a different platform: '{}'.", plugin->info.id, platform);
        dropConnection(dispatcher);
        m_deferredCalls.add([this, info = plugin->info] { emit platformStartFailed(info); });
        return;
    }
    plugin->features = response.features;
    const PluginId pluginId = plugin->info.id;
    fundamentals::KeyValueStorage& storage = m_storageFactory.storageForPlugin(m_userId(), pluginId);
    dispatcher->setPluginDescription(platform);
    dispatcher->registerOnNotificationCallback(pushCacheMethod, [&storage](const JsonRpcDispatcher::Params& params) {
        // Read first: a cache that fails to read leaves the stored one as it was.
        const auto cache = internals::parsePersistentCache(params);
        storage.clear();
        for (const auto& [key, value] : cache) {
            storage.setValue(key, value);
        }
    });
    dispatcher->callMethod(initializeCacheMethod, internals::persistentCacheToJson(storage.allValues()),
                           std::make_shared<UpdatePersistentStorageListener>(*this, dispatcher, pluginId),
                           initializeCacheTimeout, true);
}

PluginManager::RunningPlugin* PluginManager::endCacheExchange(const PluginId& pluginId,
                                                              const std::shared_ptr<JsonRpcDispatcher>& dispatcher)
{
    // Either way the handshake is over: a started platform holds the connection from now on.
    dropConnection(dispatcher);
    RunningPlugin* plugin = findRunningPlugin(pluginId);
    if (plugin == nullptr) {
        Logger::Warning("Plugin '{}' not found.", pluginId);
    }
    return plugin;
}

void PluginManager::onUpdatePersistentStorageSuccess(const PluginId& pluginId,
                                                     std::shared_ptr<JsonRpcDispatcher> dispatcher)
{
    RunningPlugin* plugin = endCacheExchange(pluginId, dispatcher);
    if (plugin == nullptr) {
        return;
    }
    fundamentals::KeyValueStorage& credentials = m_storageFactory.storageForPluginCredentials(m_userId(), pluginId);
    plugin->platformProxy =
        std::make_shared<PluginPlatformProxy>(plugin->info, credentials, m_userId, std::move(dispatcher), m_clock);
    plugin->platformProxy->Initialize(pluginId.platform(), plugin->features);
    plugin->platformProxy->setOperationalStateListener(
        std::make_shared<PluginOperationalStateListener>(*this, pluginId));
    std::weak_ptr<external_platforms_fundamentals::PlatformInterface> platform = plugin->platformProxy;
    m_deferredCalls.add([this, platform, info = plugin->info] { emit platformStarted(platform, info); });
    plugin->state = RunningPluginState::Running;
    Logger::Info("Plugin '{}' started.", pluginId);
}

void PluginManager::onUpdatePersistentStorageFailure(const PluginId& pluginId,
                                                     std::shared_ptr<JsonRpcDispatcher> dispatcher)
{
    RunningPlugin* plugin = endCacheExchange(pluginId, dispatcher);
    if (plugin == nullptr) {
        return;
    }
    m_deferredCalls.add([this, info = plugin->info] { emit platformStartFailed(info); });
}

void PluginManager::onPluginShutdownSuccess(const PluginId& pluginId)
{
    Logger::Info("Received onPluginShutdownSuccess for plugin '{}'.", pluginId);
    RunningPlugin* plugin = findRunningPlugin(pluginId);
    if (plugin == nullptr || plugin->state == RunningPluginState::Shutdown) {
        Logger::Warning("Received onPluginShutdownSuccess but the plugin '{}' is not running anymore.", pluginId);
        return;
    }
    plugin->state = RunningPluginState::ShuttingDown;
    plugin->deadline = m_clock.now() + shuttingDownBudget;
}

void PluginManager::onPluginShutdownFailure(const PluginId& pluginId)
{
    Logger::Info("Received onPluginShutdownFailure for plugin '{}'.", pluginId);
    RunningPlugin* plugin = findRunningPlugin(pluginId);
    if (plugin == nullptr || plugin->state == RunningPluginState::Shutdown) {
        return;
    }
    Logger::Warning("Plugin '{}' shutdown failed, killing process", pluginId);
    killProcess(*plugin);
    markStopped(*plugin);
}

void PluginManager::onPluginNotResponding(const PluginId& pluginId)
{
    RunningPlugin* plugin = findRunningPlugin(pluginId);
    if (plugin == nullptr || plugin->state == RunningPluginState::Shutdown) {
        Logger::Warning("Received OnPluginNotResponding but the plugin is not running anymore.");
        return;
    }
    m_deferredCalls.add([this, info = plugin->info] { emit pluginNotResponding(info); });
}

void PluginManager::killProcess(RunningPlugin& plugin)
{
    if (plugin.pid <= 0) {
        return;
    }
    ::kill(plugin.pid, SIGKILL);
    int status = 0;
    ::waitpid(plugin.pid, &status, 0);
    plugin.pid = -1;
}

void PluginManager::markStopped(RunningPlugin& plugin)
{
    plugin.state = RunningPluginState::Shutdown;
    m_deferredCalls.add([this, info = plugin.info] { emit pluginStopped(info); });
}

void PluginManager::reapEndedProcesses()
{
    for (const auto& plugin : m_plugins) {
        if (plugin->pid <= 0 || plugin->state == RunningPluginState::Shutdown) {
            continue;
        }
        int status = 0;
        if (::waitpid(plugin->pid, &status, WNOHANG) == plugin->pid) {
            plugin->pid = -1;
            if (plugin->state == RunningPluginState::ShutdownSent ||
                plugin->state == RunningPluginState::ShuttingDown) {
                markStopped(*plugin);
            }
        } else if (plugin->state == RunningPluginState::ShuttingDown && m_clock.now() >= plugin->deadline) {
            Logger::Warning("Plugin '{}' did not end after its shutdown, killing process", plugin->info.id);
            killProcess(*plugin);
            markStopped(*plugin);
        }
    }
}

}  // namespace tolvan::plugin_platform
