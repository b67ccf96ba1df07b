#include "problem_reports/ClientApplicationFailedType.h"

#include <map>

namespace tolvan::problem_reports {

namespace {

std::map<std::string, std::string> clientApplicationFailedProperties(const std::string& reportName,
                                                                     const ClientApplicationFailedType::Values& values)
{
    std::map<std::string, std::string> properties{{"subtype", reportName}};
    const auto add = [&properties](const char* key, const fundamentals::Optional<std::string>& value) {
        if (value.hasValue()) {
            properties.emplace(key, *value);
        }
    };
    if (values.releaseKey.hasValue()) {
        properties.emplace("release_key", values.releaseKey->str());
    }
    add("problematic_path", values.problematicPath);
    add("cpp_error_message", values.errorMessage);
    add("thread_name", values.threadName);
    add("working_dir", values.workingDir);
    add("cpp_exception", values.exceptionMessage);
    add("context", values.context);
    add("i_frame_name", values.iFrameName);
    add("process_arguments", values.processArguments);
    add("process_return_code", values.processReturnCode);
    add("task_id", values.taskId);
    add("tray_state", values.trayState);
    return properties;
}

}  // namespace

const std::string ClientApplicationFailedType::type = "client_application_failed";

ClientApplicationFailedType::ClientApplicationFailedType(const std::string& reportName, Values values)
    : ProblemReport(type, clientApplicationFailedProperties(reportName, values)), m_values(std::move(values))
{
}

}  // namespace tolvan::problem_reports
