#include "fundamentals/Constants.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <string>

namespace tolvan::preferences::config_preferences {
namespace {

// The host as a literal inside a regular expression.
std::string escapedForRegularExpression(const std::string& text)
{
    static const std::string special = R"(\^$.|?*+()[]{}/-)";
    std::string escaped;
    for (const char character : text) {
        if (special.find(character) != std::string::npos) {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

}  // namespace

std::string supportLinkPattern()
{
    const auto settings = internals::readSettingsFile(fundamentals::constants::globalConfigurationFilePath);
    if (settings.hasValue() && settings->has("supportLinkPattern")) {
        try {
            return settings->get<std::string>("supportLinkPattern", "Global json config");
        } catch (const std::exception& error) {
            service_library::Logger::Warning("Could not read supportLinkPattern from: '{}'. {}",
                                             fundamentals::constants::globalConfigurationFilePath, error.what());
        }
    }
    return ".*" + escapedForRegularExpression(ConfigurationProvider::instance().qovWwwHost(false)) + ".*support.*";
}

}  // namespace tolvan::preferences::config_preferences
