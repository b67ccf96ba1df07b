/*
 * Qt signals from the plug-in manager, actions and login slots all end here in
 * PluginDetailsCache::setPluginState, which holds the state that the later decisions read back.
 * Actions name a platform, so Platforms first translates it into the id of its plug-in, while
 * manager signals bring the id with them. A stop takes two steps: stopPlugin asks the manager for
 * it, and onPlatformStopped finishes the work when the manager reports back. Two id sets,
 * m_pluginsToRemove and m_pluginsToRestart, carry the purpose of the stop from the first step to
 * the second. initializePlugins has to run before any manager signal can arrive.
 */
#include "external_platforms/internals/PluginLifecycleController.h"

#include "communication/Actions.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccount.h"
#include "external_platforms/PluginNotFoundError.h"
#include "external_platforms/PluginSerialization.h"
#include "external_platforms/internals/ExternalPlatformReports.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "plugin_platform/PluginManagerInterface.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::AvailablePlugin;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PluginId;
using external_platforms_fundamentals::PluginInfo;
using fundamentals::SupportedPlatform;
using service_library::Logger;

// The triggers are handed m_availablePlugins, the map that onPlatformAdded and onPlatformRemoved
// maintain. It is declared before m_startupTriggers in the class, so it is constructed earlier and
// destroyed later; keep that order.
PluginLifecycleController::PluginLifecycleController(Platforms& platforms, PluginDetailsCache& detailsCache,
                                                     plugin_platform::PluginManagerInterface& pluginManager,
                                                     communication::ActionPublisherInterface& publisher,
                                                     UserSignedInCheck isUserSignedIn,
                                                     PluginsStartupTriggers::DisconnectCheck isPlatformDisconnecting)
    : m_platforms(platforms), m_detailsCache(detailsCache), m_pluginManager(pluginManager), m_publisher(publisher),
      m_startupTriggers(platforms, m_availablePlugins, detailsCache, pluginManager, publisher,
                        std::move(isPlatformDisconnecting)),
      m_isUserSignedIn(std::move(isUserSignedIn))
{
}

PluginLifecycleController::~PluginLifecycleController() = default;

// Call once: Qt does not merge repeated connections made this way, so a second call would run
// every handler twice per signal. Direct connections run the slot inside the emit, in the emitting
// thread, so a handler's work is done when the emitting code goes on.
void PluginLifecycleController::initializePlugins()
{
    using Manager = plugin_platform::PluginManagerInterface;
    connect(&m_pluginManager, &Manager::platformDownloaded, this, &PluginLifecycleController::onPlatformDownloaded,
            Qt::DirectConnection);
    connect(&m_pluginManager, &Manager::platformStopped, this, &PluginLifecycleController::onPlatformStopped,
            Qt::DirectConnection);
    connect(&m_pluginManager, &Manager::platformNotResponding, this,
            &PluginLifecycleController::onPlatformNotResponding, Qt::DirectConnection);
    connect(&m_pluginManager, &Manager::platformAdded, this, &PluginLifecycleController::onPlatformAdded,
            Qt::DirectConnection);
    connect(&m_pluginManager, &Manager::platformRemoved, this, &PluginLifecycleController::onPlatformRemoved,
            Qt::DirectConnection);
    connect(&m_startupTriggers, &PluginsStartupTriggers::removePlugin, this, &PluginLifecycleController::removePlugin,
            Qt::DirectConnection);
    connect(&m_startupTriggers, &PluginsStartupTriggers::restartPlugin, this, &PluginLifecycleController::restartPlugin,
            Qt::DirectConnection);
    // Connects signal to signal: the triggers' report is passed on as this controller's own
    // pluginStarted.
    connect(&m_startupTriggers, &PluginsStartupTriggers::pluginStarted, this, &PluginLifecycleController::pluginStarted,
            Qt::DirectConnection);
    connect(&m_startupTriggers, &PluginsStartupTriggers::startAfterStop, this,
            &PluginLifecycleController::startAfterStop, Qt::DirectConnection);
    // The triggers connect after the controller. For a signal both listen to, Qt runs direct slots
    // in connection order, so the controller's handler comes first.
    m_startupTriggers.connectPluginManager();
    // Has to stay last: a plug-in announced during this call is noticed only if the connections
    // above exist.
    m_pluginManager.getAvailablePlugins();
}

