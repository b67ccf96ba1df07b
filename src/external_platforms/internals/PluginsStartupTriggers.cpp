#include "external_platforms/internals/PluginsStartupTriggers.h"

#include "communication/Actions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsApi.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/PluginSerialization.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "external_platforms/internals/PluginStartDecision.h"
#include "external_platforms/internals/PluginStateTransitions.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/TimeoutError.h"
#include "fundamentals/Waiting.h"
#include "plugin_platform/PluginManagerInterface.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <algorithm>
#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::PlatformInterface;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using fundamentals::SupportedPlatform;
using service_library::Logger;

namespace {

bool startupTriggersHasPlatform(const std::vector<ExternalAccount>& accounts, const SupportedPlatform& platform)
{
    return std::any_of(accounts.begin(), accounts.end(), [&platform](const ExternalAccount& account) {
        return account.externalUserId().platform() == platform;
    });
}

// Marks a start failed along the table of legal moves: directly where the table allows it (from
// every state a taken start runs in), or else through stopped (a crashed plug-in's process is
// gone: a start that fails before it began fails from there). A plug-in already failed stays.
// Where the table has neither way (a report of a failure for a plug-in that is running by now)
// the state stays.
void startupTriggersMarkFailed(PluginDetailsCache& cache, const PluginId& id)
{
    constexpr PluginState failed = PluginState::FailedToStart;
    const PluginState current = cache.currentPluginState(id);
    if (current == failed) {
        return;
    }
    if (!isStateTransitionLegal(current, failed) && isStateTransitionLegal(current, PluginState::Stopped)) {
        cache.setPluginState(id, PluginState::Stopped);
    } else if (!isStateTransitionLegal(current, failed)) {
        Logger::Debug("Plugin '{}' stays {}: no move leads from it to {}.", id, current, failed);
        return;
    }
    cache.setPluginState(id, failed);
}

}  // namespace

PluginsStartupTriggers::PluginsStartupTriggers(Platforms& platforms, AvailablePlugins& availablePlugins,
                                               PluginDetailsCache& detailsCache,
                                               plugin_platform::PluginManagerInterface& pluginManager,
                                               communication::ActionPublisherInterface& publisher,
                                               DisconnectCheck isPlatformDisconnecting)
    : m_platforms(platforms), m_detailsCache(detailsCache), m_availablePlugins(availablePlugins),
      m_pluginManager(pluginManager), m_publisher(publisher),
      m_isPlatformDisconnecting(std::move(isPlatformDisconnecting)), m_waitClock(&fundamentals::stdChronoClock)
{
}

PluginsStartupTriggers::~PluginsStartupTriggers() = default;

void PluginsStartupTriggers::setDisconnectWait(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                                               std::chrono::milliseconds interval, std::chrono::milliseconds timeout)
{
    m_waitClock = &clock;
    m_waitInterval = interval;
    m_waitTimeout = timeout;
}

void PluginsStartupTriggers::connectPluginManager()
{
    connect(&m_pluginManager, &plugin_platform::PluginManagerInterface::platformStarted, this,
            &PluginsStartupTriggers::onPlatformStarted, Qt::DirectConnection);
    connect(&m_pluginManager, &plugin_platform::PluginManagerInterface::platformStartFailed, this,
            &PluginsStartupTriggers::onPlatformStartFailed, Qt::DirectConnection);
    connect(&m_pluginManager, &plugin_platform::PluginManagerInterface::getAvailablePluginsFinished, this,
            &PluginsStartupTriggers::onGetPluginsStateFinished, Qt::DirectConnection);
}

void PluginsStartupTriggers::publishAction(std::unique_ptr<communication::Action> action)
{
    m_publisher.publishAction(std::move(action));
}

bool PluginsStartupTriggers::areRequirementsMet() const
{
    Logger::Debug("Requirements for silently starting known plugins: pluginsFetched={} (count: {}), "
                  "qovUserAuthenticated={}, globalExternalAccounts={} (count {}).",
                  m_pluginsFetched, m_availablePlugins.size(), m_qovUserAuthenticated,
                  m_globalExternalAccounts.hasValue(),
                  m_globalExternalAccounts.hasValue() ? m_globalExternalAccounts->size() : 0U);
    return m_globalExternalAccounts.hasValue() && m_pluginsFetched && m_qovUserAuthenticated &&
           m_remoteConfiguration.hasValue();
}

void PluginsStartupTriggers::startKnownPluginsIfReady(const std::vector<ExternalAccount>& accounts)
{
    if (areRequirementsMet()) {
        tryToStartKnownPlugins(accounts, m_availablePlugins);
    }
}

