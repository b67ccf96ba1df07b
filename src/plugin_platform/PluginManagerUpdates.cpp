// The plug-in manager's availability, update checks and the download-install-start flow.
#include "plugin_platform/PluginManager.h"

#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/StringAlgorithms.h"
#include "plugin_platform/internals/PlugInDownloadFailure.h"
#include "plugin_platform/internals/PluginArchiveVerifier.h"
#include "plugin_platform/internals/PluginUpdateCheckListeners.h"
#include "plugin_platform/internals/PluginUpdateInstaller.h"
#include "plugin_platform/internals/RemotePluginHttpClient.h"
#include "preferences/ConfigPreferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"

#include <QByteArray>
#include <fmt/format.h>

#include <map>
#include <utility>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using external_platforms_fundamentals::PluginSupportType;
using internals::PluginManifest;
using internals::RemotePluginClientInterface;
using service_library::Logger;

const std::string pluginInstallChannel = "PluginInstall";

// Both reports of a failed download: the legacy one and the typed one; any thread.
void reportPluginDownloadFailure(const PluginInfo& info,
                                 const fundamentals::Optional<fundamentals::Version>& installedVersion)
{
    problem_reporter::legacy::ProblemReporter::Instance().plugInDownloadFailure(fmt::format("{}", info.id));
    problem_reports::ProblemReportSender::instance().send<internals::PlugInDownloadFailure>(
        info.id.platform(), fundamentals::Optional<PluginId>(info.id), installedVersion);
}

}  // namespace

// Opens a round of checks: count is the number of answers still awaited, and each must later be
// settled by one pluginChecked or addPluginToUpdate. With a count of 0 nothing is awaited and the
// set is empty, so the round is over at once and isCheckInProgress returns false.
void PluginManager::CheckVersionState::startPluginCheck(std::size_t count)
{
    const std::lock_guard lock(m_mutex);
    m_remaining = count;
    m_pluginsToUpdate.clear();
}

// Settles one plug-in that brings no update. The guard matters because the counter is unsigned: a
// surplus call at 0 would otherwise wrap to a huge number and the round would never end.
void PluginManager::CheckVersionState::pluginChecked()
{
    const std::lock_guard lock(m_mutex);
    if (m_remaining > 0) {
        --m_remaining;
    }
}

// Settles one plug-in whose update was saved. Counter and set change under one lock, so a reader
// cannot see the count reach 0 while the last plug-in is still absent from the set.
void PluginManager::CheckVersionState::addPluginToUpdate(const PluginInfo& info)
{
    const std::lock_guard lock(m_mutex);
    if (m_remaining > 0) {
        --m_remaining;
    }
    m_pluginsToUpdate.insert(info);
}

// A round with updates stays in progress after its last answer, until extractPluginsIfFinished
// takes the set. Example: of 3 plug-ins two are up to date and one was downloaded; the counter is
// 0 but the set holds 1, so this is still true and a new round cannot clear an update that was not
// yet announced.
bool PluginManager::CheckVersionState::isCheckInProgress() const
{
    const std::lock_guard lock(m_mutex);
    return m_remaining != 0 || !m_pluginsToUpdate.empty();
}

// Returns the updates once and leaves the set empty, which also ends the round. An empty result
// has two meanings the caller cannot tell apart: answers are still awaited, or nothing was
// downloaded.
std::set<PluginInfo> PluginManager::CheckVersionState::extractPluginsIfFinished()
{
    const std::lock_guard lock(m_mutex);
    if (m_remaining != 0 || m_pluginsToUpdate.empty()) {
        return {};
    }
    return std::exchange(m_pluginsToUpdate, {});
}

// The catalogue's answer, on the HTTP thread: stored, then merged on the manager's thread.
class PluginManager::GetAvailablePluginsListener : public RemotePluginClientInterface::GetAvailablePluginsListener {
public:
    explicit GetAvailablePluginsListener(PluginManager& manager) : m_manager(manager) {}

    void onSuccess(const std::set<AvailablePlugin>& plugins) override
    {
        Logger::ChannelDebug(pluginInstallChannel, "Fetched {} remote plugins infos.", plugins.size());
        try {
            product_storage::tolvan_db::TolvanDb db("Storing Available plugins");
            for (const auto& plugin : plugins) {
                plugin.store(db.session());
            }
            db.release();
        } catch (const std::exception& error) {
            Logger::Error("Failed to store available plugins: {}", error_handling::shortErrorMessage(error));
        }
        // Posted even when storing failed, since the database is just a cache for later failures.
        // The task copies the set and refers to the manager rather than to this listener, which
        // may be gone by the time it runs; the manager must outlive the task.
        m_manager.post([&manager = m_manager, plugins] { manager.onGetAvailablePluginsFinished(plugins); });
    }

