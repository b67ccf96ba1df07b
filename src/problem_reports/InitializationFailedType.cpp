#include "problem_reports/InitializationFailedType.h"

#include "fundamentals/OptionalFormatter.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <ostream>

namespace tolvan::problem_reports {

const std::string InitializationFailedType::typeText = "client_initialization_failed";

InitializationFailedType::InitializationFailedType(std::string subtype, fundamentals::Optional<std::string> returnCode,
                                                   fundamentals::Optional<std::string> errorMessage,
                                                   fundamentals::Optional<std::string> processArguments)
    : ProblemReport(typeText, std::move(subtype)), m_returnCode(std::move(returnCode)),
      m_errorMessage(std::move(errorMessage)), m_processArguments(std::move(processArguments))
{
}

InitializationFailedType::~InitializationFailedType() = default;

void InitializationFailedType::fillReportData(Poco::JSON::Object& data) const
{
    json::addFieldWhenPresent(data, "process_return_code", m_returnCode);
    json::addFieldWhenPresent(data, "cpp_error_message", m_errorMessage);
    json::addFieldWhenPresent(data, "process_arguments", m_processArguments);
}

std::ostream& operator<<(std::ostream& stream, const InitializationFailedType& report)
{
    return stream << "problem report (" << static_cast<const ProblemReport&>(report) << "), return code ("
                  << fmt::format("{}", report.returnCode()) << "), error message ("
                  << fmt::format("{}", report.errorMessage()) << "), process arguments ("
                  << fmt::format("{}", report.processArguments()) << ")";
}

}  // namespace tolvan::problem_reports
