/*
 * Connects cloud save synchronization in the client core with the user interface and the stored
 * sync history. Requests travel inward from the periodic timer, setting changes and dialog answers
 * to `m_core`, and they are dropped when there is no core. Sync events travel outward as published
 * actions, desktop notifications and timestamps written to the database. Conflicts and exceeded
 * quotas make a round trip: the event opens a dialog and the answer comes back through a handler,
 * unless single game mode answers it on the spot. `m_singleGameMode` also decides whether the
 * periodic timer may exist.
 */
#include "client_core/ClientCoreProxy.h"

#include "client_core/ClientCore.h"
#include "client_core/ProductNotices.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "cloud_storage/CloudSynchronization.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SingleGameMode.h"
#include "game_tracking/GamePlay.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/Timer.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "website_data_legacy/ProductDetails.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace TolvanClient {

namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::service_library::Logger;
using tolvan::service_message_interchange::CloudSyncContext;
using tolvan::service_message_interchange::CloudSyncResult;
using tolvan::service_message_interchange::QuotaExceededResponse;

// Gives the raw tick count since the clock's epoch, in the time point's own unit, so the text
// suits logs rather than display. An unset time becomes "<NULL>" instead of being dereferenced.
std::string
syncTimeText(const tolvan::fundamentals::Optional<tolvan::cloud_storage::CloudSynchronization::TimePoint>& time)
{
    return time ? std::to_string(time->time_since_epoch().count()) : std::string("<NULL>");
}

}  // namespace

// A non-null `m_cloudStorageSyncTimer` is what marks the timer as running, so repeated calls leave
// the existing timer and its schedule alone.
void ClientCoreProxy::startPeriodicCloudStorageSyncTimer()
{
    if (m_cloudStorageSyncTimer) {
        Logger::Debug("Skipping starting periodic cloud storage sync timer as one already exists.");
        return;
    }
    if (m_singleGameMode.enabled) {
        Logger::Debug("Skipping starting periodic cloud storage sync timer due to single game mode.");
        return;
    }
    // Both values are read once, when the timer is built. A changed preference takes effect only
    // after the timer has been stopped and started again.
    const auto interval = tolvan::preferences::config_preferences::periodicCloudSyncInterval();
    const auto delay = tolvan::preferences::config_preferences::periodicCloudSyncDelay();
    m_cloudStorageSyncTimer = std::make_shared<tolvan::scheduling::MillisecondsTimer>(
        "Periodic Cloud Storage Sync", std::chrono::duration_cast<std::chrono::milliseconds>(interval),
        [this] {
            // The core and the product list are looked up on each tick, not captured at start, so
            // a tick without a core does nothing and products installed later are included.
            if (auto* core = m_core.get()) {
                core->synchronizeSavesAsync(tolvan::product_management::InstalledProducts::Instance().products());
            }
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(delay),
        m_parts.timerClock ? *m_parts.timerClock : tolvan::scheduling::internals::defaultClock());
}

// May be called when no timer exists: casting a null pointer gives null, and only the reset runs.
void ClientCoreProxy::stopPeriodicCloudStorageSyncTimer()
{
    // The static cast is unchecked and relies on `startPeriodicCloudStorageSyncTimer` storing a
    // `MillisecondsTimer` in this member. Storing another timer type there would require changing
    // this line too.
    if (auto timer = std::static_pointer_cast<tolvan::scheduling::MillisecondsTimer>(m_cloudStorageSyncTimer)) {
        timer->stop();
    }
    // Clearing the member is what lets a later start get past its "already exists" check.
    m_cloudStorageSyncTimer.reset();
}

// Safe to repeat with the same value, since starting twice keeps the first timer and stopping
// twice does nothing more. Enabling in single game mode still leaves the client without a timer.
void ClientCoreProxy::handleFeatureCloudSavesChanged(bool enabled)
{
    if (enabled) {
        startPeriodicCloudStorageSyncTimer();
    } else {
        stopPeriodicCloudStorageSyncTimer();
    }
}

void ClientCoreProxy::handleCloudStorageSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled)
{
    if (m_core) {
        // The cast to void discards the result on purpose, so the caller learns nothing about the
        // outcome of the change.
        static_cast<void>(m_core->cloudStorageSettingChange(productId, enabled));
    }
}