    void onFailure(FailureReason reason) override
    {
        Logger::Warning("Failed to fetch remote plugin infos - will use only local ones; reason {}",
                        static_cast<int>(reason));
        // Declared outside the try so that a failed read still leaves a set to post. Even an empty
        // one leads to getAvailablePluginsFinished, with the official and local plug-ins in it.
        std::set<AvailablePlugin> cached;
        try {
            product_storage::tolvan_db::TolvanDb db("Retrieving cached Available plugins");
            // Rows an older version stored are read by the rule the catalogue's reader keeps.
            cached = external_platforms_fundamentals::allAvailablePlugins(db.session());
            std::erase_if(cached, [](const AvailablePlugin& plugin) {
                if (isPlainPluginId(plugin.info.id)) {
                    return false;
                }
                Logger::Warning("Cached available plugin {} cannot name a plugin folder; skipped", plugin.info.id);
                return true;
            });
        } catch (const std::exception& error) {
            Logger::Error("Failed to read cached available plugins: {}", error_handling::shortErrorMessage(error));
        }
        m_manager.post([&manager = m_manager, cached] { manager.onGetAvailablePluginsFinished(cached); });
    }

private:
    PluginManager& m_manager;
};

// The state is shared with the manager and must outlive this listener. The update version is what
// gets written to the version file; the installed one serves the report of a failed download.
PluginManager::DownloadPluginUpdateListener::DownloadPluginUpdateListener(
    PluginPathHelper pathHelper, CheckVersionState& state, PluginInfo info,
    const internals::PluginArchiveVerifier& verifier, fundamentals::Version installed, fundamentals::Version update)
    : GetRemotePluginContentListener(std::move(pathHelper), std::move(info)), m_state(state), m_verifier(verifier),
      m_installed(installed), m_update(update)
{
}

void PluginManager::DownloadPluginUpdateListener::onGetRemotePluginContentSuccess(const std::string& content)
{
    // Whatever fails here still ends this plug-in's check, so that the check finishes.
    try {
        Logger::ChannelInfo(pluginInstallChannel, "Fetched content of plugin '{}' version {}.", m_info.id, m_update);
        // Nothing of an archive the publisher did not sign reaches the disk.
        if (!m_verifier.verify(m_info.id, content, signature())) {
            // The failure path settles the check and sends the reports, so an archive that does
            // not verify is handled like a download that failed. Nothing more may be done with the
            // content after this call.
            onGetRemotePluginContentFailure(FailureReason::InvalidResponse);
            return;
        }
        if (!savePluginArchive(content)) {
            Logger::Error("Failed to save update for plugin '{}'.", m_info.id);
            checked();
            return;
        }
        // Written after the archive, because downloadedVersion trusts this file alone: a version
        // recorded before a failed save would make later checks skip an archive that is not there.
        // If this write fails, the update is still announced, and a later check may download it
        // again.
        if (!savePluginVersionFile(m_update)) {
            Logger::Warning("Failed to save plugin '{}' version to. Will still download the update.", m_info.id);
        }
        // m_checked lets the first outcome win. Once this plug-in has been settled, it is neither
        // added to the updates nor counted down a second time.
        if (!std::exchange(m_checked, true)) {
            m_state.addPluginToUpdate(m_info);
        }
    } catch (const std::exception& error) {
        Logger::Warning("Failed to save update for plugin '{}': {}", m_info.id,
                        error_handling::shortErrorMessage(error));
        checked();
    }
}

void PluginManager::DownloadPluginUpdateListener::onGetRemotePluginContentFailure(FailureReason reason)
{
    // Comes before the logging and the reports, so that an exception from either cannot leave the
    // round waiting for this plug-in.
    checked();
    try {
        Logger::Warning("Failed to download plugin update content, plugin {}; reason {}", m_info.id,
                        static_cast<int>(reason));
        reportPluginDownloadFailure(m_info, m_installed);
    } catch (const std::exception& error) {
        Logger::Warning("Failed to report the failed download of plugin '{}': {}", m_info.id,
                        error_handling::shortErrorMessage(error));
    }
}

