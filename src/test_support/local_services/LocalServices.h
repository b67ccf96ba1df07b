#pragma once

#include "test_support/LocalCdn.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::test_support::local_services {

// What the local services are started with.
struct LocalServicesOptions {
    // The sample catalogue and the sample user's refresh token live here.
    std::filesystem::path dataFolder;
    // The address of the sign-in service, the backend and the content service.
    std::string address = "127.0.0.1";
    // One CDN endpoint per address.
    std::vector<std::string> cdnAddresses = {"127.0.0.2", "127.0.0.3"};
    // 0: ephemeral ports; otherwise the services take the ports from this one on, one each.
    std::uint16_t firstPort = 0;
    std::uint64_t gameSize = 0;
    // The newest build of the sample game its builds list names (0: every build), so that a client
    // can install the older build and later find the newer one published.
    std::uint64_t newestBuild = 0;
    // Appended one line per object request of the CDNs, as it arrives: its number (from 1), the
    // endpoint's index, the method, the path and the range ("-" for none). Empty: none is written.
    std::filesystem::path servedLog;
    // The object request of the number fails this way.
    std::vector<std::pair<int, CdnFault>> faults;
    // Every object request from that number on.
    std::optional<std::pair<int, CdnFault>> faultsFrom;
    // Every object request whose path ends so.
    std::vector<std::pair<std::string, CdnFault>> faultsOfPaths;
    // The faults that beginFaults() scripts instead of 500 for every object request: every object
    // request whose path ends so, from then on.
    std::vector<std::pair<std::string, CdnFault>> faultsOfPathsOnSignal;
    // The answer of the client events service to every event and problem report: 204 takes them,
    // any other status refuses them (as a service that is down).
    int eventsStatus = 204;
    // The client events service (and the older problem reports' form) takes every request and
    // answers none until the services stop, as a service that hangs; eventsStatus is then unused.
    bool eventsStall = false;
    // The same for the problem reports alone (the typed ones and the older form); the usage events
    // are answered with eventsStatus.
    bool problemReportsStall = false;
    // The program installed as the sample game's executable (tolvan-sample-game).
    std::filesystem::path sampleGameProgram;
    // The program packed into the sample store's plug-in release (tolvan-sample-plugin).
    std::filesystem::path samplePluginProgram;
    // Further games the sample user owns, "Owned Game 1" and on (store ids from 900001), each with
    // its games database release and no build: a large library for the pages.
    std::uint64_t generatedOwnedGames = 0;
};

// The store id of the generated owned game of that number (from 1).
inline constexpr std::uint64_t generatedOwnedGameFirstId = 900001;

// A fault by its name in the options: "reset", "short", "stall", "flipped", "500", "404", "403" or "refused".
std::optional<CdnFault> cdnFaultNamed(const std::string& name);

// Why an address is not served: empty for a loopback address the services' certificate names
// (127.0.0.1 to 127.0.0.9, written as four decimal numbers).
std::optional<std::string> refusedAddressReason(const std::string& address);

// The services a client needs from its start to an installed game, on loopback only: the sign-in
// service (token grants, user details, API status), the backend routes (the user's library, remote
// configuration, store details and the other routes of the backend's formats), the content
// service and the CDNs with the sample catalogue. The sample user's refresh token is made on the
// first start and kept in the data folder (mode 0600), as is every token a refresh grant hands out
// since, so that a client signed in earlier stays signed in across restarts. Throws
// std::invalid_argument for an address it refuses.
class LocalServices {
public:
    explicit LocalServices(const LocalServicesOptions& options);
    ~LocalServices();
    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // The "endpoints" object of the client's "environment.json": every service key to its host.
    std::string endpointsJson() const;
    // Writes "environment.json" in the client's folder (created when missing) with these endpoints,
    // keeping the file's other members.
    // With a communication endpoint ("127.0.0.1:PORT"), the "communication" endpoint names it.
    void writeEnvironment(const std::filesystem::path& clientRoot,
                          const std::optional<std::string>& communicationEndpoint = std::nullopt) const;
    // Writes into the client's "config.json" (created when missing, its other members kept) where
    // the plug-in catalogue of the sample store is.
    void writePluginSettings(const std::filesystem::path& clientRoot) const;
    // Writes the authority that signs the services' certificates (PEM), which the client must trust.
    static void writeCaCertificate(const std::filesystem::path& file);

    // Appends the line to the served log (when there is one), in one write.
    void logServed(const std::string& line) const;
    // From now on every object request of the CDNs is answered with the fault (any kind but
    // refused), or, with none, as asked: the scripted faults end. The requests stalled so far have
    // their connections closed, so that the client asks them again under the new rule.
    void setCdnFault(std::optional<CdnFault> fault);
    // The faults the options keep for a signal begin (`faultsOfPathsOnSignal`), or without any 500
    // for every object request; the requests stalled so far have their connections closed.
    void beginFaults();

    std::string refreshToken() const;
    bool catalogueGenerated() const;
    std::uint64_t sampleGameSize() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvan::test_support::local_services
