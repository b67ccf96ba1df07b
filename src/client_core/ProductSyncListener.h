/*
 * Declares a purely abstract interface whose methods return nothing, so a caller learns of no
 * outcome through a return value. The base is inherited virtually, which lets a class that
 * implements several such listeners hold a single ListenerBase. Most parameter types are only
 * declared ahead, and an implementer that looks inside them needs their full definitions. Product
 * details come as an optional throughout, so a receiver has to cope with their absence.
 */
#pragma once

#include "client_core/ListenerBase.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace tolvan::client_application {
class CommandDecisionSink;
}

namespace tolvan::ui {
class ProductPresentationData;
class ProductSyncRequest;
}  // namespace tolvan::ui

namespace tolvan::website_data_legacy {
// Stays incomplete here: OptionalDetails merely names the Optional, and the methods take it by
// reference, which does not instantiate the template. Taking it by value in a definition would
// need the full type.
struct ProductDetails;
}

namespace tolvan::product_management {
// The fixed underlying type makes the enum complete enough to pass by value; the definition has to
// name the same type.
enum class ProductOperationResult : std::int32_t;
struct ProductOperationResultWithParam;
}  // namespace tolvan::product_management

namespace tolvan::product_modification {
enum class ProductOperationState : std::int32_t;
}

namespace tolvan::scheduling {
enum class ProductOperationPhase : std::int32_t;
}

namespace tolvan::service_message_interchange {
enum class CloudSyncContext : std::int32_t;
enum class CloudSyncResult : std::int32_t;
class ConflictDetails;
class QuotaExceededDetails;
}  // namespace tolvan::service_message_interchange

namespace tolvan::protocols::communication_service {
// An unscoped enum can be declared ahead only with its underlying type given, so the definition
// must say int as well.
enum SynchronizationModifierFlag : int;
}

namespace tolvan::frontend_communication {
enum class GameViewTabId : std::int32_t;
}

namespace TolvanClient {

// Product operations and cloud-save synchronisation as the pages follow them, delivered on the
// main thread.
class ProductSyncListener : public virtual ListenerBase {
public:
    using ProductId = tolvan::fundamentals::ProductId;
    using OptionalDetails = tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>;
    using SecondsTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    ~ProductSyncListener() override;
    // A receiver that needs the data after the call can copy the shared pointer instead of the
    // data. The type does not rule out null.
    virtual void
    onPrepareProductInstallationSuccess(const std::shared_ptr<tolvan::ui::ProductPresentationData>& data) = 0;
    // The title comes apart from the details, so a failure can still name the game when the
    // details are empty.
    virtual void onPrepareProductInstallationFailed(const ProductId& productId, const OptionalDetails& details,
                                                    const std::string& gameTitle,
                                                    tolvan::product_management::ProductOperationResult result) = 0;
    // The set holds a DLC id once and iterates in id order, not in the order of installation.
    virtual void onProductInstallSuccess(const ProductId& productId, const std::set<ProductId>& installedDlcs,
                                         const OptionalDetails& details,
                                         tolvan::product_modification::ProductOperationState state,
                                         unsigned long long number) = 0;
    virtual void onProductInstallFailed(const ProductId& productId, const OptionalDetails& details,
                                        const tolvan::product_management::ProductOperationResultWithParam& result,
                                        tolvan::product_modification::ProductOperationState state) = 0;
    virtual void onProductInstallAborted(const ProductId& productId,
                                         tolvan::product_modification::ProductOperationState state) = 0;
    // Carries the id without the new state, so a receiver that needs the state has to look it up.
    virtual void onProductStateChanged(const ProductId& productId) = 0;
    virtual void onSyncPhaseChange(const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>& phase) = 0;
    // Reports failure as well as success: check `success` before treating the product as gone.
    virtual void onProductUninstallFinished(const ProductId& productId, const std::set<ProductId>& dlcs,
                                            const std::string& gameTitle, bool success) = 0;
    virtual void onGameRemovedDueToRollback(const ProductId& productId, const std::string& gameTitle) = 0;
    virtual void onRollbackCompleteGamePreserved(const ProductId& productId) = 0;
    // The install job of the request is added with the details; the decision gets what came of it.
    virtual void
    onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest& request,
                                           const OptionalDetails& details,
                                           const tolvan::client_application::CommandDecisionSink& decision) = 0;
    // Nothing in the signature ties a true `success` to filled details, so test the details on
    // their own before reading them.
    virtual void
    onProductDetailsFetchedForProductOperationNotification(tolvan::product_modification::ProductOperationState state,
                                                           const ProductId& productId, const std::string& gameTitle,
                                                           const OptionalDetails& details, bool success) = 0;
    virtual void onProductDetailsForCloudStorageSyncResultNotification(const ProductId& productId,
                                                                       const std::string& text,
                                                                       const OptionalDetails& details,
                                                                       bool success) = 0;
    // `conflict` can be empty even though a conflict is reported, so test it before use.
    virtual void onCloudSyncConflict(
        const std::string& text, const ProductId& productId,
        tolvan::service_message_interchange::CloudSyncContext context, const OptionalDetails& details,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>& conflict) = 0;
    // The time point counts whole seconds. A finer system_clock time needs an explicit
    // time_point_cast, which turns 10.75 s after the epoch into 10 s. Both the time and the quota
    // may be empty, independently of each other.
    virtual void onCloudSyncQuotaExceeded(
        const std::string& text, const ProductId& productId, const OptionalDetails& details,
        tolvan::service_message_interchange::CloudSyncContext context,
        tolvan::fundamentals::Optional<SecondsTimePoint> time,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>& quota) = 0;
    // `flag` is an unscoped enum and converts silently to int, while `result` is scoped and does
    // not.
    virtual void onCloudSyncResult(const ProductId& productId,
                                   tolvan::protocols::communication_service::SynchronizationModifierFlag flag,
                                   tolvan::service_message_interchange::CloudSyncResult result) = 0;
    // The two optionals are independent: the types allow both, either one or neither to be filled.
    virtual void onBaseProductIdOrDetailsFetched(const tolvan::fundamentals::Optional<ProductId>& baseProductId,
                                                 const OptionalDetails& details,
                                                 tolvan::frontend_communication::GameViewTabId tab) = 0;
};

}  // namespace TolvanClient