// Writes the version as text for GetRemotePluginVersionListener::downloadedVersion to parse in a
// later check. Returns false when the file cannot be written; the caller treats that as a warning.
bool PluginManager::DownloadPluginUpdateListener::savePluginVersionFile(const fundamentals::Version& version) const
{
    const std::string path = m_pathHelper.downloadedPluginArchiveVersionFilename(m_info);
    const std::string text = fmt::format("{}", version);
    if (!file_system::writeToFile(file_system::Path(path),
                                  QByteArray(text.data(), static_cast<qsizetype>(text.size())))) {
        Logger::Error("Failed to save plugin version file '{}'.", path);
        return false;
    }
    return true;
}

// Settles the plug-in without an update, at most once. For example, a failed verification calls
// this through the failure path; an exception caught afterwards would call it again, and that
// second call changes nothing.
void PluginManager::DownloadPluginUpdateListener::checked()
{
    if (!std::exchange(m_checked, true)) {
        m_state.pluginChecked();
    }
}

PluginManager::GetRemotePluginVersionListener::GetRemotePluginVersionListener(
    RemotePluginClientInterface& client, PluginPathHelper pathHelper, CheckVersionState& state,
    const internals::PluginArchiveVerifier& verifier, PluginManifest manifest)
    : m_client(client), m_pathHelper(std::move(pathHelper)), m_state(state), m_verifier(verifier),
      m_manifest(std::move(manifest))
{
}

void PluginManager::GetRemotePluginVersionListener::onSuccess(const fundamentals::Version& remote)
{
    // Every failure of this answer still ends this plug-in's check: a check that never ends
    // refuses every later one.
    try {
        compareAndDownload(remote);
    } catch (const std::exception& error) {
        Logger::Warning("Failed to check the update of plugin {}: {}", m_manifest.info.id,
                        error_handling::shortErrorMessage(error));
        m_state.pluginChecked();
    }
}

void PluginManager::GetRemotePluginVersionListener::onFailure(FailureReason reason)
{
    m_state.pluginChecked();
    Logger::Warning("Failed to fetch remote version for plugin '{}'; reason {}.", m_manifest.info.id,
                    static_cast<int>(reason));
}

// Passes two gates before downloading: the remote version must be newer than the installed one and
// newer than the one already downloaded. With 1.2 installed and 1.3 remote, a version file saying
// 1.3 ends the check without announcing the plug-in again, while one saying 1.2 leads to a
// download. An installed 1.4 stops at the first gate, so nothing is downgraded.
void PluginManager::GetRemotePluginVersionListener::compareAndDownload(const fundamentals::Version& remote)
{
    const PluginId& id = m_manifest.info.id;
    Logger::ChannelInfo(pluginInstallChannel, "Fetched remote version {} for plugin {} remote plugins infos", remote,
                        id);
    if (!(m_manifest.version < remote)) {
        m_state.pluginChecked();
        return;
    }
    Logger::ChannelInfo(pluginInstallChannel, "Plugin {} has new version {}", id, remote);
    const fundamentals::Version downloaded = downloadedVersion();
    if (!(downloaded < remote)) {
        m_state.pluginChecked();
        Logger::ChannelInfo(pluginInstallChannel, "Update version '{}' already downloaded for plugin '{}'.", downloaded,
                            id);
        return;
    }
    Logger::ChannelInfo(pluginInstallChannel, "Start downloading update version {} for plugin {}", remote, id);
    // An exception here reaches onSuccess, which settles the check, because no download listener
    // exists yet. After the listener is created, exceptions from the request are caught below
    // instead, so that the same plug-in is not settled by both.
    const std::string url = internals::getPluginUpdateUrl(m_manifest.info);
    // Shared rather than handed over, because the catch block below still needs the listener after
    // it was passed to the client.
    auto listener = std::make_shared<DownloadPluginUpdateListener>(m_pathHelper, m_state, m_manifest.info, m_verifier,
                                                                   m_manifest.version, remote);
    // From here the download's listener ends the check, once, also when the request fails to go out.
    try {
        m_client.getRemotePluginContent(url, listener);
    } catch (const std::exception& error) {
        Logger::Warning("Failed to request the update of plugin {}: {}", id, error_handling::shortErrorMessage(error));
        listener->onGetRemotePluginContentFailure(
            RemotePluginClientInterface::GetRemotePluginContentListener::FailureReason::RequestFailed);
    }
}

