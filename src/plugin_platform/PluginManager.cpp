#include "plugin_platform/PluginManager.h"

#include "backend_apis/ClientConventions.h"
#include "error_handling/TracedError.h"
#include "file_system/DirectoryListing.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileContents.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/SimpleHttpClientProcessor.h"
#include "operating_system/LocalPeers.h"
#include "plugin_platform/internals/AuthenticationProxy.h"
#include "plugin_platform/internals/Capabilities.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "plugin_platform/internals/PluginExecutorLinux.h"
#include "plugin_platform/internals/PluginManagerListeners.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/internals/PluginUpdateInstaller.h"
#include "plugin_platform/internals/RemotePluginHttpClient.h"
#include "plugin_platform/internals/StreamSocketServer.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using internals::JsonRpcDispatcher;
using internals::PluginManifest;
using service_library::Logger;

constexpr unsigned int managerMaxPendingCalls = 8;
constexpr std::chrono::milliseconds capabilitiesTimeout{10000};
constexpr std::chrono::milliseconds initializeCacheTimeout{10000};
constexpr std::chrono::seconds shuttingDownBudget{5};
// The start budget, from the launch to a started platform: the connection, the capabilities and
// the cache exchange.
constexpr int connectionBudgetSeconds = 30;
constexpr int capabilitiesBudgetSeconds = 10;
constexpr int cacheBudgetSeconds = 10;
constexpr std::chrono::seconds startBudget{connectionBudgetSeconds + capabilitiesBudgetSeconds + cacheBudgetSeconds};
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

// Whether a failed execution of an installed program says that the program file itself is damaged
// or gone (not a format the system runs, unreadable, not a file), which its release can mend.
bool pluginProgramIsDamaged(int error)
{
    return error == ENOEXEC || error == EACCES || error == ENOENT || error == EIO || error == EISDIR ||
           error == ELIBBAD;
}

// Whether the two texts are equal, in a time that does not tell how much of a guess was right.
bool sameHandshake(const std::string& left, const std::string& right)
{
    return !left.empty() && left.size() == right.size() && CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

// The folder of a manifest directly in `subFolder`, as the manifest's path names it: the listed
// text itself when it is already an absolute path without empty, "." or ".." parts.
std::string pluginManagerManifestFolder(const std::string& subFolder, const std::string& manifestPath)
{
    const bool clean = !subFolder.empty() && subFolder.front() == '/' && subFolder.back() != '/' &&
                       subFolder.find("//") == std::string::npos && subFolder.find("/./") == std::string::npos &&
                       subFolder.find("/../") == std::string::npos && !subFolder.ends_with("/.") &&
                       !subFolder.ends_with("/..");
    return clean ? subFolder : file_system::Path(manifestPath).parent().string();
}

}  // namespace

PluginManagerInterface::PluginManagerInterface()
{
    qRegisterMetaType<std::weak_ptr<external_platforms_fundamentals::PlatformInterface>>();
    qRegisterMetaType<PluginInfo>();
    qRegisterMetaType<external_platforms_fundamentals::AvailablePlugin>();
    qRegisterMetaType<std::set<external_platforms_fundamentals::AvailablePlugin>>();
    qRegisterMetaType<std::set<PluginInfo>>();
}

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
    throw std::logic_error(fmt::format("Unrecognised conversion of the strong enumeration type RunningPluginState({}) "
                                       "to its weak type mapping.",
                                       static_cast<int>(state)));
}

PluginManager::PluginManager(const fundamentals::PauseSignal& pauseSignal, std::string pluginsRoot,
                             std::vector<std::string> searchFolders, std::string interpreterPath,
                             std::string runnerScriptPath, std::function<unsigned long long()> userId,
                             KeyValueStorageFactory& storageFactory, std::string workingDirectory,
                             std::string logsFolder, Clock* clock)
    : m_locations{std::move(pluginsRoot), std::move(searchFolders), std::move(interpreterPath),
                  std::move(runnerScriptPath), std::move(logsFolder)},
      m_workingDirectory(std::move(workingDirectory)), m_userId(std::move(userId)), m_storageFactory(storageFactory),
      m_clock(clock != nullptr ? *clock : m_steadyClock),
      m_httpClient(std::make_unique<http::SimpleHttpClientProcessor>(backend_apis::qovUserAgent(), pauseSignal,
                                                                     fundamentals::nullOpt)),
      m_pathHelper(m_locations.pluginsRoot), m_verifier(std::make_unique<internals::PluginArchiveVerifier>(
                                                 preferences::config_preferences::pluginPublisherKey())),
      m_installer(std::make_unique<internals::PluginUpdateInstaller>(m_pathHelper, *m_verifier)),
      m_server(std::make_unique<internals::StreamSocketServer>(Poco::Net::SocketAddress("127.0.0.1", 0))),
      m_updateTimerStart(m_clock.now()),
      m_updateTimerPeriod(preferences::config_preferences::checkPluginUpdateDelay().valueOr(std::chrono::seconds(45))),
      m_remoteClient(std::make_unique<internals::RemotePluginHttpClient>(
          m_httpClient->sender(), internals::configuredRemotePluginLocations(), *m_verifier))
{
    if (!m_locations.pluginsRoot.empty()) {
        file_system::createDirectory(file_system::Path(m_pathHelper.installedPluginsFolder()));
        file_system::createDirectory(file_system::Path(m_pathHelper.downloadedPluginsFolder()));
    }
}

