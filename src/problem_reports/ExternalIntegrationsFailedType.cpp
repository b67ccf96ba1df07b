#include "problem_reports/ExternalIntegrationsFailedType.h"

#include <map>
#include <utility>

namespace tolvan::problem_reports {
namespace {

std::map<std::string, std::string> externalIntegrationsProperties(std::string subtype,
                                                                  const ExternalIntegrationsFailure& failure)
{
    std::map<std::string, std::string> properties{{"subtype", std::move(subtype)}};
    const std::pair<const char*, const fundamentals::Optional<std::string>*> values[] = {
        {"platform", &failure.platform},
        {"cpp_error_message", &failure.errorMessage},
        {"plugin_id", &failure.pluginId},
        {"plugin_version", &failure.pluginVersion},
        {"plugin_error_type", &failure.pluginErrorType},
        {"plugin_error_message", &failure.pluginErrorMessage},
        {"release_key", &failure.releaseKey},
    };
    for (const auto& [name, value] : values) {
        if (value->hasValue()) {
            properties.emplace(name, **value);
        }
    }
    return properties;
}

}  // namespace

ExternalIntegrationsFailedType::ExternalIntegrationsFailedType(std::string subtype,
                                                               const ExternalIntegrationsFailure& failure)
    : ProblemReport("external_integrations_failed", externalIntegrationsProperties(std::move(subtype), failure))
{
}

}  // namespace tolvan::problem_reports
