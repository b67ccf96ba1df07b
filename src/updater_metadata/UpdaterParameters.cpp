#include "updater_metadata/UpdaterParameters.h"

#include "preferences/ConfigPreferences.h"
#include "updater_metadata/UpdaterConstants.h"

#include <utility>

namespace tolvan::updater_metadata {

UpdaterParameters::UpdaterParameters(std::string componentName, std::string executableFileName)
    : m_componentName(std::move(componentName)), m_executableFileName(std::move(executableFileName))
{
}

UpdaterParameters::~UpdaterParameters() = default;

std::chrono::seconds UpdaterParameters::selfUpdateCheckInterval() const
{
    return preferences::config_preferences::selfUpdateCheckInterval();
}

std::chrono::seconds UpdaterParameters::selfUpdateCheckDelay() const
{
    return preferences::config_preferences::selfUpdateCheckDelay();
}

std::chrono::seconds UpdaterParameters::selfUpdateRunInterval() const
{
    return preferences::config_preferences::selfUpdateRunInterval();
}

const security::RsaPublicKey& UpdaterParameters::prefetchedUpdaterKey() const
{
    return tolvanSelfUpdateKey();
}

}  // namespace tolvan::updater_metadata