void PluginLifecycleController::execute(const communication::Action& action)
{
    // The action is dispatched to the visit overloads here first, so the triggers already see the
    // states this controller has set for the same action.
    action.execute(*this);
    action.execute(m_startupTriggers);
}

void PluginLifecycleController::publishAction(std::unique_ptr<communication::Action> action)
{
    m_publisher.publishAction(std::move(action));
}

void PluginLifecycleController::visit(const OwnedGamesImportedAction& action)
{
    m_detailsCache.setPluginState(m_platforms.pluginId(action.platform()), PluginState::Connected);
}

// A login shows as Synchronizing until OwnedGamesImportedAction for the same platform moves the
// plug-in to Connected.
void PluginLifecycleController::visit(const ShowLoginSuccessAction& action)
{
    m_detailsCache.setPluginState(m_platforms.pluginId(action.platform()), PluginState::Synchronizing);
}

void PluginLifecycleController::visit(const StartPlatformSyncAction& action)
{
    m_detailsCache.setPluginState(m_platforms.pluginId(action.platform()), PluginState::Connected);
}

void PluginLifecycleController::visit(const StopPluginAction& action)
{
    (void)stopPlugin(action.pluginId(), action.remove());
}

void PluginLifecycleController::visit(const SubscriptionsImportedAction& action)
{
    m_detailsCache.setSubscriptions(m_platforms.pluginId(action.platform()), action.subscriptions());
}

// Connection lost: Connected plug-ins become Offline. Connection back: the Offline ones are asked
// to log in again. With one plug-in Connected and one Stopped, a loss changes only the first, and
// the return asks only that one.
void PluginLifecycleController::visit(const communication::InternetConnectivityChangedAction& action)
{
    if (action.isConnected()) {
        // An empty check function counts as not signed in; calling it would throw
        // std::bad_function_call.
        if (m_isUserSignedIn && m_isUserSignedIn()) {
            reauthenticateOfflinePlugins();
        } else {
            Logger::Warning("User is not signed in, so plugins re-authentication will not be done after internet "
                            "connectivity becoming true.");
        }
        return;
    }
    Logger::Info("Setting connected plugins to Offline, as Internet connectivity is offline.");
    for (const auto& [id, plugin] : m_availablePlugins) {
        // currentPluginState throws for an id without details. The loop can rely on it because the
        // cache is refreshed from this same map after each addition and removal.
        if (m_detailsCache.currentPluginState(id) == PluginState::Connected) {
            setPluginOffline(id);
        }
    }
}

void PluginLifecycleController::visit(const LinkAccountFailedAction& action)
{
    setPluginOffline(m_platforms.pluginId(action.platform()));
}

// True means only that the manager accepted the request without throwing; the end of the plug-in
// is reported through onPlatformStopped. False means that the plug-in is not available or that an
// exception was caught and logged.
bool PluginLifecycleController::stopPlugin(const PluginId& id, bool remove)
{
    if (remove) {
        // Marked before the stop is requested, because onPlatformStopped reads the set and may run
        // while the manager's stopPlugin is still executing.
        m_pluginsToRemove.insert(id);
    }
    const auto available = m_availablePlugins.find(id);
    if (available == m_availablePlugins.end()) {
        Logger::Error("Plugin - {} is no longer available to stop.", id);
        return false;
    }
    Logger::Info("Trying to stop plugin - {}.", id);
    try {
        // Disconnecting is set before the manager is called. In the reverse order, a stop reported
        // during the call would set Stopped first and this line would then try to overwrite it.
        m_detailsCache.setPluginState(id, PluginState::Disconnecting);
        m_pluginManager.stopPlugin(available->second.info);
        return true;
    } catch (const std::exception& error) {
        Logger::Error("Failed to stop plugin - platform '{}', error {}.", id.platform(), error.what());
        return false;
    }
}

