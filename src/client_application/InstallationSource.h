#pragma once

#include "fundamentals/Optional.h"
#include "preferences/InstallationSource.h"

#include <string>

namespace tolvan::client_application {

// The installation source an option value names: the default ("qov") without a value or for
// "useDefault" in any letter case, else the value as given.
preferences::InstallationSource resolveInstallationSource(const fundamentals::Optional<std::string>& value);

}  // namespace tolvan::client_application
