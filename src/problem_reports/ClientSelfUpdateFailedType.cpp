#include "problem_reports/ClientSelfUpdateFailedType.h"

#include "fundamentals/OptionalFormatter.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <ostream>

namespace tolvan::problem_reports {

const std::string ClientSelfUpdateFailedType::typeText = "client_self_update_failed";

ClientSelfUpdateFailedType::ClientSelfUpdateFailedType(std::string subtype, Text problematicPath, Text destinationPath,
                                                       Text context, Text componentName, Text exceptionMessage,
                                                       Text responseCode, Text errorMessage, Text migratedFrom,
                                                       Text failureReason, Text processArguments)
    : ProblemReport(typeText, std::move(subtype)), m_problematicPath(std::move(problematicPath)),
      m_destinationPath(std::move(destinationPath)), m_context(std::move(context)),
      m_componentName(std::move(componentName)), m_exceptionMessage(std::move(exceptionMessage)),
      m_responseCode(std::move(responseCode)), m_errorMessage(std::move(errorMessage)),
      m_migratedFrom(std::move(migratedFrom)), m_failureReason(std::move(failureReason)),
      m_processArguments(std::move(processArguments))
{
}

ClientSelfUpdateFailedType::~ClientSelfUpdateFailedType() = default;

void ClientSelfUpdateFailedType::fillReportData(Poco::JSON::Object& data) const
{
    json::addFieldWhenPresent(data, "problematic_path", m_problematicPath);
    json::addFieldWhenPresent(data, "destination_path", m_destinationPath);
    json::addFieldWhenPresent(data, "context", m_context);
    json::addFieldWhenPresent(data, "component_name", m_componentName);
    json::addFieldWhenPresent(data, "cpp_exception", m_exceptionMessage);
    json::addFieldWhenPresent(data, "response_code", m_responseCode);
    json::addFieldWhenPresent(data, "cpp_error_message", m_errorMessage);
    json::addFieldWhenPresent(data, "migrated_from", m_migratedFrom);
    json::addFieldWhenPresent(data, "failure_reason", m_failureReason);
    json::addFieldWhenPresent(data, "process_arguments", m_processArguments);
}

std::string ClientSelfUpdateFailedType::toString() const
{
    return fmt::format(
        "Problem report ({report}), problematic path ({problematicPath}), destination path ({destinationPath}), "
        "context ({context}), component name ({componentName}), cpp exception ({cppException}), response code "
        "({responseCode}), cpp error message ({cppErrorMessage}), migrated from ({migratedFrom}), failure reason "
        "({failureReason}), process arguments ({processArguments})",
        fmt::arg("report", problem_reports::toString(static_cast<const ProblemReport&>(*this))),
        fmt::arg("problematicPath", m_problematicPath), fmt::arg("destinationPath", m_destinationPath),
        fmt::arg("context", m_context), fmt::arg("componentName", m_componentName),
        fmt::arg("cppException", m_exceptionMessage), fmt::arg("responseCode", m_responseCode),
        fmt::arg("cppErrorMessage", m_errorMessage), fmt::arg("migratedFrom", m_migratedFrom),
        fmt::arg("failureReason", m_failureReason), fmt::arg("processArguments", m_processArguments));
}

std::ostream& operator<<(std::ostream& stream, const ClientSelfUpdateFailedType& report)
{
    return stream << report.toString();
}

}  // namespace tolvan::problem_reports
