#include "process_launching/ProcessEnvironment.h"

#include "error_handling/TracedError.h"

namespace tolvan::process_launching {
namespace {

constexpr const char* notImplemented = "ProcessEnvironment is not implemented on target platform.";

}  // namespace

ProcessEnvironment::ProcessEnvironment()
{
    throw error_handling::TracedError(notImplemented);
}

bool ProcessEnvironment::hasVariable(const std::string&) const
{
    throw error_handling::TracedError(notImplemented);
}

std::map<std::string, std::string> ProcessEnvironment::variables() const
{
    throw error_handling::TracedError(notImplemented);
}

void ProcessEnvironment::unsetVariable(const std::string&)
{
    throw error_handling::TracedError("ProcessEnvironment::unsetVariable is not implemented on target platform.");
}

void ProcessEnvironment::insert(const std::pair<std::string, std::string>&)
{
    throw error_handling::TracedError("ProcessEnvironment::insert is not implemented on target platform.");
}

}  // namespace tolvan::process_launching
