#include "fundamentals/internals/ProcessScan.h"

#include "service_library/internals/ProcFileSystem.h"

#include <string_view>
#include <system_error>

namespace tolvan::fundamentals::internals {

namespace {

namespace proc = service_library::internals::proc_file_system;

// The file name of an executable path.
std::string_view executableFileName(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isExecutableRunning(const std::string& executableName, uid_t user)
{
    for (const auto pid : proc::listProcessIds()) {
        try {
            if (proc::readEffectiveUserId(pid) == user &&
                executableFileName(proc::readExecutablePath(pid)) == executableName) {
                return true;
            }
        } catch (const std::system_error&) {
            // The process ended, or is not ours to inspect: it is not the one we look for.
        }
    }
    return false;
}

}  // namespace tolvan::fundamentals::internals