PluginManager::~PluginManager()
{
    // A pending handshake call's listener holds its dispatcher: the calls are ended first, so that
    // the dispatchers can go. The platforms and connections go before their processes are ended.
    // An answer arriving meanwhile is dropped (it would start the next handshake step, with the
    // storage and platforms that are going); the rounds hear the aborted calls' last reports.
    m_ending = true;
    for (int round = 0; round < 3; ++round) {
        for (const auto& dispatcher : m_pendingConnections) {
            dispatcher->cancelAllRequests();
            dispatcher->processData();
        }
    }
    m_pendingConnections.clear();
    m_connectionsToDrop.clear();
    // Answers of the HTTP thread use the remote client, the queue and the check state: the HTTP
    // client ends first, so that no answer arrives while they go.
    m_httpClient.reset();
    m_remoteClient.reset();
    m_installer.reset();
    // No plug-in process outlives the client's manager: each is killed and reaped here, so no
    // orphan keeps running third-party code after the client has let go of it.
    for (auto& plugin : m_plugins) {
        plugin->platform.reset();
        if (plugin->executor) {
            m_killedExecutors.push_back(std::move(plugin->executor));
        }
    }
    for (const auto& executor : m_killedExecutors) {
        if (executor->isAlive()) {
            executor->stop();
            while (executor->isAlive()) {
                ::usleep(1000);
            }
        }
    }
}

void PluginManager::enablePlatformNotifying(bool /*enable*/) {}

unsigned short PluginManager::port() const
{
    return m_server->address().port();
}

bool PluginManager::hasStoredCredentials(unsigned long long userId, const PluginId& pluginId)
{
    internals::PluginAuthenticationCache cache(m_storageFactory.storageForPluginCredentials(userId, pluginId));
    return cache.HasStoredCredentials();
}

void PluginManager::removeStoredCredentials(unsigned long long userId, PluginId pluginId)
{
    internals::PluginAuthenticationCache cache(m_storageFactory.storageForPluginCredentials(userId, pluginId));
    cache.Clear();
}

std::set<PluginManifest> PluginManager::getLocalPlugins() const
{
    std::vector<std::string> folders{m_pathHelper.installedPluginsFolder()};
    folders.insert(folders.end(), m_locations.searchFolders.begin(), m_locations.searchFolders.end());
    std::set<PluginManifest> result;
    std::unordered_set<std::string> guids;
    for (const std::string& folder : folders) {
        Logger::Debug("Will search for plugins in folder {}", folder);
        // The plug-in folders one level below, in the order the folder lists them (none when it
        // cannot be listed); each is read relative to the listed folder, a lookup of two parts.
        file_system::forEachSubDirectory(file_system::Path(folder), [&](const file_system::SubDirectoryEntry& sub) {
            // One opening reads the manifest; a folder without one is no plug-in and said nothing of.
            const std::string manifestPath = fundamentals::path_algorithms::appendPath(sub.path, "manifest.json");
            const std::string relative = std::string(sub.name) + "/manifest.json";
            const auto read = file_system::readRegularFileAt(sub.listedFolder, relative.c_str(), manifestPath);
            if (read.outcome == file_system::RegularFileRead::Outcome::Missing) {
                return;
            }
            if (read.outcome == file_system::RegularFileRead::Outcome::Unreadable) {
                Logger::Warning("Failed to read content of plugin manifest file {}", manifestPath);
                return;
            }
            const internals::ManifestFolderAt at{sub.listedFolder, sub.name};
            auto manifest = internals::parseManifestText(
                manifestPath, pluginManagerManifestFolder(sub.path, manifestPath), read.content, &at);
            if (!manifest.hasValue()) {
                return;
            }
            manifest->info.installed = true;
            if (!guids.insert(manifest->info.id.id()).second) {
                Logger::Warning("Plugin with guid '{}' was already found.", manifest->info.id.id());
                return;
            }
            const auto position = result.lower_bound(*manifest);
            if (position != result.end() && !(*manifest < *position)) {
                Logger::Warning("Plugin '{}' was already found.", manifest->info.id);
            } else {
                Logger::Debug("Adding plugin '{}' with path '{}'.", manifest->info.id, manifest->directory);
                result.insert(position, std::move(*manifest));
            }
        });
    }
    return result;
}

