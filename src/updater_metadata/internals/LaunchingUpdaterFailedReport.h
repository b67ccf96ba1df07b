#pragma once

#include "problem_reports/ClientSelfUpdateFailedType.h"

#include <string>

namespace tolvan::updater_metadata::internals {

// Sent when the updater cannot be started or does not pass its check: the error text as the
// problematic path and an UpdateFailureReason name as the failure reason.
class LaunchingUpdaterFailedReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    LaunchingUpdaterFailedReport(const std::string& errorText, const std::string& failureReason);
};

}  // namespace tolvan::updater_metadata::internals