fundamentals::Version PluginManager::GetRemotePluginVersionListener::downloadedVersion() const
{
    const auto text = file_system::fileContents(
        file_system::Path(m_pathHelper.downloadedPluginArchiveVersionFilename(m_manifest.info)));
    if (!text.hasValue()) {
        return fundamentals::Version(0, 0, 0, 0);
    }
    try {
        return fundamentals::Version(fundamentals::string_algorithms::trim(*text));
    } catch (const std::exception& error) {
        Logger::Warning("Failed to retrieve version for plugin '{}': {}", m_manifest.info.id,
                        error_handling::shortErrorMessage(error));
        return fundamentals::Version(0, 0, 0, 0);
    }
}

// A start that needs a download or an installation first: content on the HTTP thread, the
// installation's result on the manager's thread; every change of the entry is posted.
class PluginManager::DownloadInstallStartPluginListener
    : public RemotePluginClientInterface::GetRemotePluginContentListener,
      public internals::PluginUpdateInstaller::PluginUpdateInstallListener,
      public std::enable_shared_from_this<DownloadInstallStartPluginListener> {
public:
    // A repair installs the release over a damaged installation of the same version.
    DownloadInstallStartPluginListener(PluginManager& manager, PluginInfo info, bool repair = false)
        : GetRemotePluginContentListener(manager.m_pathHelper, std::move(info)), m_manager(manager), m_repair(repair)
    {
    }

    void onGetRemotePluginContentSuccess(const std::string& content) override
    {
        // Verified before it is kept; the installer checks the kept signature once more.
        if (!m_manager.m_verifier->verify(m_info.id, content, signature()) || !savePluginArchive(content)) {
            Logger::Error("Failed to save downloaded plugin '{}'.", m_info.id);
            // The entry belongs to the manager's thread, so the change is posted. The id is copied
            // because the listener may no longer exist when the task runs.
            m_manager.post([&manager = m_manager, id = m_info.id] { manager.setStartingFailed(id); });
            return;
        }
        // The captured shared pointer keeps the listener alive until the manager's thread runs the
        // installation. This and install() rely on shared_from_this, so the listener has to be
        // created with make_shared.
        m_manager.post([&manager = m_manager, self = shared_from_this()] { self->install(manager); });
    }

    void onGetRemotePluginContentFailure(FailureReason /*reason*/) override
    {
        Logger::Error("Failed to download plugin content for plugin '{}'.", m_info.id);
        // The report is sent from inside the task because the installed version is asked of the
        // manager, on its own thread. The entry is marked first, so the failed state does not
        // depend on the report.
        m_manager.post([&manager = m_manager, info = m_info] {
            manager.setStartingFailed(info.id);
            reportPluginDownloadFailure(info, manager.findInstalledPluginVersion(info.id));
        });
    }

    void OnPluginUpdateInstallResult(const fundamentals::Optional<PluginManifest>& manifest) override
    {
        if (!manifest.hasValue()) {
            Logger::Error("Failed to install plugin '{}', starting failed.", m_info.id);
            m_manager.post([&manager = m_manager, id = m_info.id] { manager.setStartingFailed(id); });
            return;
        }
        m_manager.post([&manager = m_manager, info = m_info, manifest = *manifest] {
            // The entry is looked up again by id, since it may have left the running list while
            // the installation ran. In that case the start ends here quietly: no signal and no
            // launch.
            RunningPlugin* plugin = manager.findRunningPluginById(info.id);
            if (plugin == nullptr) {
                return;
            }
            plugin->state = RunningPluginState::ReadyToStart;
            // The entry takes over the installed manifest's info, while platformDownloaded still
            // carries the info the start was requested with. State and info are set before the
            // signal, so a directly connected listener sees the finished entry; the pointer is not
            // used after it, as a listener may change the running list.
            plugin->info = manifest.info;
            emit manager.platformDownloaded(info);
            manager.startReadyToStartPlugin(manifest);
        });
    }

    // Runs on the manager's thread and looks up the installed plug-in at this moment, not when the
    // download began. A repair has to allow the same version: with a damaged 1.4 installed and a
    // 1.4 archive fetched, the rule for older versions would not cover the replacement.
    void install(PluginManager& manager)
    {
        using Replaces = internals::PluginUpdateInstaller::Replaces;
        manager.m_installer->installPluginUpdate(m_info, manager.findInstalledPlugin(m_info.id), shared_from_this(),
                                                 m_repair ? Replaces::SameOrOlderVersion : Replaces::OlderVersion);
    }

private:
    PluginManager& m_manager;
    bool m_repair;
};