fundamentals::Optional<PluginManifest> PluginManager::findInstalledPlugin(const PluginId& pluginId) const
{
    for (const auto& manifest : getLocalPlugins()) {
        if (manifest.info.id == pluginId) {
            return manifest;
        }
    }
    return fundamentals::nullOpt;
}

fundamentals::Optional<PluginManifest> PluginManager::findInstalledPlugin(const PluginInfo& pluginInfo) const
{
    return findInstalledPlugin(pluginInfo.id);
}

fundamentals::Optional<fundamentals::Version> PluginManager::findInstalledPluginVersion(const PluginId& pluginId) const
{
    const auto manifest = findInstalledPlugin(pluginId);
    if (!manifest.hasValue()) {
        return fundamentals::nullOpt;
    }
    return manifest->version;
}

bool PluginManager::isPluginDownloaded(const PluginInfo& pluginInfo) const
{
    return file_system::fileExists(file_system::Path(m_pathHelper.downloadedPluginArchiveFilename(pluginInfo)));
}

bool PluginManager::startPlugin(const PluginInfo& pluginInfo)
{
    if (RunningPlugin* running = findRunningPluginById(pluginInfo.id); running != nullptr) {
        throw error_handling::TracedError(fmt::format("Plugin '{}' is already running or downloading (state {}).",
                                                      pluginInfo.id, toString(running->state)));
    }
    // Checked before the entry exists: an id that names no folder can never start, and must not
    // hold an entry that refuses every later start.
    if (!isPlainPluginId(pluginInfo.id)) {
        Logger::Warning("Plugin id {} cannot name a plugin folder; not started", pluginInfo.id);
        post([this, info = pluginInfo] { emit platformStartFailed(info); });
        return false;
    }
    m_plugins.push_back(std::make_unique<RunningPlugin>(pluginInfo, makeHandshakeToken()));
    try {
        if (isPluginDownloaded(pluginInfo)) {
            m_plugins.back()->state = RunningPluginState::Installing;
            installAndStart(pluginInfo);
            return true;
        }
        if (const auto manifest = findInstalledPlugin(pluginInfo.id); manifest.hasValue()) {
            return startReadyToStartPlugin(*manifest);
        }
        downloadInstallAndStart(pluginInfo);
    } catch (...) {
        // The start did not happen: reported, and a later one must be accepted.
        removeEntry(pluginInfo.id);
        post([this, info = pluginInfo] { emit platformStartFailed(info); });
        throw;
    }
    return true;
}

bool PluginManager::startReadyToStartPlugin(const PluginManifest& manifest)
{
    RunningPlugin* plugin = findRunningPluginById(manifest.info.id);
    if (plugin == nullptr) {
        throw error_handling::TracedError(fmt::format("Given plugin {} is not running", manifest.info.id));
    }
    const std::string logName = fundamentals::path_algorithms::replaceIllegalFilenameCharacters(
        fmt::format("plugin-{platform}-{pluginId}.log", fmt::arg("platform", manifest.info.id.platform().str()),
                    fmt::arg("pluginId", manifest.info.id.id())),
        "_");
    std::string program;
    std::vector<std::string> arguments;
    switch (manifest.type) {
    case PluginManifest::PluginType::Executable:
        program = manifest.path;
        break;
    case PluginManifest::PluginType::Script:
        program = m_locations.interpreter;
        arguments = {m_locations.runnerScript, manifest.path};
        break;
    default:
        throw error_handling::TracedError("Unsupported plugin type");
    }
    arguments.push_back(plugin->handshake);
    arguments.push_back(std::to_string(port()));
    arguments.push_back(fundamentals::path_algorithms::appendPath(m_locations.logsFolder, logName));
    auto executor =
        std::make_unique<internals::PluginExecutorLinux>(std::move(program), m_workingDirectory, std::move(arguments));
    const bool started = executor->start();
    const int startError = executor->startError();
    plugin->executor = std::move(executor);
    if (!started) {
        Logger::Error("Failed to start plugin '{}'.", manifest.info.id);
        if (manifest.type == PluginManifest::PluginType::Executable && pluginProgramIsDamaged(startError) &&
            fetchDamagedPluginAgain(*plugin, manifest)) {
            return true;
        }
        plugin->state = RunningPluginState::StartingFailed;
        return false;
    }
    Logger::Info("Plugin {} process started, waiting for {} s for connection + {} for capabilities + {} for "
                 "persistent storage",
                 manifest.info.id, connectionBudgetSeconds, capabilitiesBudgetSeconds, cacheBudgetSeconds);
    plugin->state = RunningPluginState::Initializing;
    plugin->deadline = m_clock.now() + startBudget;
    return true;
}

