/*
 * Turns an optional command-line value into an installation source and stores it in the
 * preferences. The overload for a whole option set passes its value on to the one for a single
 * value, so both resolve it alike.
 */
#include "client_application/InstallationSource.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "fundamentals/StringAlgorithms.h"
#include "preferences/Preferences.h"

namespace tolvan::client_application {

preferences::InstallationSource resolveInstallationSource(const fundamentals::Optional<std::string>& value)
{
    // The check for a missing value must stay first, since the comparison dereferences it.
    if (!value || fundamentals::string_algorithms::matchCaseInsensitive(
                      *value, commandline_tolvan::installation_sources::useDefaultSource)) {
        return preferences::qovSource;
    }
    return preferences::InstallationSource(*value);
}

void setInstallationSource(preferences::Preferences& preferences, const fundamentals::Optional<std::string>& value)
{
    preferences.setInstallationSource(resolveInstallationSource(value));
}

void setInstallationSource(preferences::Preferences& preferences,
                           const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    setInstallationSource(preferences, options.installationSource());
}

}  // namespace tolvan::client_application