void PluginManager::getAvailablePlugins()
{
    m_remoteClient->getAvailablePlugins(std::make_unique<GetAvailablePluginsListener>(*this));
}

// Merges three sources into one entry per plug-in id: the received catalogue or cache, the
// built-in official list and the local installations. A local plug-in wins with its own info and
// version but keeps the support type of its candidate. Example: the catalogue offers A and B and A
// is installed; the result has the local A with the catalogue's support type, and B marked as not
// installed.
void PluginManager::onGetAvailablePluginsFinished(const std::set<AvailablePlugin>& received)
{
    using external_platforms_fundamentals::isOfficialPlatform;
    Logger::Info("Got available {} plugins from remote", received.size());
    std::map<PluginId, AvailablePlugin> candidates;
    for (const auto& entry : received) {
        if (isOfficialPlatform(entry.info.id.platform())) {
            Logger::Debug("Remotely available plugin '{}' will not be added to availablePlugins, as the platform '{}' "
                          "is marked official.",
                          entry.info.id, entry.info.id.platform());
            continue;
        }
        // emplace keeps the first entry for an id, so a second one with the same id is dropped.
        candidates.emplace(entry.info.id, entry);
    }
    for (const auto& official : external_platforms_fundamentals::officialPlugins()) {
        candidates.emplace(official.id, AvailablePlugin(official, PluginSupportType::Official, fundamentals::nullOpt));
    }
    std::set<AvailablePlugin> result;
    for (const auto& local : getLocalPlugins()) {
        const PluginId& id = local.info.id;
        // On an official platform a local plug-in is listed only if its id is an official one;
        // local plug-ins of other platforms pass.
        if (isOfficialPlatform(id.platform()) && !external_platforms_fundamentals::isOfficialPluginId(id)) {
            Logger::Info("Local plugin '{}' with path '{}' will not be added to available plugins, as platform '{}' "
                         "is marked official, and plugin is not trusted.",
                         id, local.directory, id.platform());
            continue;
        }
        Logger::Info("Adding local plugin '{}' with path '{}' to available plugins", id, local.directory);
        // Stands for a local plug-in that no other source knows. A matching candidate replaces it
        // and is erased, otherwise the plug-in would be added a second time by the last loop.
        PluginSupportType supportType = PluginSupportType::CommunityManuallyAdded;
        if (const auto candidate = candidates.find(id); candidate != candidates.end()) {
            supportType = candidate->second.supportType;
            candidates.erase(candidate);
        }
        result.insert(AvailablePlugin(local.info, supportType, local.version));
    }
    for (auto& [id, candidate] : candidates) {
        Logger::Info("Adding plugin '{}' to available plugins", id);
        // What remains has no local counterpart in the result, so the flag is cleared whatever the
        // received or cached entry said.
        candidate.info.installed = false;
        result.insert(candidate);
    }
    emit getAvailablePluginsFinished(result);
}

void PluginManager::checkInstalledPluginsUpdatesAndDownload()
{
    if (m_checkVersionState.isCheckInProgress()) {
        throw error_handling::TracedError("checkInstalledPluginsUpdatesAndDownload in progress");
    }
    // Addresses are collected first to know how many answers to expect. Of five local plug-ins,
    // one with neither url nor updateUrl and one whose address cannot be built are left out, and
    // the round starts with 3.
    std::vector<std::pair<PluginManifest, std::string>> checks;
    for (const auto& manifest : getLocalPlugins()) {
        if (!manifest.info.url.hasValue() && !manifest.info.updateUrl.hasValue()) {
            continue;
        }
        try {
            checks.emplace_back(manifest, internals::getPluginUpdateUrl(manifest.info));
        } catch (const error_handling::TracedError& error) {
            Logger::Warning("Failed to get update url for plugin {}: {}", manifest.info.id, error.message());
        }
    }
    // Counted before any request goes out, so that no answer is counted before its request.
    m_checkVersionState.startPluginCheck(checks.size());
    for (auto& [manifest, url] : checks) {
        auto listener = std::make_unique<GetRemotePluginVersionListener>(*m_remoteClient, m_pathHelper,
                                                                         m_checkVersionState, *m_verifier, manifest);
        try {
            m_remoteClient->getRemotePluginVersion(url, std::move(listener));
        } catch (const std::exception& error) {
            Logger::Warning("Failed to fetch remote version for plugin '{}'; reason {}.", manifest.info.id,
                            error_handling::shortErrorMessage(error));
            // A request that could not be sent brings no answer, so it is settled here and the
            // loop goes on with the other plug-ins.
            m_checkVersionState.pluginChecked();
        }
    }
}