void PluginManager::stopPlugin(const PluginInfo& pluginInfo)
{
    Logger::Info("Request to stop plugin {}", pluginInfo.id);
    RunningPlugin* plugin = findRunningPluginById(pluginInfo.id);
    if (plugin == nullptr) {
        throw error_handling::TracedError(fmt::format("Given plugin {} is not running", pluginInfo.id));
    }
    if (plugin->state != RunningPluginState::Running) {
        Logger::Warning("Failed to stop plugin {} because is not in running state, state {}", pluginInfo.id,
                        toString(plugin->state));
        return;
    }
    plugin->platform->Shutdown(std::make_shared<PluginShutdownListener>(*this, pluginInfo.id));
    plugin->state = RunningPluginState::ShutdownSent;
}

void PluginManager::post(std::function<void()> call)
{
    m_deferredCalls.add([call = std::move(call)] {
        try {
            call();
        } catch (const std::exception& error) {
            Logger::Error("Plug-in manager call failed: {}", error_handling::shortErrorMessage(error));
        }
    });
}

void PluginManager::processData()
{
    processUpdateChecks();
    acceptConnections();
    // A copy: a listener may put connections into the drop set meanwhile, never into this one.
    const auto pending = m_pendingConnections;
    for (const auto& dispatcher : pending) {
        dispatcher->processData();
    }
    for (const auto& dispatcher : m_connectionsToDrop) {
        m_pendingConnections.erase(dispatcher);
    }
    m_connectionsToDrop.clear();
    processRunningPlugins();
    m_deferredCalls.callAllAndClean();
    removeEndedEntries();
}

void PluginManager::removeEndedEntries()
{
    // A killed process is reaped in a later step, so that it neither stays a zombie nor makes
    // the step wait.
    std::erase_if(m_killedExecutors, [](const auto& executor) { return !executor->isAlive(); });
    for (auto& plugin : m_plugins) {
        if (plugin->state == RunningPluginState::Shutdown && plugin->executor && plugin->executor->isAlive()) {
            m_killedExecutors.push_back(std::move(plugin->executor));
        }
    }
    std::erase_if(m_plugins, [](const auto& plugin) { return plugin->state == RunningPluginState::Shutdown; });
}

void PluginManager::acceptConnections()
{
    std::vector<Poco::Net::StreamSocket> accepted;
    try {
        accepted = m_server->getAcceptedConnections();
    } catch (const Poco::Exception& error) {
        Logger::Warning("Failed to accept a plugin connection: {}", error.displayText());
    }
    for (auto& socket : accepted) {
        // Only a process of this user may get to the handshake, and with it to the cache; a peer
        // that left before it could be asked is no one's.
        const operating_system::LocalPeer owner = operating_system::localPeerOf(socket.impl()->sockfd());
        if (owner.verdict != operating_system::LocalPeerVerdict::ThisUser) {
            m_refusedPeers.refused(owner);
            socket.close();
            continue;
        }
        Poco::Net::SocketAddress peer;
        try {
            peer = socket.peerAddress();
        } catch (const Poco::Exception&) {
            socket.close();
            continue;
        }
        // Requests are single short lines: none may wait for the acknowledgement of the one before.
        socket.setNoDelay(true);
        Logger::Info("Received connection from {}; sending {} request", peer.toString(),
                     internals::ipc::method::GET_CAPABILITIES);
        auto dispatcher = std::make_shared<JsonRpcDispatcher>(
            std::make_unique<internals::PluginTransportSocket>(std::move(socket)), m_clock, managerMaxPendingCalls);
        dispatcher->callMethod(internals::ipc::method::GET_CAPABILITIES,
                               Poco::JSON::Object::Ptr(new Poco::JSON::Object),
                               std::make_shared<CapabilitiesListener>(*this, dispatcher), capabilitiesTimeout, false);
        m_pendingConnections.insert(dispatcher);
    }
}

