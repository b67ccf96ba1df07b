#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/InitializationFailedType.h"

#include <string>

namespace tolvan::client_application {

// The initialisation failure report of a version update: subtype "version_update_failure" with the
// error text as "cpp_error_message" and, when given, the process's return code.
class VersionUpdateFailure : public problem_reports::InitializationFailedType {
public:
    VersionUpdateFailure(const std::string& errorMessage, const fundamentals::Optional<std::string>& returnCode);

    // The log that goes with the report: the privileged client service's.
    static std::string logFileName();
};

}  // namespace tolvan::client_application