// A restart is a stop with the id remembered: onPlatformStopped finds it in m_pluginsToRestart and
// emits restartRequested. A second request before that report returns early, so the plug-in is not
// asked to stop twice.
void PluginLifecycleController::restartPlugin(const PluginId& id)
{
    if (m_pluginsToRestart.contains(id)) {
        Logger::Debug("Plugin '{}' is already scheduled to restart", id);
        return;
    }
    // Inserted before the stop, so that a report arriving during stopPlugin already finds the id.
    m_pluginsToRestart.insert(id);
    (void)stopPlugin(id, false);
}

// Unlike restartPlugin, requests no stop, since one is already under way. Repeated calls leave a
// single entry and so lead to a single restart.
void PluginLifecycleController::startAfterStop(const PluginId& id)
{
    m_pluginsToRestart.insert(id);
}

// Second half of each stop, requested or not. Both paths share the clean-up below; they differ in
// the removal, the crash reports and the final state.
void PluginLifecycleController::onPlatformStopped(const PluginInfo& info, bool stoppedOnRequest)
{
    // A copy, so the id stays valid through the signals below whatever their receivers do with the
    // object behind info.
    const PluginId id = info.id;
    if (stoppedOnRequest) {
        Logger::Info("Plugin - {} has stopped.", id);
        if (m_pluginsToRemove.contains(id)) {
            removePlugin(id);
            m_pluginsToRemove.erase(id);
        }
    } else {
        Logger::Error("Plugin - {} has crashed.", id);
        problem_reporter::legacy::ProblemReporter::Instance().plugInCrashed(fmt::format("{}", id));
        (void)problem_reports::ProblemReportSender::instance().send<PlugInCrashedReport>(
            id, m_pluginManager.findInstalledPluginVersion(id));
    }
    // From here on the platform is no longer registered as running, so receivers of the state
    // change and of pluginStopped do not find the old instance there.
    m_platforms.removePlatform(id.platform());
    // Features are cleared before the state because this setter sends nothing itself; the list
    // sent for the state change then already shows them gone.
    m_detailsCache.setPluginsFeatures(id, fundamentals::nullOpt);
    m_detailsCache.setPluginState(id, stoppedOnRequest ? PluginState::Stopped : PluginState::Crashed);
    emit pluginStopped(id);
    // erase returns 1 if a restart was waiting and 0 otherwise. The id is out of the set before
    // the signal goes out, so a receiver can schedule a new restart, and pluginStopped has been
    // handled before the new start is requested.
    if (m_pluginsToRestart.erase(id) != 0) {
        emit restartRequested(id);
    }
}

void PluginLifecycleController::onPlatformNotResponding(const PluginInfo& info)
{
    Logger::Error("Plugin - {} is not responding.", info.id);
    // Set before the stop is requested, so that a stop reported during the call below is applied
    // after NotResponding and not before it.
    m_detailsCache.setPluginState(info.id, PluginState::NotResponding);
    m_pluginManager.stopPlugin(info);
}

void PluginLifecycleController::onPlatformDownloaded(const PluginInfo& info)
{
    Logger::Info("Plugin - {} has been downloaded successfully.", info.id);
    // The version goes in first, so the list sent for the change to Starting already contains it.
    m_detailsCache.setPluginInstalledVersion(info.id, m_pluginManager.findInstalledPluginVersion(info.id));
    // An installed plug-in whose update or repair was installed on its way is starting already.
    if (!m_detailsCache.isPluginInState(info.id, PluginState::Starting) &&
        !m_detailsCache.isPluginInState(info.id, PluginState::StartingSilently)) {
        m_detailsCache.setPluginState(info.id, PluginState::Starting);
    }
}

