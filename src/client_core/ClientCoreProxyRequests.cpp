/*
 * Passes requests on in one of three ways: as a published action or notification, as an emitted
 * signal or event for other parts of the application, or as a call on the core. Methods that use
 * m_core test it first, since a request can arrive before the core is built, and they then do less
 * or nothing. Where tryProduct finds no installed product, the request ends with a log line.
 * External events go through a processor that is built on first use, once the core and its job
 * queue are ready, and is then kept for later events.
 */
#include "client_core/ClientCoreProxy.h"

#include "authentication/OnlineStateMonitor.h"
#include "client_application/ExternalEventProcessor.h"
#include "client_core/ClientCore.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "error_handling/TracedError.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/GameTrackerInterface.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductSettings.h"
#include "product_management/UpdateCheckMode.h"
#include "service_library/Logger.h"
#include "ui/ClientNotificationsFactory.h"
#include "ui/ClientUiNotification.h"
#include "user_library/CacheManagement.h"
#include "user_library/ScreenshotLocation.h"

#include <fmt/ostream.h>

#include <exception>

// The remaining requests of the pages, the native menu and the application: folders, verification,
// update checks, language, store links, sign-out, end-user agreements and external events.
namespace TolvanClient {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::service_library::Logger;

// Kept beside the processor, which holds it by reference.
struct ClientCoreProxy::ExternalEventParts {
    // The game play is what the external events read of the games the proxy launched.
    explicit ExternalEventParts(tolvan::game_tracking::GameTrackerInterface& gamePlay) : tracker(gamePlay) {}
    // Not owned. The tracker must outlive this struct, because the processor is handed the same
    // reference.
    tolvan::game_tracking::GameTrackerInterface& tracker;
    std::unique_ptr<tolvan::client_application::ExternalEventProcessor> processor;
};

void ClientCoreProxy::onShowSettingsWindowRequest()
{
    publishAction(std::make_unique<tolvan::communication::ShowSettingsWindowAction>());
}

void ClientCoreProxy::onUserLibraryChanged()
{
    if (!m_core) {
        return;
    }
    // The refresh names no release, unlike onUserChangedReleaseData, and takes the language from
    // the preferences at the moment of the call, so a language change is picked up by the next
    // library change.
    tolvan::user_library::cache_management::updateCachedGamesFromBackends(
        tolvan::preferences::Preferences::Instance().language());
}

void ClientCoreProxy::onUserChangedReleaseData(const GameReleaseKey& key)
{
    if (!m_core) {
        return;
    }
    // Only the one changed release is refreshed, as a list with a single key, which spares the
    // wider refresh that onUserLibraryChanged asks for.
    tolvan::user_library::cache_management::updateSelectedCacheFromBackends({key});
}

void ClientCoreProxy::handleOpenStoreUrlRequest(const std::string& url)
{
    publishAction(
        std::make_unique<tolvan::communication::ShowStoreAction>(tolvan::fundamentals::Optional<std::string>(url)));
}

void ClientCoreProxy::handleFocusMainWindow()
{
    emit bringMainWindowToFrontRequested(true);
}

void ClientCoreProxy::handleBrowsePath(
    const std::shared_ptr<tolvan::frontend_communication::BrowsePathRequest>& request)
{
    // Copies the shared pointer and not the request, so subscribers work on the same request
    // object the caller holds.
    auto copy = request;
    browsePathEvent.notify(this, copy);
}

void ClientCoreProxy::handleLoadPageError(const std::string& /*text*/)
{
    publishUiNotification(tolvan::ui::ClientNotificationsFactory::CreateLoadPageError());
}

void ClientCoreProxy::handleApplicationUpdateRequest()
{
    emit restartClient(tolvan::client_application::RestartContext::PendingUpdate);
}

void ClientCoreProxy::handleEulaResponse(const GameReleaseKey& key, bool accepted)
{
    emit eulaResponseReady(key, accepted);
}

void ClientCoreProxy::showEulaScreen(GameReleaseKey key)
{
    Logger::Info("Sending 'ShowEulaScreenAction' for grk '{}'.", fmt::streamed(key));
    publishAction(std::make_unique<tolvan::communication::ShowEulaScreenAction>(key));
}

void ClientCoreProxy::handlePauseDownloadsWhenPlayingChanged(bool /*value*/)
{
    // The core reads the setting itself, so that it never acts on a value older than the stored one.
    if (m_core) {
        m_core->updateGameLaunchedPauseState();
    }
}

// Works in stages that do not depend on each other: without a core or without desktop
// notifications that stage is skipped, and the action is still published. The cached installation
// data goes first, so it is already cleared when the action announces the new language.
void ClientCoreProxy::handleLanguageChanged(const tolvan::fundamentals::language::Language& language)
{
    if (m_core) {
        // No product id is given here, while the manual update in visit clears the cache for its
        // one product.
        m_core->clearInstallationDataCache(tolvan::fundamentals::nullOpt);
    }
    if (m_desktopNotifications) {
        m_desktopNotifications->changeLanguage(language);
    }
    publishAction(std::make_unique<tolvan::communication::ClientLanguageChangedAction>(language));
}

// Resolves the folder from the product id and hands it to whoever listens for the path event. The
// installation folder needs an installed product, while the screenshot folder is looked up without
// that check.
void ClientCoreProxy::handleShowFolderRequested(const GameReleaseKey& key, tolvan::client_base::FolderType type)
{
    using tolvan::client_base::FolderType;
    const tolvan::fundamentals::ProductId productId(key);
    std::string folder;
    switch (type) {
    case FolderType::Screenshots:
        folder = tolvan::user_library::screenshotLocation(productId);
        break;
    case FolderType::Installation: {
        const auto product = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
        if (!product) {
            Logger::Warning("Show folder request received for not installed product {}; ignoring", productId.str());
            return;
        }
        folder = product->installPath();
        break;
    }
    default:
        // An enumerator without a case here is logged by its number and opens nothing, so a new
        // folder type needs its own case above.
        Logger::Error("Unknown FolderType '{}' passed", static_cast<int>(type));
        return;
    }
    // An empty path means there is no folder to show, and the request ends without an event.
    if (!folder.empty()) {
        goToPathLocationRequestedEvent.notify(this, folder);
    }
}

// Runs as an install request for what is already there: same product, DLCs, language, path and
// auto-update setting, taken from the installed record. Nothing the user chose changes through a
// verification. An exception from the lookup or from the request is logged and does not reach the
// caller.
void ClientCoreProxy::handleVerifyGame(const tolvan::fundamentals::ProductId& productId)
{
    try {
        const auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
        const auto& identification = product.buildIdentification;
        handleInstallProductRequest(tolvan::ui::ProductSyncRequest(productId, identification.dlcs,
                                                                   identification.language, product.installPath(),
                                                                   false, product.settings.autoUpdateEnabled, true));
    } catch (const std::exception& error) {
        Logger::Error("Failed to handle game verification for '{}'. {}", productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    }
}

// Picks the check mode from two settings and the flag. With auto-update off for the product, the
// mode is ForceCheck whatever forceUpdate says. With it on, forceUpdate true gives ForceUpdate and
// false gives Regular.
void ClientCoreProxy::handleCheckForUpdates(const GameReleaseKey& key, bool forceUpdate)
{
    using tolvan::product_management::UpdateCheckMode;
    const tolvan::fundamentals::ProductId productId(key);
    const auto product = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
    if (!product) {
        Logger::Info("Ignoring manual check for updates because product '{}' is not installed.", productId.str());
        return;
    }
    if (!m_core) {
        return;
    }
    // Combines the product's own setting with the global preference, so neither of them should be
    // read alone to decide the mode.
    const bool autoUpdate = tolvan::product_management::isAutoUpdateEnabled(
        product->settings.autoUpdateEnabled, tolvan::preferences::Preferences::Instance().featureAutoUpdateGames());
    if (!autoUpdate) {
        m_core->scheduleSingleProductCheckTask("manual check for updates (auto-updates disabled)", productId,
                                               UpdateCheckMode::ForceCheck);
        return;
    }
    m_core->scheduleSingleProductCheckTask("manual check for updates (auto-updates enabled)", productId,
                                           forceUpdate ? UpdateCheckMode::ForceUpdate : UpdateCheckMode::Regular);
}

// Starts an update at once through a job, where handleCheckForUpdates schedules a check. Both the
// installed product and the core must be there, or nothing is queued.
void ClientCoreProxy::visit(const tolvan::communication::QovUpdateGameAction& action)
{
    const tolvan::fundamentals::ProductId productId(action.key());
    const auto product = tolvan::product_management::InstalledProducts::Instance().tryProduct(productId);
    if (!product) {
        Logger::Error("Cannot trigger manual update for product '{}': it is not installed.", productId.str());
        return;
    }
    if (!m_core) {
        return;
    }
    Logger::Info("Triggering manual update for product '{}'.", productId.str());
    // Cleared before the job is added, so the update does not start from installation data cached
    // earlier for this product.
    m_core->clearInstallationDataCache(productId);
    // Works on a copy, because the build id is dropped below and the installed product's record
    // must keep its own.
    auto identification = product->buildIdentification;
    // The newest build of the installed branch, with the installed DLCs and language.
    identification.buildId.reset();
    const auto result = m_core->addUpdateProductJob(identification, false);
    if (result.code != tolvan::scheduling::JobAddingCode::Success) {
        Logger::Error("Failed scheduling update of product '{}'.", productId.str());
    }
}

void ClientCoreProxy::handleLogoutRequest()
{
    // Signing out goes ahead when the core is signed in or when the monitor reports
    // AuthorizedOffline. The second case matters because a user can be authorized offline while
    // isSignedIn is false; testing only the core would ignore that request.
    const bool signedIn = m_core && m_core->isSignedIn();
    const auto state = tolvan::authentication::OnlineStateMonitor::Instance().state();
    if (!signedIn && state != tolvan::authentication::OnlineState::AuthorizedOffline) {
        Logger::Info("Logout user command ignored, because authorization is already cleared");
        return;
    }
    Logger::Info("Logout user received. Signing out.");
    if (m_core) {
        m_core->signOut();
    }
    // Reached even without a core, so an offline sign-out also ends the periodic cloud storage
    // sync.
    stopPeriodicCloudStorageSyncTimer();
}

// Checks readiness in order: event, core, initialized flag, job queue. Each later test relies on
// the earlier ones, as the job queue is asked through the core. An event that comes too early is
// refused with a reason and is not kept for later, so the sender has to try again.
void ClientCoreProxy::handleExternalEvent(std::unique_ptr<tolvan::client_application::ExternalEvent> event)
{
    using tolvan::client_application::CommandDecision;
    if (!event) {
        return;
    }
    // Whoever waits for the event hears why it goes no further.
    const auto notYet = [&event](const std::string& what) {
        Logger::Warning("Received external event but {}.", what);
        // The reason uses the first word of the text: "core is not initialized" gives "its core is
        // not ready". A new text must therefore start with the name of the part that is not ready.
        event->decision().decide(CommandDecision::refused("the running client is still starting (its " +
                                                          what.substr(0, what.find(' ')) +
                                                          " is not ready); try again in a moment"));
    };
    if (!m_core) {
        notYet("core is not constructed");
        return;
    }
    if (!m_coreInitializedFlag.load()) {
        notYet("core is not initialized");
        return;
    }
    try {
        // Asked inside the try block, so an exception from the query is answered as a failed
        // command.
        if (!m_core->isJobQueueInitialized()) {
            notYet("job queue is not initialized");
            return;
        }
        if (!m_externalEventParts) {
            // Built in a local and moved into the member last. If the processor's constructor
            // throws, the member stays empty and the next event builds the parts again. The game
            // play must exist by now, as it is dereferenced.
            auto parts = std::make_unique<ExternalEventParts>(*m_gamePlay);
            parts->processor = std::make_unique<tolvan::client_application::ExternalEventProcessor>(
                *m_core, *this, *this, tolvan::authentication::OnlineStateMonitor::Instance(),
                tolvan::preferences::Preferences::Instance(), *this, parts->tracker, *this);
            m_externalEventParts = std::move(parts);
        }
        m_externalEventParts->processor->process(event);
    } catch (const std::exception& error) {
        const std::string reason = tolvan::error_handling::shortErrorMessage(error);
        Logger::Error("Error while processing external message. {}", reason);
        // A store that failed (another program holds the database past the wait) is a failed command.
        event->decision().decide(CommandDecision::failed(reason));
    }
}

}  // namespace TolvanClient
