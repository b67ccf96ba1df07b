#include "client_application/InstallationSource.h"

#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "fundamentals/StringAlgorithms.h"

namespace tolvan::client_application {

preferences::InstallationSource resolveInstallationSource(const fundamentals::Optional<std::string>& value)
{
    if (!value || fundamentals::string_algorithms::matchCaseInsensitive(
                      *value, commandline_tolvan::installation_sources::useDefaultSource)) {
        return preferences::qovSource;
    }
    return preferences::InstallationSource(*value);
}

}  // namespace tolvan::client_application
