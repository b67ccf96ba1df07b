#pragma once

#include "fundamentals/Optional.h"
#include "http/BytesPerSecond.h"

#include <cstdint>

namespace tolvan::fundamentals {
class PauseSignal;
}
namespace tolvan::http {
class HttpClientManager;
}
namespace tolvan::scheduling {
class SleepController;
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
// Commits what is open and compacts the main database; failures are logged only.
void compactMainDatabaseAtShutdown();
// Records the user's auto-assigned experiments after a sign-in when the user is known and the
// configuration asks for it; a failure is logged and the sign-in goes on.
void recordExperimentsAfterSignIn(std::uint64_t userId);

}  // namespace tolvan::client_application::application_services