void PluginsStartupTriggers::visit(const communication::QovAuthenticationSuccessAction& /*action*/)
{
    m_qovUserAuthenticated = true;
    if (m_globalExternalAccounts.hasValue()) {
        startKnownPluginsIfReady(*m_globalExternalAccounts);
    } else {
        (void)areRequirementsMet();
    }
}

void PluginsStartupTriggers::visit(const StartPluginAction& action)
{
    startPlugin(action.pluginId(), false);
}

void PluginsStartupTriggers::visit(const ExternalAccountsUpdatedAction& action)
{
    const auto& accounts = action.accounts();
    if (!m_globalExternalAccounts.hasValue()) {
        m_globalExternalAccounts = accounts;
        startKnownPluginsIfReady(accounts);
        return;
    }
    if (*m_globalExternalAccounts == accounts) {
        return;
    }
    std::vector<ExternalAccount> added;
    for (const auto& account : accounts) {
        if (!startupTriggersHasPlatform(*m_globalExternalAccounts, account.externalUserId().platform())) {
            added.push_back(account);
        }
    }
    m_globalExternalAccounts = accounts;
    if (added.empty()) {
        return;
    }
    Logger::Debug("{} new platform(s) added to global external accounts.", added.size());
    startKnownPluginsIfReady(added);
}

void PluginsStartupTriggers::visit(const communication::RemoteConfigRetrievedAction& action)
{
    const std::string& text = action.configuration().text;
    const auto object = json::Object::parse(text);
    if (!object.hasValue()) {
        Logger::Warning("Platforms startup triggers failed to parse Client remote config: {}", text);
        return;
    }
    if (m_remoteConfiguration.hasValue()) {
        m_remoteConfiguration = PluginRemoteConfiguration::fromJson(*object);
        return;
    }
    m_remoteConfiguration = PluginRemoteConfiguration::fromJson(*object);
    if (m_globalExternalAccounts.hasValue()) {
        startKnownPluginsIfReady(*m_globalExternalAccounts);
    } else {
        (void)areRequirementsMet();
    }
}

