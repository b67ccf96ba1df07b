#include "problem_reports/ClientSelfUpdateFailedType.h"

#include <map>

namespace tolvan::problem_reports {

namespace {

std::map<std::string, std::string> clientSelfUpdateFailedProperties(const std::string& reportName,
                                                                    const ClientSelfUpdateFailedType::Values& values)
{
    std::map<std::string, std::string> properties{{"subtype", reportName}};
    const auto add = [&properties](const char* key, const fundamentals::Optional<std::string>& value) {
        if (value.hasValue()) {
            properties.emplace(key, *value);
        }
    };
    add("problematic_path", values.problematicPath);
    add("destination_path", values.destinationPath);
    add("context", values.context);
    add("component_name", values.componentName);
    add("cpp_exception", values.exceptionMessage);
    add("response_code", values.responseCode);
    add("cpp_error_message", values.errorMessage);
    add("migrated_from", values.migratedFrom);
    add("failure_reason", values.failureReason);
    add("process_arguments", values.processArguments);
    return properties;
}

}  // namespace

const std::string ClientSelfUpdateFailedType::type = "client_self_update_failed";

ClientSelfUpdateFailedType::ClientSelfUpdateFailedType(const std::string& reportName, Values values)
    : ProblemReport(type, clientSelfUpdateFailedProperties(reportName, values)), m_values(std::move(values))
{
}

}  // namespace tolvan::problem_reports
