#include "backend_apis/ClientConventions.h"

#include "client_base/BuildInfo.h"
#include "client_base/ClientIdentity.h"
#include "file_system/Path.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/Version.h"
#include "service_library/ApplicationEnvironment.h"

#include <fmt/format.h>

namespace tolvan::backend_apis {

const std::string customUserAgent = fmt::format("QOVTolvanClient/{} ({}) {}", client_base::tolvanVersion(),
                                                client_base::tolvanName(), TOLVAN_SOURCE_REVISION);

std::string qovUserAgent()
{
    return fmt::format("{} ({:n} x{:n})", customUserAgent, fundamentals::platform::operatingSystem(),
                       fundamentals::platform::osBitness());
}

const file_system::Path& certificatePath()
{
    static const file_system::Path path =
        file_system::Path(ApplicationEnvironment::GetResourceDirectoryPath()) / "rootCA.pem";
    return path;
}

}  // namespace tolvan::backend_apis