void PluginManager::processRunningPlugins()
{
    const auto now = m_clock.now();
    for (const auto& plugin : m_plugins) {
        if (plugin->executor && plugin->state != RunningPluginState::Shutdown && !plugin->executor->isAlive()) {
            const RunningPluginState previous = plugin->state;
            Logger::Info("Plugin {} stopped, previous state {}", plugin->info.id, toString(previous));
            plugin->state = RunningPluginState::Shutdown;
            if (previous == RunningPluginState::StartingFailed) {
                post([this, info = plugin->info] { emit platformStartFailed(info); });
            } else {
                const bool graceful =
                    previous == RunningPluginState::ShutdownSent || previous == RunningPluginState::ShuttingDown;
                post([this, info = plugin->info, graceful] { emit platformStopped(info, graceful); });
            }
        } else if (!plugin->executor && plugin->state == RunningPluginState::StartingFailed) {
            // A start whose download, installation or launch failed ends here, so that a later start
            // of the plug-in is accepted.
            plugin->state = RunningPluginState::Shutdown;
            post([this, info = plugin->info] { emit platformStartFailed(info); });
        }
        switch (plugin->state) {
        case RunningPluginState::Running:
        case RunningPluginState::ShutdownSent:
            plugin->platform->processData();
            break;
        case RunningPluginState::Initializing:
            if (plugin->deadline < now) {
                Logger::Warning("Plugin {} started, no capabilities response, killing process", plugin->info.id);
                plugin->executor->stop();
                plugin->state = RunningPluginState::Shutdown;
                post([this, info = plugin->info] { emit platformStartFailed(info); });
            }
            break;
        case RunningPluginState::ShuttingDown:
            if (plugin->deadline < now) {
                Logger::Warning("Plugin {} shutting down, no shutdown response, killing process", plugin->info.id);
                plugin->executor->stop();
                plugin->state = RunningPluginState::Shutdown;
                post([this, info = plugin->info] { emit platformStopped(info, false); });
            }
            break;
        default:
            break;
        }
    }
}

PluginManager::RunningPlugin* PluginManager::findRunningPluginByHandshake(const std::string& token)
{
    for (const auto& plugin : m_plugins) {
        if (sameHandshake(plugin->handshake, token)) {
            return plugin.get();
        }
    }
    return nullptr;
}

PluginManager::RunningPlugin* PluginManager::findRunningPluginById(const PluginId& pluginId)
{
    for (const auto& plugin : m_plugins) {
        if (plugin->info.id == pluginId) {
            return plugin.get();
        }
    }
    return nullptr;
}

void PluginManager::removeEntry(const PluginId& pluginId)
{
    std::erase_if(m_plugins, [&](const auto& plugin) { return plugin->info.id == pluginId; });
}

void PluginManager::dropConnection(const std::shared_ptr<JsonRpcDispatcher>& dispatcher)
{
    m_connectionsToDrop.insert(dispatcher);
}

