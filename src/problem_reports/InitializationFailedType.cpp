#include "problem_reports/InitializationFailedType.h"

#include <map>

namespace tolvan::problem_reports {
namespace {

std::map<std::string, std::string>
initializationFailureProperties(std::string subtype, const fundamentals::Optional<std::string>& returnCode,
                                const fundamentals::Optional<std::string>& errorMessage,
                                const fundamentals::Optional<std::string>& processArguments)
{
    std::map<std::string, std::string> properties{{"subtype", std::move(subtype)}};
    if (returnCode.hasValue()) {
        properties.emplace("process_return_code", *returnCode);
    }
    if (errorMessage.hasValue()) {
        properties.emplace("cpp_error_message", *errorMessage);
    }
    if (processArguments.hasValue()) {
        properties.emplace("process_arguments", *processArguments);
    }
    return properties;
}

}  // namespace

InitializationFailedType::InitializationFailedType(std::string subtype,
                                                   const fundamentals::Optional<std::string>& returnCode,
                                                   const fundamentals::Optional<std::string>& errorMessage,
                                                   const fundamentals::Optional<std::string>& processArguments)
    : ProblemReport("client_initialization_failed",
                    initializationFailureProperties(std::move(subtype), returnCode, errorMessage, processArguments))
{
}

}  // namespace tolvan::problem_reports