void PluginManager::processUpdateChecks()
{
    const auto now = m_clock.now();
    // A period of 0 or less turns the periodic check off. Elapsed time is cut to whole seconds:
    // with a period of 3600, 3599.9 seconds count as 3599 and the check is not yet due.
    if (m_updateTimerPeriod.count() > 0 &&
        std::chrono::duration_cast<std::chrono::seconds>(now - m_updateTimerStart) >= m_updateTimerPeriod) {
        Logger::Info("Starting to check available plugins versions");
        if (m_checkVersionState.isCheckInProgress()) {
            Logger::Warning("Checking available plugins versions in progress, skipping");
        } else {
            try {
                checkInstalledPluginsUpdatesAndDownload();
            } catch (const std::exception& error) {
                Logger::Warning("Checking available plugins versions failed: {}",
                                error_handling::shortErrorMessage(error));
            }
        }
        // The timer restarts even when the check was skipped or failed, so the next try comes a
        // full period later and not at the next call. The interval is read again here, so a
        // changed preference takes effect after the running period; without one it is an hour.
        m_updateTimerStart = now;
        m_updateTimerPeriod =
            preferences::config_preferences::checkPluginUpdateInterval().valueOr(std::chrono::seconds(3600));
    }
    // Polled here so that the signal is emitted on the manager's thread, although the updates were
    // gathered by listeners. Taking the set also permits the next round.
    if (auto found = m_checkVersionState.extractPluginsIfFinished(); !found.empty()) {
        emit pluginsToUpdate(found);
    }
    m_remoteClient->processData();
    m_installer->processData();
}

// Goes straight to the installer, without a download. The listener's OnPluginUpdateInstallResult
// then either starts the plug-in or marks it StartingFailed.
void PluginManager::installAndStart(const PluginInfo& pluginInfo)
{
    Logger::ChannelInfo(pluginInstallChannel, "Plugin {} requires update/installation", pluginInfo.id);
    m_installer->installPluginUpdate(pluginInfo, findInstalledPlugin(pluginInfo.id),
                                     std::make_shared<DownloadInstallStartPluginListener>(*this, pluginInfo));
}

void PluginManager::downloadInstallAndStart(const PluginInfo& pluginInfo)
{
    // Built before the state changes, so an exception for a missing address leaves the entry as it
    // was. The plug-in must already be in the running list.
    const std::string url = internals::getPluginUpdateUrl(pluginInfo);
    findRunningPluginById(pluginInfo.id)->state = RunningPluginState::Downloading;
    m_remoteClient->getRemotePluginContent(url,
                                           std::make_shared<DownloadInstallStartPluginListener>(*this, pluginInfo));
}

// Returns true when the download took over the start: the entry is then Downloading, and the
// listener later launches it or marks it failed. False means nothing was changed in the entry and
// the caller still has a failed start to deal with.
bool PluginManager::fetchDamagedPluginAgain(RunningPlugin& plugin, const PluginManifest& manifest)
{
    const PluginId& id = manifest.info.id;
    std::string url;
    try {
        // Comes before the id is recorded, so a plug-in without a usable address does not use up
        // its single attempt.
        url = internals::getPluginUpdateUrl(manifest.info);
    } catch (const error_handling::TracedError& error) {
        Logger::Warning("Plugin {} cannot be fetched again: {}", id, error.message());
        return false;
    }
    // Once: a release whose program cannot be executed either must not be fetched at every start.
    if (!m_fetchedAgain.insert(id).second) {
        Logger::Warning("Plugin {} was fetched again before; its program still cannot be executed", id);
        return false;
    }
    Logger::Warning("Program {} of plugin {} cannot be executed; fetching the plugin again from its release",
                    manifest.path, id);
    // No process was started: nothing of this launch is left to watch.
    plugin.executor.reset();
    plugin.state = RunningPluginState::Downloading;
    m_remoteClient->getRemotePluginContent(
        url, std::make_shared<DownloadInstallStartPluginListener>(*this, plugin.info, true));
    return true;
}

// Takes an id instead of an entry because it is called from posted tasks: the entry may have been
// removed since, and then there is nothing to mark.
void PluginManager::setStartingFailed(const PluginId& pluginId)
{
    if (RunningPlugin* plugin = findRunningPluginById(pluginId); plugin != nullptr) {
        plugin->state = RunningPluginState::StartingFailed;
    }
}

}  // namespace tolvan::plugin_platform
