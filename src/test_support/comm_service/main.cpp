// TolvanCommunication (stand-in): the loopback stand-in of the communication service as a program
// of that name, so that the client's controller finds it among the running processes, starts it
// and stops it as it does the real service.

#include "security/CryptoLibraryLifetime.h"
#include "service_library/ApplicationEnvironment.h"
#include "test_support/LocalServiceStandIn.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

namespace {

bool commStandInMarkerExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> commStandInValue(const std::string& argument, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    if (argument.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return argument.substr(prefix.size());
}

}  // namespace

int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives every thread.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    tolvan::test_support::LocalServiceStandInOptions options;
    // Started as the service is, without arguments: it runs while the marker of the standard
    // folders exists.
    std::string marker = ApplicationEnvironment::GetApplicationSupportRootPath() + "/TolvanCommunication.txt";
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (const auto port = commStandInValue(argument, "port")) {
            options.port = static_cast<std::uint16_t>(std::stoul(*port));
        } else if (const auto descriptor = commStandInValue(argument, "listen-fd")) {
            options.listeningDescriptor = std::stoi(*descriptor);
        } else if (const auto path = commStandInValue(argument, "marker")) {
            marker = *path;
        } else {
            std::cerr << "TolvanCommunication: unknown argument " << argument << "\n"
                      << "usage: TolvanCommunication [--port=PORT | --listen-fd=FD] [--marker=FILE | --marker=]\n";
            return 2;
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        tolvan::test_support::LocalServiceStandIn standIn(options);
        std::cout << "comm-service " << standIn.address() << ":" << standIn.port()
                  << (marker.empty() ? std::string() : " while " + marker + " exists") << std::endl;
        // The real service ends once its marker is removed; without a marker only a signal ends it.
        const timespec markerCheck{0, 50'000'000};
        while (marker.empty() || commStandInMarkerExists(marker)) {
            const int received =
                marker.empty() ? sigwaitinfo(&stopSignals, nullptr) : sigtimedwait(&stopSignals, nullptr, &markerCheck);
            if (received > 0) {
                break;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "TolvanCommunication: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
