#pragma once

#include "service_message_interchange/internals/ServiceLauncher.h"

#include <string>
#include <string_view>

namespace tolvan::service_message_interchange {

// Starts the communication service through its controller, or as a plain process from the
// machine-wide folder of redistributable packages.
class CommServiceLauncher : public internals::ServiceLauncher {
public:
    explicit CommServiceLauncher(std::unique_ptr<service_library::ServiceController> controller);

    bool startAsService() override;
    // False (logged) when the program is missing; true once it was handed to the launcher.
    bool startAsProcess() override;
    void stop() override;
    bool isRunning() override;

    // "<redistributable packages>/TolvanCommunication".
    static std::string executablePath();
};

// Writes the environment type and region into the communication service's JSON configuration,
// keeping its other members; a file that does not hold a JSON object is made anew. Written to a
// temporary and renamed. Logs every failure and never throws.
void setupCommServiceConfiguration(const std::string& path, std::string_view region, std::string_view environmentType);

}  // namespace tolvan::service_message_interchange