void ClientCoreProxy::handleOverlaySettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled)
{
    if (m_core) {
        static_cast<void>(m_core->overlaySettingChange(productId, enabled));
    }
}

void ClientCoreProxy::handleAutoUpdateSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled)
{
    if (m_core) {
        static_cast<void>(m_core->autoUpdateSettingChange(productId, enabled));
    }
}

void ClientCoreProxy::onCloudSyncConflict(
    const std::string& /*text*/, const ProductId& productId, CloudSyncContext context,
    const OptionalDetails& /*details*/,
    const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>& conflict)
{
    const bool ignoreSetting = tolvan::preferences::Preferences::Instance().ignoreCloudSyncConflictsInSingleGameMode();
    // All three conditions must hold. With the preference on and single game mode enabled, a
    // conflict at `GameEnd` is ignored, while one in the `Periodic` context still opens the
    // dialog.
    const bool ignored = context == CloudSyncContext::GameEnd && ignoreSetting && m_singleGameMode.enabled;
    Logger::Info("Cloud sync conflict: product={}, context={}, single game mode={}, ignore flag={}. The conflict {}.",
                 productId.str(), context, m_singleGameMode.enabled, ignoreSetting,
                 ignored ? "will be ignored" : "resolution dialog will be shown");
    if (ignored) {
        // Takes the same path as an answer from the dialog, so the resolution is logged and the
        // missing-core check applies here as well.
        handleResolveCloudSyncConflict(productId,
                                       tolvan::service_message_interchange::CloudSyncConflictResolution::ignore);
        return;
    }
    const GameReleaseKey key(productId);
    publishAction<tolvan::service_message_interchange::ShowCloudSyncConflictAction>(key, conflict);
    showGameView(key);
}

void ClientCoreProxy::onCloudSyncQuotaExceeded(
    const std::string& /*text*/, const ProductId& productId, const OptionalDetails& /*details*/,
    CloudSyncContext context, tolvan::fundamentals::Optional<SecondsTimePoint> time,
    const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>& quota)
{
    // The preference is looked up last, only for a game that has ended in single game mode.
    if (m_singleGameMode.enabled && context == CloudSyncContext::GameEnd &&
        tolvan::preferences::Preferences::Instance().ignoreCloudSyncQuotaExceededAfterGameInSingleGameMode()) {
        Logger::Info("Ignoring quota exceeded for product '{}' in single game mode, context={}.", productId.str(),
                     context);
        // No dialog means no response will arrive, so the acknowledgement is given here. It is the
        // same call that `handleCloudSyncQuotaExceededResponse` makes for `cancelSync`.
        if (m_core) {
            m_core->cloudSavesSynchronizer().synchronizer().acknowledgeQuotaExceeded(productId);
        }
        return;
    }
    Logger::Info("Showing quota exceeded dialog for product '{}', context={}.", productId.str(), context);
    const GameReleaseKey key(productId);
    publishAction<tolvan::service_message_interchange::ShowCloudSyncQuotaExceededAction>(key, context, time, quota);
    showGameView(key);
}

