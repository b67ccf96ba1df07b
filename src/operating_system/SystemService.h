#pragma once

#include <chrono>
#include <string>

// The service-manager functions of platforms whose services the client installs and controls
// itself. This platform has none of them: each throws std::logic_error("Not Implemented"). The
// companion services are driven through their controllers instead.
namespace tolvan::operating_system::system_service {

bool startServiceAsync(const std::string& name);
bool stopServiceAsync(const std::string& name);
bool isServiceRunning(const std::string& name);
bool installService(const std::string& name, const std::string& executablePath);
bool isServiceInstalled(const std::string& name);
bool deleteServiceNamed(const std::string& name);
std::string serviceInstallPath(const std::string& name);
bool stopService(const std::string& name, std::chrono::seconds timeout);

}  // namespace tolvan::operating_system::system_service
