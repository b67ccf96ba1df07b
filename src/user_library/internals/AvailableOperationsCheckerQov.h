#pragma once

#include "content_system/BuildsList.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/ProductId.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "scheduling/JobRecords.h"
#include "user_library/internals/AvailableOperationsChecker.h"
#include "user_library/internals/AvailableOperationsReadTransaction.h"

#include <functional>
#include <memory>
#include <optional>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::game_tracking {
class GameTrackerInterface;
}

namespace tolvan::user_library::internals {

class StoredBuildsLists;

// The checks of a release of the store's own platform, from what the client knows locally of the
// product and, when no stored list may be used, the builds service. The values of the expensive
// predicates are computed at first use and kept for the checker's lifetime.
class AvailableOperationsCheckerQov final : public AvailableOperationsChecker {
public:
    using RetryPredicate = std::function<bool(const fundamentals::GameReleaseKey&)>;
    using ScreenshotPredicate = std::function<bool(const fundamentals::ProductId&)>;

    // Reads the product state; a failed read is logged and leaves the default state. On a session
    // outside a transaction, the checker's reads share one read transaction: sharedTransaction
    // when it is given (its holder ends it), else the checker's own, which it ends when it goes.
    // Either is ended before a fetched list is stored. Stored builds lists are parsed through
    // storedLists when it is given (the puller's own, for the lifetime of its thread), else each
    // time.
    AvailableOperationsCheckerQov(fundamentals::GameReleaseKey releaseKey, const fundamentals::AbortSignal& abortSignal,
                                  scheduling::ProductOperationPhase phase, RetryPredicate retryPredicate,
                                  sql_fundamentals::DatabaseSession& database, PullerEnvironmentInterface& environment,
                                  data_pieces::DataPieceQuerySource querySource,
                                  ScreenshotPredicate screenshotPredicate, StoredBuildsLists* storedLists = nullptr,
                                  AvailableOperationsReadTransaction* sharedTransaction = nullptr);
    ~AvailableOperationsCheckerQov() override;

    bool isInstalled() override;
    bool isInstalling() override;
    bool isBeforePhaseMovingFiles() override;
    bool isRetryAvailable() override;
    bool isBeingModified() override;
    bool hasBuildsOnSelectedBranch() override;
    bool isBranchChangeable() override;
    bool isUpdateAvailable() override;
    bool isUpdating() override;
    bool isCloudSyncing() override;
    bool hasScheduledJob() override;
    bool isPlayable() override;
    bool isGameRunning() override;
    bool hasPrimaryPlayTask() override;
    bool isSyncable() override;
    bool hasCloudSyncFailed() override;
    bool screenshotsFolderExists() override;
    const OperationChecks& operationChecks() const override;

    // Throws BadOptionalAccess unless isInstalled found the product.
    const product_management::InstalledProduct& installedProduct() const;
    const product_management::ProductSettings& settings();
    const content_system::BuildsList& builds();
    fundamentals::Optional<content_system::BuildsList> retrieveBuildsFromDatabase();
    content_system::BuildsList fetchBuildsFromBackend();

private:
    bool isUpdateAvailableUnguarded();
    // The stored list, or null when there is none or it cannot be read (logged).
    std::shared_ptr<const content_system::BuildsList> storedBuilds();

    fundamentals::ProductId m_productId;
    product_modification::ProductState m_productState;
    scheduling::ProductOperationPhase m_phase;
    RetryPredicate m_retryPredicate;
    sql_fundamentals::DatabaseSession& m_database;
    data_pieces::DataPieceQuerySource m_querySource;
    ScreenshotPredicate m_screenshotPredicate;
    StoredBuildsLists* m_storedLists;
    fundamentals::Optional<bool> m_installed;
    fundamentals::Optional<product_management::InstalledProduct> m_installedProduct;
    fundamentals::Optional<bool> m_gameRunning;
    fundamentals::Optional<bool> m_cloudSyncing;
    fundamentals::Optional<bool> m_scheduledJob;
    fundamentals::Optional<product_management::ProductSettings> m_settings;
    // Shared with the puller's stored lists when it came from there.
    std::shared_ptr<const content_system::BuildsList> m_builds;
    // The checker's own read transaction when none is shared, and the one its reads use.
    std::optional<AvailableOperationsReadTransaction> m_ownTransaction;
    AvailableOperationsReadTransaction* m_readTransaction;
};

// True when the game tracker tracks the release or synchronises its cloud saves around play.
bool isGameTrackedOrSynced(const game_tracking::GameTrackerInterface& tracker, const fundamentals::GameReleaseKey& key);

}  // namespace tolvan::user_library::internals
