#include "problem_reports/ClientApplicationFailedType.h"

#include "fundamentals/OptionalFormatter.h"
#include "problem_reports/internals/IssueFields.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <ostream>

namespace tolvan::problem_reports {
const std::string ClientApplicationFailedType::typeText = "client_application_failed";

ClientApplicationFailedType::ClientApplicationFailedType(std::string subtype, Values values)
    : ProblemReport(typeText, std::move(subtype)), m_values(std::move(values))
{
}

ClientApplicationFailedType::~ClientApplicationFailedType() = default;

void ClientApplicationFailedType::fillReportData(Poco::JSON::Object& data) const
{
    if (m_values.releaseKey.hasValue()) {
        data.set("release_key", m_values.releaseKey->str());
    }
    json::addFieldWhenPresent(data, "problematic_path", m_values.problematicPath);
    json::addFieldWhenPresent(data, "cpp_error_message", m_values.errorMessage);
    json::addFieldWhenPresent(data, "thread_name", m_values.threadName);
    json::addFieldWhenPresent(data, "working_dir", m_values.workingDir);
    json::addFieldWhenPresent(data, "cpp_exception", m_values.exceptionMessage);
    internals::addIssueWhenPresent(data, "pusher_notification", m_values.pusherNotification);
    json::addFieldWhenPresent(data, "context", m_values.context);
    json::addFieldWhenPresent(data, "i_frame_name", m_values.iFrameName);
    json::addFieldWhenPresent(data, "process_arguments", m_values.processArguments);
    json::addFieldWhenPresent(data, "process_return_code", m_values.processReturnCode);
    internals::addIssueWhenPresent(data, "database_session", m_values.databaseSession);
    json::addFieldWhenPresent(data, "task_id", m_values.taskId);
    json::addFieldWhenPresent(data, "tray_state", m_values.trayState);
}

std::string toString(const ClientApplicationFailedType& report)
{
    return fmt::format(
        "Problem report ({report}), game ({game}), problematic path ({problematicPath}), error message "
        "({errorMessage}), thread name ({threadName}), working directory ({workingDir}), exception message "
        "({exceptionMessage}), pusher notification ({pusherNotification}), context ({context}), iFrame name "
        "({iFrameName}), process arguments ({processArguments}), process return code ({processReturnCode}), "
        "database session ({databaseSession}), task id ({taskId}), tray state ({trayState})",
        fmt::arg("report", toString(static_cast<const ProblemReport&>(report))),
        fmt::arg("game", internals::optionalText(report.releaseKey())),
        fmt::arg("problematicPath", report.problematicPath()), fmt::arg("errorMessage", report.errorMessage()),
        fmt::arg("threadName", report.threadName()), fmt::arg("workingDir", report.workingDir()),
        fmt::arg("exceptionMessage", report.exceptionMessage()),
        fmt::arg("pusherNotification", internals::optionalText(report.pusherNotification())),
        fmt::arg("context", report.context()), fmt::arg("iFrameName", report.iFrameName()),
        fmt::arg("processArguments", report.processArguments()),
        fmt::arg("processReturnCode", report.processReturnCode()),
        fmt::arg("databaseSession", internals::optionalText(report.databaseSession())),
        fmt::arg("taskId", report.taskId()), fmt::arg("trayState", report.trayState()));
}

std::ostream& operator<<(std::ostream& stream, const ClientApplicationFailedType& report)
{
    return stream << toString(report);
}

}  // namespace tolvan::problem_reports