void PluginsStartupTriggers::startPlugin(const PluginId& id, bool silently)
{
    if (!m_remoteConfiguration.hasValue()) {
        Logger::Warning("Plugin '{}' will not be started, because Client's remote config hasn't been fetched yet.", id);
        return;
    }
    if (!m_remoteConfiguration->shouldStart(id)) {
        Logger::Warning("Plugin '{}' is blocked and will not be started.", id);
        return;
    }
    const auto available = m_availablePlugins.find(id);
    if (available == m_availablePlugins.end()) {
        Logger::Error("Plugin '{}' is no longer available to start.", id);
        return;
    }
    const PluginInfo info = available->second.info;
    // Every start, silent or requested, first or repeated, is decided here and only here.
    const PluginState state = m_detailsCache.currentPluginState(id);
    const PluginStartDecision decision =
        decidePluginStart(state, silently ? PluginStartKind::Silent : PluginStartKind::Requested,
                          m_detailsCache.isPluginCurrentlyInstalled(id), m_platforms.platform(id).lock() != nullptr);
    switch (decision.outcome) {
    case PluginStartOutcome::Restart:
        Logger::Info("Plugin '{}' will be restarted.", id);
        emit restartPlugin(id);
        return;
    case PluginStartOutcome::AlreadyStarted:
        Logger::Error("Plugin '{}' is already started.", id);
        return;
    case PluginStartOutcome::AlreadyStarting:
        Logger::Info("Plugin '{}' is already starting. Ignoring request.", id);
        return;
    case PluginStartOutcome::LeftToTheUser:
        Logger::Info("Plugin '{}' is {}; only its user's request starts it.", id, state);
        return;
    case PluginStartOutcome::AfterTheStop:
        Logger::Info("Plugin '{}' is {}; it starts once it has stopped.", id, state);
        emit startAfterStop(id);
        return;
    case PluginStartOutcome::BeingStopped:
        Logger::Info("Plugin '{}' is {}; a silent start does not follow its stop.", id, state);
        return;
    case PluginStartOutcome::Taken:
        break;
    }
    if (m_globalExternalAccounts.hasValue() && m_isPlatformDisconnecting && m_isPlatformDisconnecting(id.platform())) {
        try {
            // Blocks the platforms thread: the plug-in must not start while its account is unlinked.
            fundamentals::waitWhile([this, &id] { return m_isPlatformDisconnecting(id.platform()); }, *m_waitClock,
                                    m_waitInterval, m_waitTimeout);
        } catch (const fundamentals::TimeoutError&) {
            Logger::Warning("Plugin {} failed to start, as the platform wasn't disconnected.", id);
            startupTriggersMarkFailed(m_detailsCache, id);
            return;
        }
    }
    try {
        Logger::Info("Trying to start Plugin '{}'.", id);
        // The state the start runs in comes before the start, so that a failure, reported at once
        // or by the manager's later steps, and the report of the start move on from it.
        for (const PluginState move : decision.moves) {
            m_detailsCache.setPluginState(id, move);
        }
        if (m_pluginManager.startPlugin(info)) {
            Logger::Info("Plugin {} starting...", id);
        } else {
            Logger::Warning("Plugin {} failed to start.", id);
            startupTriggersMarkFailed(m_detailsCache, id);
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed to start plugin '{}', error {}.", id.platform(), error.what());
        startupTriggersMarkFailed(m_detailsCache, id);
    }
}

void PluginsStartupTriggers::tryToStartKnownPlugins(const std::vector<ExternalAccount>& accounts,
                                                    const AvailablePlugins& available)
{
    Logger::Info("Trying to silently start trusted and known plugins.");
    const unsigned long long userId = m_pluginManager.userId();
    try {
        std::vector<PluginId> known;
        {
            product_storage::tolvan_db::TolvanDb db("Retrieving all known plugins");
            known = allKnownPluginsForUser(userId, db.session());
        }
        for (const auto& account : accounts) {
            const SupportedPlatform& platform = account.externalUserId().platform();
            const auto plugin = std::find_if(available.begin(), available.end(), [&platform](const auto& entry) {
                return entry.first.platform() == platform;
            });
            if (plugin == available.end()) {
                Logger::Debug("There is no available plugin for platform '{}' to be started silently.", platform);
                continue;
            }
            const PluginId id = plugin->first;
            if (isBackendAuthenticationPlatform(platform)) {
                if (!external_platforms_fundamentals::isOfficialPluginId(id)) {
                    Logger::Debug("Available plugin ({}) is not 'trusted'.", id);
                } else if (account.isTrusted()) {
                    Logger::Debug("Trying to start 'trusted' plugin '{}'.", id);
                    startPlugin(id, true);
                } else {
                    Logger::Debug("Globally connected account to '{}' is marked as not 'trusted'.", platform);
                }
                continue;
            }
            if (std::find(known.begin(), known.end(), id) == known.end()) {
                Logger::Debug("No 'knownLocalPlugin' to silently start globally connected plugin {}.", id);
            } else if (m_pluginManager.hasStoredCredentials(userId, id)) {
                Logger::Debug("Trying to start 'known' plugin '{}'.", id);
                startPlugin(id, true);
            } else {
                Logger::Warning("Plugin '{}' cannot be silently started as there are no cached credentials.",
                                plugin->second.info.name);
                emit removePlugin(id);
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("Error while retrieving all known plugins for user '{}'. {}", userId, error.what());
    }
}

void PluginsStartupTriggers::onPlatformStarted(std::weak_ptr<PlatformInterface> platform, const PluginInfo& info)
{
    const PluginId& id = info.id;
    Logger::Info("Plugin '{}', started successfully.", id);
    const auto locked = platform.lock();
    if (!locked) {
        Logger::Warning("Plugin '{}' is dead on arrival.", id);
        return;
    }
    try {
        m_platforms.addPlatform(id, platform);
        m_detailsCache.setPluginsFeatures(id, locked->supportedFeatures());
        const PluginState previous = m_detailsCache.currentPluginState(id);
        m_detailsCache.setPluginState(id, PluginState::Connecting);
        emit pluginStarted(id, platform, previous == PluginState::StartingSilently);
    } catch (const std::exception& error) {
        Logger::Error("Failed to add platform (plugin ID {}) to the platforms. Error {}", id, error.what());
    }
}

void PluginsStartupTriggers::onPlatformStartFailed(const PluginInfo& info)
{
    // A start refused at once was marked failed when the manager refused it; its report follows
    // from the manager's next step and is the same failure.
    if (m_detailsCache.isPluginInState(info.id, PluginState::FailedToStart)) {
        Logger::Debug("Plugin '{}' failed to start; already marked as failed.", info.id);
        return;
    }
    Logger::Error("Plugin '{}' failed to start.", info.id);
    startupTriggersMarkFailed(m_detailsCache, info.id);
}

void PluginsStartupTriggers::onGetPluginsStateFinished(const std::set<AvailablePlugin>& plugins)
{
    m_pluginsFetched = true;
    m_availablePlugins.clear();
    for (const auto& plugin : plugins) {
        m_availablePlugins.emplace(plugin.info.id, plugin);
    }
    m_detailsCache.setCurrentPlugins(m_availablePlugins);
    if (m_globalExternalAccounts.hasValue()) {
        startKnownPluginsIfReady(*m_globalExternalAccounts);
    } else {
        (void)areRequirementsMet();
    }
}

}  // namespace tolvan::external_platforms::internals
