#include "process_launching/DocumentLauncher.h"

#include <system_error>

#include "process_launching/internals/ChildExitCollector.h"
#include "process_launching/internals/PosixSpawn.h"
#include "service_library/Logger.h"

namespace tolvan::process_launching {

void DocumentLauncher::open(const std::string& documentPath, const ProcessArgument&, const std::string&) const
{
    try {
        // The desktop's opener, given the path as one argument, so that no text of it is interpreted.
        const Pid opener = internals::spawnProcess("xdg-open", {documentPath}, std::string());
        internals::ChildExitCollector::collect(opener);
    } catch (const std::system_error& error) {
        service_library::Logger::Warning("Could not open the document '{}'. {}", documentPath, error.what());
    }
}

}  // namespace tolvan::process_launching
