/*
 * Stands in for a service manager with functions that end in one shared throwing helper, so no
 * result is ever produced.
 */
#include "operating_system/SystemService.h"

#include <stdexcept>

namespace tolvan::operating_system::system_service {
namespace {

// [[noreturn]] lets the functions below end without a return statement although they declare a
// result.
[[noreturn]] void notImplemented()
{
    throw std::logic_error("Not Implemented");
}

}  // namespace

bool startServiceAsync(const std::string&)
{
    notImplemented();
}
bool stopServiceAsync(const std::string&)
{
    notImplemented();
}
bool isServiceRunning(const std::string&)
{
    notImplemented();
}
bool installService(const std::string&, const std::string&)
{
    notImplemented();
}
bool isServiceInstalled(const std::string&)
{
    notImplemented();
}
bool deleteServiceNamed(const std::string&)
{
    notImplemented();
}
std::string serviceInstallPath(const std::string&)
{
    notImplemented();
}
// The timeout is ignored: the call throws before there is anything to wait for.
bool stopService(const std::string& name, std::chrono::seconds)
{
    return stopServiceAsync(name);
}

}  // namespace tolvan::operating_system::system_service
