#pragma once

#include "client_core/ProductCheckResult.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace tolvan::content_system {
enum class DiffPatchStatus : std::int32_t;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::product_management {
class InstalledProduct;
class ProductLock;
}  // namespace tolvan::product_management
namespace tolvan::product_modification {
class ProductState;
}
namespace tolvan::product_update_delaying {
class ProductUpdateDelayConfigurationMonitor;
}
namespace TolvanClient {
class CoreNotificationQueue;
class JobEventHandler;
}  // namespace TolvanClient

namespace tolvan::client::core {

class ProductOperationsInterface;

// Whether the code may act only on a product among the installed products, and whether it first
// needs the product's metadata to be sound. Built once at start; every code is in both.
extern const std::map<ProductCheckCode, bool> requiresInstalledProductMap;
extern const std::map<ProductCheckCode, bool> requiresValidMetadata;

// Carries out the decision of a product check: takes the product's lock, verifies that the code
// may act on the product and runs the code's reaction (scheduling through the client core, state
// changes, metadata repair, notifications), postponing automatic updates as configured and while
// the diff patch is still being made. Runs on the thread of the check task that produced the
// result; only that thread touches the retry counters. Made on the main thread (its delay monitor
// registers there).
class ProductOperationInvoker : public QObject {
    Q_OBJECT

public:
    using SystemClock = fundamentals::SimpleClock<std::chrono::system_clock>;
    using Handler = std::function<void(ProductOperationInvoker*, const TolvanClient::ProductCheckResult&,
                                       const product_management::ProductLock&)>;

    // The answers of the diff-patch status so far: still generating, and failed requests.
    struct DiffPatchRetries {
        std::uint8_t attempts = 0;
        std::uint8_t failures = 0;
    };

    // `clock` tells the time from which postponed updates are counted.
    ProductOperationInvoker(ProductOperationsInterface& productOperations,
                            TolvanClient::JobEventHandler& jobEventHandler,
                            TolvanClient::CoreNotificationQueue& notificationQueue,
                            http::AuthenticatedRequestSender& requestSender,
                            const SystemClock& clock = fundamentals::systemChronoClock);
    ~ProductOperationInvoker() override;

    // Every failure is logged here and goes no further.
    void performOperationBasedOnProductCheckResult(const TolvanClient::ProductCheckResult& result);

    static std::map<ProductCheckCode, Handler> createPerProductCheckCodeCallbackMap();

    void onProductCheckCodeNoOperationNeeded(const TolvanClient::ProductCheckResult& result,
                                             const product_management::ProductLock& lock);
    void onProductCheckCodeNeedsUpdating(const TolvanClient::ProductCheckResult& result,
                                         const product_management::ProductLock& lock);
    void scheduleDelayedUpdateOrUpdate(const TolvanClient::ProductCheckResult& result,
                                       const product_management::ProductLock& lock);
    void onProductCheckCodeNeedsInitialSyncForOfflineGame(const TolvanClient::ProductCheckResult& result,
                                                          const product_management::ProductLock& lock);
    void onProductCheckCodeNeedsUninstalling(const TolvanClient::ProductCheckResult& result,
                                             const product_management::ProductLock& lock);
    void onProductCheckCodeProductUninstalledExternally(const TolvanClient::ProductCheckResult& result,
                                                        const product_management::ProductLock& lock);
    void onProductCheckCodeShouldResumeUpdate(const TolvanClient::ProductCheckResult& result,
                                              const product_management::ProductLock& lock);
    void onProductCheckCodeNeedToReenableSync(const TolvanClient::ProductCheckResult& result,
                                              const product_management::ProductLock& lock);
    void onProductCheckCodeNeedToDisableSync(const TolvanClient::ProductCheckResult& result,
                                             const product_management::ProductLock& lock);
    void onProductCheckCodeUnknown(const TolvanClient::ProductCheckResult& result,
                                   const product_management::ProductLock& lock);
    void onProductCheckCodeNeedsInstalling(const TolvanClient::ProductCheckResult& result,
                                           const product_management::ProductLock& lock);
    void onProductCheckCodeLatestBuildIdUnknown(const TolvanClient::ProductCheckResult& result,
                                                const product_management::ProductLock& lock);
    void onProductCheckCodeNeedsDlcInstallation(const TolvanClient::ProductCheckResult& result,
                                                const product_management::ProductLock& lock);
    // An operation marked under way without its stored target: it goes on from the installed
    // build, or the request of a first install is undone.
    void resumeWithoutTarget(const product_modification::ProductState& state,
                             const product_management::ProductLock& lock);
    // Clears the stored branch and selected build and queues a repair in the installed language.
    void fixMetadata(const TolvanClient::ProductCheckResult& result, const product_management::ProductLock& lock);

    // Queues the update unless the diff patch to the target build is still being made, in which
    // case the product waits (its events hold back regular checks) and the next check decides again.
    void scheduleUpdateJobIfDiffPatchStatusFinal(const product_management::InstalledProduct& product,
                                                 const fundamentals::Optional<std::set<fundamentals::ProductId>>& dlcs,
                                                 std::uint64_t targetBuildId);
    // Forgets the product's waiting state and queues an update to the latest build.
    void scheduleUpdateJobToLatestBuild(const product_management::InstalledProduct& product,
                                        const fundamentals::Optional<std::set<fundamentals::ProductId>>& dlcs);
    // No status when the installed build is unknown; a failed request throws ResponseFetcherError.
    fundamentals::Optional<content_system::DiffPatchStatus>
    diffPatchStatus(const product_management::InstalledProduct& product, std::uint64_t targetBuildId);
    DiffPatchRetries& diffPatchRetriesFor(const fundamentals::ProductId& productId);

private:
    // Whether both the game's own and the global automatic-update switches are on; logs when not.
    static bool autoUpdateAllowed(const product_management::InstalledProduct& product);
    // Fetches the game-view information and tells whether the update may go on.
    bool startUpdateReaction(const product_management::InstalledProduct& product);

    ProductOperationsInterface& m_productOperations;
    TolvanClient::JobEventHandler& m_jobEventHandler;
    TolvanClient::CoreNotificationQueue& m_notificationQueue;
    std::unique_ptr<product_update_delaying::ProductUpdateDelayConfigurationMonitor> m_updateDelayMonitor;
    http::AuthenticatedRequestSender& m_requestSender;
    std::unordered_map<fundamentals::ProductId, DiffPatchRetries> m_diffPatchRetries;
    const SystemClock& m_clock;
};

}  // namespace tolvan::client::core
