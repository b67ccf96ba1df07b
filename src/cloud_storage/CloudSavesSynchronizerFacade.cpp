#include "cloud_storage/CloudSavesSynchronizerFacade.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/Logger.h"
#include "website_data/ProductAuthorization.h"

#include <stdexcept>
#include <utility>

namespace tolvan::cloud_storage {

using service_message_interchange::CloudSyncResult;

CloudSavesSynchronizerFacade::CloudSavesSynchronizerFacade(std::unique_ptr<CloudSavesSynchronizer> synchronizer,
                                                           scheduling::OperationExecutor& /*executor*/,
                                                           Providers providers)
    : m_synchronizer(std::move(synchronizer)), m_providers(std::move(providers))
{
    if (!m_synchronizer) {
        throw std::invalid_argument("The cloud-saves facade needs a synchronizer");
    }
}

CloudSavesSynchronizerFacade::~CloudSavesSynchronizerFacade() = default;

void CloudSavesSynchronizerFacade::abortAllSyncs()
{
    ++m_abortAll;
}

CloudSyncResult CloudSavesSynchronizerFacade::syncIfPossible(
    const fundamentals::ProductId& productId, CloudSyncAttribute attributes,
    service_message_interchange::CloudSyncContext context, Policy policy, Flags flags, std::chrono::minutes waitingTime,
    const fundamentals::AbortSignal& /*abort*/, const std::function<void(float)>& progress, unsigned short permille)
{
    if (!isInstalled(productId)) {
        service_library::Logger::Info("Cannot run CloudSync for product '{}', because it is not installed.",
                                      productId.str());
        return CloudSyncResult::SyncDisabled;
    }
    return run(Request{productId, attributes, context, policy, flags, waitingTime, static_cast<bool>(progress),
                       permille, false},
               progress);
}

CloudSyncResult CloudSavesSynchronizerFacade::resolveConflict(
    const fundamentals::ProductId& productId, Policy policy, std::chrono::minutes waitingTime,
    const fundamentals::AbortSignal& /*abort*/, const std::function<void(float)>& progress,
    const fundamentals::Optional<CloudSyncAttribute>& attributes)
{
    if (!isInstalled(productId)) {
        service_library::Logger::Info("Cannot resolve CloudSync for product '{}', because it is not installed.",
                                      productId.str());
        return CloudSyncResult::SyncDisabled;
    }
    return run(Request{productId, attributes, fundamentals::nullOpt, policy,
                       protocols::communication_service::SYNCHRONIZATION_MODIFIER_NONE, waitingTime,
                       static_cast<bool>(progress), 0, true},
               progress);
}

bool CloudSavesSynchronizerFacade::isInstalled(const fundamentals::ProductId& productId) const
{
    return m_providers.installedProduct && m_providers.installedProduct(productId).hasValue();
}

bool CloudSavesSynchronizerFacade::isSyncInProgress(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    return m_running.count(productId) > 0;
}

CloudSyncResult CloudSavesSynchronizerFacade::retryCloudSync(const fundamentals::ProductId& productId,
                                                             const std::function<void(float)>& progress)
{
    if (!isInstalled(productId)) {
        service_library::Logger::Info("Cannot run CloudSync for product '{}', because it is not installed.",
                                      productId.str());
        return CloudSyncResult::SyncDisabled;
    }
    Request request;
    request.productId = productId;
    {
        const std::lock_guard lock(m_mutex);
        for (auto found = m_requests.rbegin(); found != m_requests.rend(); ++found) {
            if (found->productId == productId) {
                request = *found;
                break;
            }
        }
    }
    request.hasProgress = static_cast<bool>(progress);
    return run(std::move(request), progress);
}

CloudSyncResult CloudSavesSynchronizerFacade::run(Request request, const std::function<void(float)>& progress)
{
    std::function<void(const Request&)> observer;
    CloudSyncResult result = CloudSyncResult::Success;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        m_running.insert(request.productId);
        observer = m_observer;
        const auto found = m_outcomes.find(request.productId);
        if (found != m_outcomes.end()) {
            result = found->second;
        }
    }
    // Running until its end is reported, whatever the observer or the progress callback throw.
    struct RunningMark {
        CloudSavesSynchronizerFacade& facade;
        const fundamentals::ProductId& productId;
        ~RunningMark()
        {
            const std::lock_guard lock(facade.m_mutex);
            facade.m_running.erase(facade.m_running.find(productId));
        }
    } running{*this, request.productId};
    if (observer) {
        observer(request);
    }
    if (progress) {
        progress(0.0F);
        progress(100.0F);
    }
    m_synchronizer->reportFinished(request.productId, request.flags, result);
    return result;
}

void CloudSavesSynchronizerFacade::setOutcome(const fundamentals::ProductId& productId, CloudSyncResult result)
{
    const std::lock_guard lock(m_mutex);
    m_outcomes[productId] = result;
}

std::vector<CloudSavesSynchronizerFacade::Request> CloudSavesSynchronizerFacade::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void CloudSavesSynchronizerFacade::setRequestObserver(std::function<void(const Request&)> observer)
{
    const std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

}  // namespace tolvan::cloud_storage
