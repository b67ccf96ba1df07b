#pragma once

#include "fundamentals/Optional.h"
#include "problem_reports/ProblemReport.h"

#include <string>

namespace tolvan::problem_reports {

// The problem report of a component that could not start: type "client_initialization_failed",
// the component's subtype under "subtype" and, when present, "process_return_code",
// "cpp_error_message" and "process_arguments".
class InitializationFailedType : public ProblemReport {
public:
    InitializationFailedType(std::string subtype, const fundamentals::Optional<std::string>& returnCode,
                             const fundamentals::Optional<std::string>& errorMessage,
                             const fundamentals::Optional<std::string>& processArguments);
};

}  // namespace tolvan::problem_reports
