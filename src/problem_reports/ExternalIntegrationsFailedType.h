#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/ProblemReport.h"

#include <string>

namespace tolvan::problem_reports {

// What an external integration (another platform, a plug-in) could not do.
struct ExternalIntegrationsFailure {
    fundamentals::Optional<std::string> platform;
    fundamentals::Optional<std::string> errorMessage;
    fundamentals::Optional<std::string> pluginId;
    fundamentals::Optional<std::string> pluginVersion;
    fundamentals::Optional<std::string> pluginErrorType;
    fundamentals::Optional<std::string> pluginErrorMessage;
    fundamentals::Optional<std::string> releaseKey;
};

// The problem report of type "external_integrations_failed": the "subtype", and "platform",
// "cpp_error_message", "plugin_id", "plugin_version", "plugin_error_type", "plugin_error_message"
// and "release_key" for the values that are set.
class ExternalIntegrationsFailedType : public ProblemReport {
public:
    ExternalIntegrationsFailedType(std::string subtype, const ExternalIntegrationsFailure& failure);
};

}  // namespace tolvan::problem_reports