void PluginManager::onCapabilitiesSuccess(const internals::CapabilitiesResponse& response,
                                          std::shared_ptr<JsonRpcDispatcher> dispatcher)
{
    if (m_ending) {
        dropConnection(dispatcher);
        return;
    }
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
        post([this, info = plugin->info] { emit platformStartFailed(info); });
        return;
    }
    plugin->features = response.features;
    const PluginId pluginId = plugin->info.id;
    fundamentals::KeyValueStorage& storage = m_storageFactory.storageForPlugin(m_userId(), pluginId);
    dispatcher->setPluginDescription(platform);
    dispatcher->registerOnNotificationCallback(pushCacheMethod, [&storage](const JsonRpcDispatcher::Params& params) {
        // A push replaces the whole cache, which only the plug-in writes: one without a readable
        // "data" leaves it empty rather than keeping what the plug-in no longer stands by.
        storage.clear();
        for (const auto& [key, value] : internals::parsePersistentCache(params)) {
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
    RunningPlugin* plugin = findRunningPluginById(pluginId);
    if (plugin == nullptr) {
        Logger::Warning("Plugin '{}' not found.", pluginId);
    }
    return plugin;
}

void PluginManager::onUpdatePersistentStorageSuccess(const PluginId& pluginId,
                                                     std::shared_ptr<JsonRpcDispatcher> dispatcher)
{
    RunningPlugin* plugin = endCacheExchange(pluginId, dispatcher);
    if (plugin == nullptr || m_ending) {
        return;
    }
    fundamentals::KeyValueStorage& credentials = m_storageFactory.storageForPluginCredentials(m_userId(), pluginId);
    // A second connection with the token of a running plug-in hands over again: its new proxy
    // replaces the old one.
    plugin->platform =
        std::make_shared<PluginPlatformProxy>(plugin->info, credentials, m_userId, std::move(dispatcher), m_clock);
    plugin->platform->Initialize(pluginId.platform(), plugin->features);
    plugin->platform->setOperationalStateListener(std::make_shared<PluginOperationalStateListener>(*this, pluginId));
    std::weak_ptr<external_platforms_fundamentals::PlatformInterface> platform = plugin->platform;
    post([this, platform, info = plugin->info] { emit platformStarted(platform, info); });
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
    post([this, info = plugin->info] { emit platformStartFailed(info); });
}

// A plug-in's report reaches the manager as a deferred call: its answer can be read on the
// platform's own turn, after the manager's step, while the process's end is seen in the manager's
// next step, before that step runs its deferred calls. So on a busy machine the end may be handled
// first: the entry has ended and its stop is posted. A report then must leave it ended, or it
// would hold off the start the stop's end asks for ("already running") and tell the stop a second
// time once the ended process is seen again. What each report does, by the entry's state:
//   shutdown's success, entry ShutdownSent   -> ShuttingDown until the process ends or its budget
//   shutdown's failure, entry ShutdownSent   -> killed, Shutdown, the stop posted (not graceful)
//   not responding, entry Running            -> told at once
//   any report, no entry, Shutdown (ended), or anything else (a later start of the plug-in, a
//   report that came twice, a shutdown under way)
//                                            -> nothing: the state stays
PluginManager::RunningPlugin* PluginManager::entryAwaiting(const PluginId& pluginId, RunningPluginState awaiting,
                                                           std::string_view report)
{
    RunningPlugin* plugin = findRunningPluginById(pluginId);
    if (plugin == nullptr) {
        Logger::Warning("Received {} but the plugin '{}' is not running anymore.", report, pluginId);
        return nullptr;
    }
    if (plugin->state != awaiting) {
        Logger::Info("Received {} for plugin '{}' in state {}: it changes nothing.", report, pluginId,
                     toString(plugin->state));
        return nullptr;
    }
    return plugin;
}

void PluginManager::onPluginShutdownSuccess(const PluginId& pluginId)
{
    Logger::Info("Received onPluginShutdownSuccess for plugin '{}'.", pluginId);
    RunningPlugin* plugin = entryAwaiting(pluginId, RunningPluginState::ShutdownSent, "onPluginShutdownSuccess");
    if (plugin == nullptr) {
        return;
    }
    plugin->state = RunningPluginState::ShuttingDown;
    plugin->deadline = m_clock.now() + shuttingDownBudget;
}

void PluginManager::onPluginShutdownFailure(const PluginId& pluginId)
{
    Logger::Info("Received onPluginShutdownFailure for plugin '{}'.", pluginId);
    RunningPlugin* plugin = entryAwaiting(pluginId, RunningPluginState::ShutdownSent, "onPluginShutdownFailure");
    if (plugin == nullptr) {
        return;
    }
    Logger::Warning("Plugin '{}' shutdown failed, killing process", pluginId);
    if (plugin->executor) {
        plugin->executor->stop();
    }
    plugin->state = RunningPluginState::Shutdown;
    post([this, info = plugin->info] { emit platformStopped(info, false); });
}

void PluginManager::onPluginNotResponding(const PluginId& pluginId)
{
    // Told in this deferred call, where its state was checked: posted again, it would come a step
    // later, after an end of the process or a new start of the plug-in that it no longer concerns.
    const RunningPlugin* plugin = entryAwaiting(pluginId, RunningPluginState::Running, "onPluginNotResponding");
    if (plugin != nullptr) {
        emit platformNotResponding(plugin->info);
    }
}

}  // namespace tolvan::plugin_platform
