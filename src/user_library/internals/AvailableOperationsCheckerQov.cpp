#include "user_library/internals/AvailableOperationsCheckerQov.h"

#include "cloud_storage/CloudSavesSynchronizerInterface.h"
#include "cloud_storage/CloudSynchronization.h"
#include "content_system/build_selection/BuildSelection.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "game_tracking/GameTrackerInterface.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/MiniManifestErrors.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "scheduling/JobStateMonitor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/StoredBuildsLists.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>

namespace tolvan::user_library::internals {

using product_management::AvailableOperations;
using scheduling::ProductOperationPhase;
using service_library::Logger;

bool isGameTrackedOrSynced(const game_tracking::GameTrackerInterface& tracker, const fundamentals::GameReleaseKey& key)
{
    const auto tracked = tracker.trackedGames();
    if (std::find(tracked.begin(), tracked.end(), key) != tracked.end()) {
        return true;
    }
    const auto syncing = tracker.syncingGames();
    return std::find(syncing.begin(), syncing.end(), key) != syncing.end();
}

AvailableOperationsCheckerQov::AvailableOperationsCheckerQov(
    fundamentals::GameReleaseKey releaseKey, const fundamentals::AbortSignal& abortSignal, ProductOperationPhase phase,
    RetryPredicate retryPredicate, sql_fundamentals::DatabaseSession& database, PullerEnvironmentInterface& environment,
    data_pieces::DataPieceQuerySource querySource, ScreenshotPredicate screenshotPredicate,
    StoredBuildsLists* storedLists, AvailableOperationsReadTransaction* sharedTransaction)
    : AvailableOperationsChecker(std::move(releaseKey), abortSignal, environment), m_productId(this->releaseKey()),
      m_productState(m_productId), m_phase(phase), m_retryPredicate(std::move(retryPredicate)), m_database(database),
      m_querySource(querySource), m_screenshotPredicate(std::move(screenshotPredicate)), m_storedLists(storedLists),
      m_readTransaction(sharedTransaction)
{
    if (m_readTransaction == nullptr) {
        m_ownTransaction.emplace(m_database);
        m_readTransaction = &*m_ownTransaction;
    }
    m_readTransaction->beginFor(m_productId);
    try {
        m_database >> sql_fundamentals::noThrowMissingEntity >> m_productState;
        m_database.reset();
    } catch (const std::exception& error) {
        m_productState = product_modification::ProductState(m_productId);
        Logger::Error("Failed to retrieve product state for product '{}' while filling available operations: {}",
                      m_productId.str(), error.what());
    }
}

// The checker's own transaction ends with it; a shared one with its holder.
AvailableOperationsCheckerQov::~AvailableOperationsCheckerQov() = default;

bool AvailableOperationsCheckerQov::isInstalled()
{
    if (!m_installed) {
        // Installed takes both the stored state and the list; the state alone rules most releases
        // out, and those need no copy of the whole list.
        if (!product_modification::isInstalled(m_productState.installationState())) {
            m_installed = false;
            return false;
        }
        m_installedProduct = environment().installedProduct(m_productId);
        m_installed = m_installedProduct.hasValue();
    }
    return *m_installed;
}

bool AvailableOperationsCheckerQov::isInstalling()
{
    return product_modification::isInstalling(m_productState.operationState());
}

bool AvailableOperationsCheckerQov::isBeforePhaseMovingFiles()
{
    return static_cast<std::int32_t>(m_phase) < static_cast<std::int32_t>(ProductOperationPhase::MovingFiles);
}

bool AvailableOperationsCheckerQov::isRetryAvailable()
{
    return m_retryPredicate(releaseKey());
}

bool AvailableOperationsCheckerQov::isBeingModified()
{
    return product_modification::isBeingModified(m_productState.operationState());
}

bool AvailableOperationsCheckerQov::hasBuildsOnSelectedBranch()
{
    const auto branch = settings().selectedBranch;
    return builds().hasBuildsOnBranch(branch);
}

bool AvailableOperationsCheckerQov::isBranchChangeable()
{
    if (settings().selectedBranch) {
        return true;
    }
    const auto& list = builds();
    if (list.hasPrivateBranches()) {
        return true;
    }
    return list.anyBuild([](const content_system::Build& build) { return build.branch.hasValue(); });
}

bool AvailableOperationsCheckerQov::isUpdating()
{
    return product_modification::isUpdating(m_productState.operationState());
}

bool AvailableOperationsCheckerQov::isCloudSyncing()
{
    if (!m_cloudSyncing) {
        m_cloudSyncing = environment().cloudSavesSynchronizer().isSyncInProgress(m_productId);
    }
    return *m_cloudSyncing;
}

bool AvailableOperationsCheckerQov::hasScheduledJob()
{
    if (!m_scheduledJob) {
        m_scheduledJob = environment().jobStateMonitor().scheduledJobChangesProduct(m_productId);
    }
    return *m_scheduledJob;
}

bool AvailableOperationsCheckerQov::isPlayable()
{
    return product_modification::isPlayable(m_productState.installationState());
}

bool AvailableOperationsCheckerQov::isGameRunning()
{
    if (!m_gameRunning) {
        m_gameRunning = isGameTrackedOrSynced(environment().gameTracker(), releaseKey());
    }
    return *m_gameRunning;
}

bool AvailableOperationsCheckerQov::hasPrimaryPlayTask()
{
    try {
        const offline_products::MiniManifestContents contents(installedProduct().installPath(), m_productId, false);
        return contents.primaryPlayTask().hasValue();
    } catch (const offline_products::MiniManifestLoadingError& error) {
        Logger::Warning("Failed to load mini-manifest while filling available operations for product '{}': {}",
                        m_productId.str(), error.what());
    } catch (const std::exception& error) {
        Logger::Error(
            "Failed to verify primary playtask's existence while filling available operations for product '{}': {}",
            m_productId.str(), error.what());
    }
    return false;
}

bool AvailableOperationsCheckerQov::isSyncable()
{
    return product_modification::isSyncable(m_productState.installationState());
}

bool AvailableOperationsCheckerQov::hasCloudSyncFailed()
{
    cloud_storage::CloudSynchronization synchronization(m_productId);
    if (!sql_fundamentals::hasEntry(m_database, synchronization)) {
        return false;
    }
    m_database >> synchronization;
    return synchronization.hasLastSyncFailed();
}

bool AvailableOperationsCheckerQov::screenshotsFolderExists()
{
    return m_screenshotPredicate(m_productId);
}

const product_management::InstalledProduct& AvailableOperationsCheckerQov::installedProduct() const
{
    return m_installedProduct.value();
}

const product_management::ProductSettings& AvailableOperationsCheckerQov::settings()
{
    if (!m_settings) {
        m_settings = product_management::ProductSettings::storedSettingsOrDefault(
            fundamentals::GameReleaseKey(m_productId), m_database);
    }
    return *m_settings;
}

const content_system::BuildsList& AvailableOperationsCheckerQov::builds()
{
    if (!m_builds) {
        if (!data_pieces::isInvalidateSource(m_querySource)) {
            m_builds = storedBuilds();
        }
        if (!m_builds) {
            m_builds = std::make_shared<const content_system::BuildsList>(fetchBuildsFromBackend());
        }
    }
    return *m_builds;
}

fundamentals::Optional<content_system::BuildsList> AvailableOperationsCheckerQov::retrieveBuildsFromDatabase()
{
    const auto stored = storedBuilds();
    if (!stored) {
        return {};
    }
    return *stored;
}

std::shared_ptr<const content_system::BuildsList> AvailableOperationsCheckerQov::storedBuilds()
{
    try {
        if (m_storedLists != nullptr) {
            return m_storedLists->retrieve(m_database, m_productId);
        }
        // Nothing kept: one read, in which a missing list is told by the read itself.
        StoredBuildsLists unkept(0);
        return unkept.retrieve(m_database, m_productId);
    } catch (const std::exception& error) {
        Logger::Warning("Failed to retrieve builds list while filling available operations for '{}': {}",
                        m_productId.str(), error.what());
    }
    return nullptr;
}

content_system::BuildsList AvailableOperationsCheckerQov::fetchBuildsFromBackend()
{
    bool notFound = false;
    auto fetched = content_system::fetchProductBuildsList(environment().sender(), abortSignal(), m_productId,
                                                          settings().branchPassword, notFound);
    if (!fetched) {
        return content_system::BuildsList(m_productId);
    }
    if (!fetched->isEmpty()) {
        try {
            // The store takes the write lock and its own transaction.
            m_readTransaction->end();
            m_database << *fetched;
        } catch (const std::exception& error) {
            Logger::Warning("Failed to store fetched builds list while filling available operations for '{}': {}",
                            m_productId.str(), error.what());
        }
    }
    return std::move(*fetched);
}

bool AvailableOperationsCheckerQov::isUpdateAvailable()
{
    const auto& product = installedProduct();
    if (product_management::isAutoUpdateEnabled(product.settings.autoUpdateEnabled,
                                                environment().autoUpdatesEnabledFiller()())) {
        return sql_fundamentals::hasEntry(m_database, product_update_delaying::DelayedAutoUpdate(m_productId));
    }
    try {
        return isUpdateAvailableUnguarded();
    } catch (const content_system::build_selection::BuildSelectionError& error) {
        Logger::Warning("Failed to select build while checking newest build for product {}: {}", m_productId.str(),
                        error.what());
    } catch (const Poco::Exception& error) {
        Logger::Error("Unexpected exception while checking newest build for product {}. {}", m_productId.str(),
                      error.displayText());
    } catch (const std::exception& error) {
        Logger::Error("Unexpected exception while checking newest build for product {}: {}", m_productId.str(),
                      error.what());
    }
    return false;
}

bool AvailableOperationsCheckerQov::isUpdateAvailableUnguarded()
{
    const auto& list = builds();
    if (list.isEmpty()) {
        return false;
    }
    const auto& product = installedProduct();
    const auto selected =
        content_system::build_selection::selectBuildForUpdate(list, product.settings.selectedBranch, {});
    const auto& identification = product.buildIdentification;
    const auto installed = identification.buildId ? identification.buildId : identification.latestBuildId;
    if (!installed) {
        return true;
    }
    return static_cast<std::uint64_t>(selected.buildId) > static_cast<std::uint64_t>(*installed);
}

const AvailableOperationsChecker::OperationChecks& AvailableOperationsCheckerQov::operationChecks() const
{
    using C = AvailableOperationsChecker;
    using O = AvailableOperations;
    static const OperationChecks checks{
        {O::abortInstall,
         {{&C::isInstalled, false},
          {&C::isInstalling, true},
          {&C::hasScheduledJob, true},
          {&C::isBeforePhaseMovingFiles, true}}},
        {O::uninstall, {{&C::isInstalled, false}, {&C::isInstalling, true}, {&C::hasScheduledJob, false}}},
        {O::uninstall, {{&C::isInstalled, false}, {&C::isInstalling, true}, {&C::isBeforePhaseMovingFiles, false}}},
        {O::uninstall, {{&C::isInstalled, true}, {&C::isGameRunning, false}, {&C::hasScheduledJob, false}}},
        {O::retry, {{&C::isInstalled, false}, {&C::isInstalling, true}, {&C::isRetryAvailable, true}}},
        {O::retry, {{&C::isInstalled, true}, {&C::isRetryAvailable, true}}},
        {O::retryCloudSync, {{&C::isInstalled, true}, {&C::hasCloudSyncFailed, true}}},
        {O::install,
         {{&C::isInstalled, false},
          {&C::isInstalling, false},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::hasBuildsOnSelectedBranch, true}}},
        {O::changeBranch, {{&C::isInstalled, false}, {&C::isInstalling, false}, {&C::isBranchChangeable, true}}},
        {O::changeBranch,
         {{&C::isInstalled, true},
          {&C::isBranchChangeable, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isGameRunning, false},
          {&C::isSyncable, true}}},
        {O::importFolder, {{&C::isInstalled, false}, {&C::isInstalling, false}}},
        {O::showInstallationFolder, {{&C::isInstalled, true}}},
        {O::verify, {{&C::isInstalled, true}, {&C::hasScheduledJob, false}}},
        {O::verify, {{&C::isInstalled, true}, {&C::isBeforePhaseMovingFiles, false}, {&C::hasScheduledJob, true}}},
        {O::verify, {{&C::isInstalled, true}, {&C::isBeforePhaseMovingFiles, false}, {&C::isBeingModified, true}}},
        {O::update,
         {{&C::isInstalled, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isUpdateAvailable, true}}},
        {O::abortUpdate,
         {{&C::isInstalled, true},
          {&C::isBeforePhaseMovingFiles, true},
          {&C::isUpdating, true},
          {&C::isCloudSyncing, false}}},
        {O::abortUpdate,
         {{&C::isInstalled, true},
          {&C::isBeforePhaseMovingFiles, true},
          {&C::isCloudSyncing, false},
          {&C::hasScheduledJob, true}}},
        {O::play,
         {{&C::isInstalled, true},
          {&C::isGameRunning, false},
          {&C::isBeforePhaseMovingFiles, true},
          {&C::hasScheduledJob, true},
          {&C::hasPrimaryPlayTask, true},
          {&C::isPlayable, true}}},
        {O::play,
         {{&C::isInstalled, true},
          {&C::isGameRunning, false},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::hasPrimaryPlayTask, true},
          {&C::isPlayable, true}}},
        {O::togglePlayTasksSetting,
         {{&C::isInstalled, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isGameRunning, false}}},
        {O::changeBuild,
         {{&C::isInstalled, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isGameRunning, false},
          {&C::isSyncable, true}}},
        {O::changeDlcs,
         {{&C::isInstalled, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isGameRunning, false},
          {&C::isSyncable, true}}},
        {O::changeLanguage,
         {{&C::isInstalled, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isGameRunning, false},
          {&C::isSyncable, true}}},
        {O::changeCloudSaves,
         {{&C::isInstalled, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isGameRunning, false}}},
        {O::changeOverlay,
         {{&C::isInstalled, true},
          {&C::isBeingModified, false},
          {&C::hasScheduledJob, false},
          {&C::isGameRunning, false}}},
        {O::abortCloudSync, {{&C::isInstalled, true}, {&C::isCloudSyncing, true}}},
        {O::showScreenshotsFolder, {{&C::screenshotsFolderExists, true}}},
    };
    return checks;
}

}  // namespace tolvan::user_library::internals
