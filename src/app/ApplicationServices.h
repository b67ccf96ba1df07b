#pragma once

#include "fundamentals/Optional.h"
#include "http/BytesPerSecond.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace tolvan::fundamentals {
class PauseSignal;
}
namespace tolvan::http {
class HttpClientManager;
}
namespace tolvan::scheduling {
class SleepController;
}
namespace tolvan::service_message_interchange::internals {
class ServiceLauncher;
}

// What the windowed and the windowless application objects do alike with the settings, the main
// database and the sign-in; main thread.
namespace tolvan::client_application::application_services {

// The configured number of download processors, 32 when none is set.
unsigned long configuredDownloadProcessorCount();
// The bandwidth limit the settings ask for now, with their schedule.
fundamentals::Optional<http::BytesPerSecond> currentBandwidthLimit();
// The client's HTTP manager with its identity, processors, bandwidth limit, ETag cache and token
// refresh, built in place in the member it initialises.
http::HttpClientManager makeClientHttpManager(const fundamentals::PauseSignal& pauseSignal,
                                              const scheduling::SleepController& sleepController);
// The share of the stop's bound that its compaction of the main database may take.
inline constexpr std::chrono::milliseconds mainDatabaseCompactionBound{1000};
// Commits what is open and compacts the main database within the bound above; failures are
// logged only.
void compactMainDatabaseAtShutdown();
// Records the user's auto-assigned experiments after a sign-in when the user is known and the
// configuration asks for it; a failure is logged and the sign-in goes on.
void recordExperimentsAfterSignIn(std::uint64_t userId);

// Where the client reaches the communication service: the port of the "communication" endpoint of
// environment.json ("127.0.0.1:PORT"), where the service then runs on its own, or else 9977.
struct CommServiceEndpoint {
    std::uint16_t port = 9977;
    bool configured = false;
};
CommServiceEndpoint commServiceEndpoint();
// The communication service's launcher for that endpoint: a configured endpoint is only connected
// to; otherwise the service's program beside the client is started when it does not run. Empty
// when neither runs nor exists: the client runs without the service.
std::unique_ptr<service_message_interchange::internals::ServiceLauncher>
makeCommServiceLauncher(const CommServiceEndpoint& endpoint);

}  // namespace tolvan::client_application::application_services