// Turns a sync result into at most one new timestamp. A full success updates the last success and
// a real failure the last failure; disabled syncs, partial successes and skips during a tracked
// game change neither.
void ClientCoreProxy::onCloudSyncResult(const ProductId& productId,
                                        tolvan::protocols::communication_service::SynchronizationModifierFlag flag,
                                        CloudSyncResult result)
{
    if (tolvan::service_message_interchange::isSyncResultDisabled(result)) {
        Logger::Debug("Cloud sync disabled. Will not change last cloud sync success or failure timestamps.");
        return;
    }
    try {
        // The stored record is loaded before it is changed, so that saving it keeps the timestamp
        // this result does not touch. The inner block ends the first database object's life before
        // the second one is opened.
        tolvan::cloud_storage::CloudSynchronization record(productId);
        {
            tolvan::product_storage::tolvan_db::TolvanDb database("ClientCoreProxy::onCloudSyncResult retrieve sync");
            auto& session = database.session();
            session >> tolvan::sql_fundamentals::noThrowMissingEntity >> record;
            // A product's first sync finds no record of an earlier one: no error of the session's.
            if (session.errorType() == tolvan::sql_fundamentals::DatabaseOperationResult::MissingEntity) {
                session.reset();
            }
        }
        if (result == CloudSyncResult::Success) {
            // A sync that only pushed or only pulled does not count as a success, yet it is no
            // failure either, so the method returns before the store step.
            if (!tolvan::service_message_interchange::isSyncFull(flag)) {
                Logger::Info("Cloud sync for product {} succeeded but it was not full (push & pull). Will not change "
                             "last cloud sync success or failure timestamps.",
                             productId.str());
                return;
            }
            record.updateLastSuccess();
            Logger::Info("Cloud sync for product {} succeeded. Saving last success timestamp ({}).", productId.str(),
                         syncTimeText(record.lastSuccess()));
        } else if (result == CloudSyncResult::SkippedActiveProcess &&
                   m_gamePlay->isTrackingGame(GameReleaseKey(productId))) {
            // Being skipped while the game is tracked is expected. The same result for a game that
            // is not tracked falls through to the last branch and is recorded as a failure.
            Logger::Debug("Cloud sync for product '{}' was skipped because of known active processes in the game's "
                          "directory. Will not modify last failure timestamp.",
                          productId.str());
            return;
        } else {
            record.updateLastFailure();
            Logger::Info("Cloud sync for product '{}' failed with result '{}'. Saving last failure timestamp ({}).",
                         productId.str(), result, syncTimeText(record.lastFailure()));
        }
        tolvan::product_storage::tolvan_db::TolvanDb database(
            "ClientCoreProxy::onCloudSyncResult retrieve config + store sync");
        database.session() << record;
        database.release();
    } catch (const std::exception& error) {
        // Errors end here: the caller is not told, and the log entry is the only trace that the
        // timestamp may not have been saved.
        Logger::Error("ClientCoreProxy::onCloudSyncResult failed for product '{}': {}", productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    }
}

// The progress number is forwarded as received, without scaling or range checks.
void ClientCoreProxy::onCloudSyncProgressUpdate(const tolvan::fundamentals::ProductId& productId, unsigned int progress)
{
    publishAction<tolvan::communication::SendCloudSyncUpdateAction>(GameReleaseKey(productId), progress);
}

void ClientCoreProxy::onCloudSyncFinished(const tolvan::fundamentals::ProductId& productId)
{
    publishAction<tolvan::communication::SendCloudSyncFinishAction>(GameReleaseKey(productId));
}

void ClientCoreProxy::onProductDetailsForCloudStorageSyncResultNotification(const ProductId& productId,
                                                                            const std::string& text,
                                                                            const OptionalDetails& details,
                                                                            bool success)
{
    if (!m_desktopNotifications) {
        return;
    }
    const auto key = GameReleaseKey(productId);
    // The click callback may run after this method has returned, so it holds its own copy of
    // `key`. It also holds a plain `this`, so the proxy must outlive the notification's callback.
    m_desktopNotifications->showCloudSyncNotification(
        product_notices::titleAndImage(text, details), productId, success, m_gamePlay->isTrackingGame(key),
        [this, key] { handleShowGameViewRequest(key, tolvan::frontend_communication::GameViewTabId::Activity); });
}

void ClientCoreProxy::handleResolveCloudSyncConflict(
    const tolvan::fundamentals::ProductId& productId,
    tolvan::service_message_interchange::CloudSyncConflictResolution resolution)
{
    using tolvan::service_message_interchange::CloudSyncConflictResolution;
    namespace communication_service = tolvan::protocols::communication_service;
    Logger::Info("Resolving cloud sync conflict for product {0} with resolution: {1:r} ({1:n})", productId.str(),
                 resolution);
    if (!m_core) {
        return;
    }
    // `local` and `cloud` become a preference policy handed to the core, whereas `ignore` goes
    // straight to the synchronizer and picks no side. A value outside these three does nothing
    // beyond the log line above.
    switch (resolution) {
    case CloudSyncConflictResolution::local:
        m_core->resolveCloudSyncConflict(productId, communication_service::SYNCHRONIZATION_POLICY_PREFER_LOCAL);
        break;
    case CloudSyncConflictResolution::cloud:
        m_core->resolveCloudSyncConflict(productId, communication_service::SYNCHRONIZATION_POLICY_PREFER_REMOTE);
        break;
    case CloudSyncConflictResolution::ignore:
        m_core->cloudSavesSynchronizer().synchronizer().ignoreConflict(productId);
        break;
    }
}

// Which responses are valid depends on the context that raised the dialog. An unsuitable pair
// throws `std::logic_error`, and the response is checked before `m_core`, so it throws even
// without a core.
void ClientCoreProxy::handleCloudSyncQuotaExceededResponse(const tolvan::fundamentals::ProductId& productId,
                                                           CloudSyncContext context, QuotaExceededResponse response)
{
    Logger::Info("Received quota exceeded response '{}' for product '{}', context={}.", response, productId.str(),
                 context);
    // Only builds the exception; the `throw` stays at the point of use, where the end of the
    // control flow is visible.
    const auto unrecognized = [&] {
        return std::logic_error(
            fmt::format("Unrecognized quota exceeded response: {:r} in context '{}'.", response, context));
    };
    switch (context) {
    case CloudSyncContext::GameStart:
    case CloudSyncContext::GameEnd:
        // Cancelling the sync is the only answer accepted around a game session. For example,
        // `uninstallAnyway` with `GameStart` throws.
        if (response != QuotaExceededResponse::cancelSync) {
            throw unrecognized();
        }
        if (m_core) {
            m_core->cloudSavesSynchronizer().synchronizer().acknowledgeQuotaExceeded(productId);
        }
        return;
    case CloudSyncContext::Uninstall:
        if (response == QuotaExceededResponse::uninstallAnyway) {
            if (m_core) {
                // No product id is passed here, unlike in the abort below, so the core itself
                // determines which uninstall continues.
                m_core->continueUninstallProduct();
            }
            return;
        }
        if (response == QuotaExceededResponse::cancelUninstall) {
            if (m_core) {
                m_core->abortUninstallProduct(productId, tolvan::fundamentals::AbortReason::UserRequestedDelete);
            }
            return;
        }
        throw unrecognized();
    // These contexts are listed instead of using a `default` label, which lets compilers warn when
    // a new enumerator is not handled.
    case CloudSyncContext::Install:
    case CloudSyncContext::Repair:
    case CloudSyncContext::Periodic:
    case CloudSyncContext::Backup:
    case CloudSyncContext::Retry:
        throw std::logic_error(
            fmt::format("Handling cloud sync quota exceeded response for context '{}' is not implemented.", context));
    }
    // Reached only when the context matches none of the cases above, such as a number cast to the
    // enum.
    throw std::logic_error(
        fmt::format("Unrecognized cloud sync context when handling quota exceeded response: {:r}", context));
}

// The action's key is converted to a product id and the job is handed to the core, with its result
// discarded.
void ClientCoreProxy::visit(const tolvan::communication::QovDownloadCloudSavesAction& action)
{
    if (m_core) {
        static_cast<void>(m_core->addCloudSavesBackupDownloadJob(tolvan::fundamentals::ProductId(action.key())));
    }
}

}  // namespace TolvanClient
