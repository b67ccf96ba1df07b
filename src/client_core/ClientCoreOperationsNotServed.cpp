#include "client_core/ClientCore.h"

#include "client_core/jobs/JobQueue.h"
#include "product_management/ProductBuildIdentification.h"
#include "scheduling/JobRecords.h"
#include "service_library/Logger.h"

// The core's operations that this build of the core does not serve yet (imports and campaigns): each logs that it was
// refused and answers with the empty result.
namespace TolvanClient {

using tolvan::service_library::Logger;

namespace {
void logNotServedOperation(const char* operation)
{
    Logger::Warning("ClientCore::{} is not served by this client; the request is dropped.", operation);
}
}  // namespace

std::uint64_t ClientCore::fetchBuildIdForScanAndImport(const tolvan::fundamentals::ProductId& /*productId*/)
{
    logNotServedOperation("fetchBuildIdForScanAndImport");
    return 0;
}

bool ClientCore::handleAddSingleProduct(const tolvan::fundamentals::ProductId& /*productId*/,
                                        const std::string& /*path*/)
{
    logNotServedOperation("handleAddSingleProduct");
    return false;
}

void ClientCore::scheduleSendCampaignMessage(const std::string& /*campaign*/)
{
    logNotServedOperation("scheduleSendCampaignMessage");
}

}  // namespace TolvanClient
