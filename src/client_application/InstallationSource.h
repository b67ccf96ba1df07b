#pragma once

#include "fundamentals/Optional.h"
#include "preferences/InstallationSource.h"

#include <string>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::commandline_tolvan {
class CmdlineOptionsTolvan;
}

namespace tolvan::client_application {

// The installation source an option value names: the default ("qov") without a value or for
// "useDefault" in any letter case, else the value as given.
preferences::InstallationSource resolveInstallationSource(const fundamentals::Optional<std::string>& value);

// Resolves the installation source and stores it in the settings.
void setInstallationSource(preferences::Preferences& preferences, const fundamentals::Optional<std::string>& value);
// The same with the option set's `installationSource` value.
void setInstallationSource(preferences::Preferences& preferences,
                           const commandline_tolvan::CmdlineOptionsTolvan& options);

}  // namespace tolvan::client_application
