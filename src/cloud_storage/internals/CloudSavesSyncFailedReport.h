#pragma once

#include "fundamentals/ProductId.h"
#include "problem_reports/GamesPlayingFailedType.h"

#include <string>

namespace tolvan::cloud_storage::internals {

// A cloud-save synchronisation of the product failed; `details` says how ("Timeout", "No
// installation ID", the service's failure reason ...). It names the product's release key only.
class CloudSavesSyncFailedReport : public problem_reports::GamesPlayingFailedType {
public:
    CloudSavesSyncFailedReport(const fundamentals::ProductId& productId, const std::string& details);
};

// Sends the report and its older form-based twin.
void reportCloudSavesSyncFailure(const fundamentals::ProductId& productId, const std::string& details);

}  // namespace tolvan::cloud_storage::internals