void PluginLifecycleController::onPlatformAdded(const AvailablePlugin& plugin)
{
    m_availablePlugins.emplace(plugin.info.id, plugin);
    m_detailsCache.setCurrentPlugins(m_availablePlugins);
}

// Once the refresh has dropped the details, currentPluginState throws for this id and stopPlugin
// answers false, so neither may be expected to work for a removed plug-in. An id not in the map is
// simply ignored by erase.
void PluginLifecycleController::onPlatformRemoved(const PluginInfo& info)
{
    m_availablePlugins.erase(info.id);
    m_detailsCache.setCurrentPlugins(m_availablePlugins);
}

// Deletes the stored entries only; the running plug-in, its state and m_availablePlugins stay
// untouched. Reached from the triggers and, for a plug-in stopped with the remove flag, from
// onPlatformStopped.
void PluginLifecycleController::removePlugin(const PluginId& id)
{
    const unsigned long long userId = m_pluginManager.userId();
    if (userId == 0) {
        Logger::Warning("Plugin will not be removed from DB, as userId is empty");
        return;
    }
    // Two separate attempts, each with its own database object: a failure to delete the user's
    // entry is logged and does not keep the plug-in's entry from being deleted.
    try {
        const UserPluginSerialization userPlugin(id.platform(), userId);
        product_storage::tolvan_db::TolvanDb db("Removing authenticated plugin");
        if (sql_fundamentals::hasEntry(db.session(), userPlugin)) {
            sql_fundamentals::deleteEntry(db.session(), userPlugin);
        }
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("Couldn't delete user plugin '{}', error {}.", id, error.what());
    }
    try {
        const PluginSerialization plugin(id);
        product_storage::tolvan_db::TolvanDb db("Removing plugin");
        if (sql_fundamentals::hasEntry(db.session(), plugin)) {
            sql_fundamentals::deleteEntry(db.session(), plugin);
        }
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("Couldn't delete plugin '{}', error {}.", id, error.what());
    }
}

// Catches nothing: a database error reaches onPlatformLoginSuccess, which then leaves the state
// unchanged and logs it.
void PluginLifecycleController::storePlugin(const PluginId& id)
{
    product_storage::tolvan_db::TolvanDb db("Storing plugin");
    db.session() << PluginSerialization(id)
                 << UserPluginSerialization(id.platform(), m_pluginManager.userId(), id.id());
    db.release();
}

// Only Offline counts. A plug-in in ConnectionLost, for example, is passed over.
void PluginLifecycleController::reauthenticateOfflinePlugins()
{
    Logger::Info("Starting to re-authenticate offline plugins.");
    for (const auto& [id, plugin] : m_availablePlugins) {
        if (m_detailsCache.currentPluginState(id) == PluginState::Offline) {
            Logger::Info("Plugin - {} will be reauthenticated.", id);
            publishAction(std::make_unique<InitAuthenticationAction>(id.platform(), true));
        }
    }
}

void PluginLifecycleController::setPluginOffline(const PluginId& id)
{
    Logger::Info("Plugin - {} will be set as offline.", id);
    m_detailsCache.setPluginState(id, PluginState::Offline);
}

void PluginLifecycleController::onPlatformLoginAborted(const SupportedPlatform& platform)
{
    try {
        (void)stopPlugin(m_platforms.pluginId(platform), false);
    } catch (const std::exception& error) {
        Logger::Error("Couldn't stop plugin after platform '{}' login abort, error: {}.", platform, error.what());
    }
}

// Offline makes a failed login a candidate for reauthenticateOfflinePlugins when the connection
// next returns.
void PluginLifecycleController::onPlatformLoginError(const SupportedPlatform& platform)
{
    Logger::Debug("Failed to login into '{}'.", platform);
    setPluginOffline(m_platforms.pluginId(platform));
}

void PluginLifecycleController::onPlatformLoginLost(const SupportedPlatform& platform)
{
    Logger::Debug("Login into '{}' lost, setting plugin status to ConnectionLost.", platform);
    m_detailsCache.setPluginState(m_platforms.pluginId(platform), PluginState::ConnectionLost);
}

// Completes the re-authentication of an Offline plug-in. In another state nothing changes, and the
// user data is neither stored nor shown from here.
void PluginLifecycleController::onPlatformAlreadyLoggedIn(const SupportedPlatform& platform,
                                                          const ExternalUserId& /*userId*/,
                                                          const fundamentals::Optional<std::string>& /*userName*/,
                                                          bool /*silentLogin*/)
{
    const PluginId id = m_platforms.pluginId(platform);
    if (m_detailsCache.currentPluginState(id) == PluginState::Offline) {
        m_detailsCache.setPluginState(id, PluginState::Connected);
    }
}

void PluginLifecycleController::onPlatformLoginSuccess(const ExternalUserId& userId,
                                                       const fundamentals::Optional<std::string>& userName,
                                                       bool silentLogin)
{
    const SupportedPlatform& platform = userId.platform();
    try {
        const PluginId id = m_platforms.pluginId(platform);
        // Stored before the state changes: if storing throws, the plug-in is not shown as
        // Connected. A failure further down leaves Connected in place.
        storePlugin(id);
        m_detailsCache.setPluginState(id, PluginState::Connected);
        m_detailsCache.setUserData(id, fmt::format("{}", userId), userName);
        // Only a silent login that brings a name goes on to the comparison. If the stored name is
        // "Ann" and the login reports "Bob", ExternalUsernameChangedAction is published with
        // "Bob".
        if (!silentLogin || !userName.hasValue()) {
            return;
        }
        ExternalAccount stored(m_pluginManager.userId(), userId);
        {
            product_storage::tolvan_db::TolvanDb db("External account username check");
            db.session() >> stored;
        }
        if (!(stored.userName() == userName)) {
            publishAction(std::make_unique<ExternalUsernameChangedAction>(platform, *userName));
        }
    } catch (const std::exception& error) {
        Logger::Error("Couldn't set plugin state after platform '{}' login success, error {}.", platform, error.what());
    }
}

// A running plug-in is stopped, and onPlatformStopped sets its final state. With none running no
// such report will come, so the stored credentials are removed and Stopped is set here, for each
// available plug-in of the platform.
void PluginLifecycleController::onPlatformLoggedOut(const SupportedPlatform& platform)
{
    try {
        (void)stopPlugin(m_platforms.pluginId(platform), false);
    } catch (const PluginNotFoundError& error) {
        Logger::Info("Alive plugin for platform '{}' couldn't be found.", platform);
        for (const auto& info : findPluginInfo(platform)) {
            m_pluginManager.removeStoredCredentials(m_pluginManager.userId(), info.id);
            m_detailsCache.setPluginState(info.id, PluginState::Stopped);
        }
    } catch (const std::exception& error) {
        Logger::Error("Couldn't stop plugin after platform '{}' logging out, error {}.", platform, error.what());
    }
}

void PluginLifecycleController::onPlatformUserDataRetrieved(const SupportedPlatform& platform,
                                                            fundamentals::Optional<std::string> userId,
                                                            fundamentals::Optional<std::string> userName)
{
    try {
        m_detailsCache.setUserData(m_platforms.pluginId(platform), std::move(userId), std::move(userName));
    } catch (const std::exception& error) {
        Logger::Error("Couldn't set user data for platform '{}', error {}.", platform, error.what());
    }
}

// Returns copies, so the caller's loop does not depend on the map staying unchanged. Empty if no
// available plug-in serves the platform.
std::vector<PluginInfo> PluginLifecycleController::findPluginInfo(const SupportedPlatform& platform) const
{
    std::vector<PluginInfo> infos;
    for (const auto& [id, plugin] : m_availablePlugins) {
        if (id.platform() == platform) {
            infos.push_back(plugin.info);
        }
    }
    return infos;
}

}  // namespace tolvan::external_platforms::internals
