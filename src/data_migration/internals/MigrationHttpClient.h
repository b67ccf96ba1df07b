#pragma once

#include <memory>

namespace tolvan::http {
class HttpClientManager;
}
namespace tolvan::scheduling {
class SleepController;
}

namespace tolvan::data_migration::internals {

// An HTTP client of a migration step's own, with the client's credentials at the sign-in service:
// the parallelisation factors of "config.json" (32 downloads when not configured), no bandwidth
// limit, never paused, the client's ETag cache and user agent. Nobody is signed in, and a token is
// never obtained. The sleep controller must outlive the client.
std::unique_ptr<http::HttpClientManager> makeMigrationHttpClient(const scheduling::SleepController& sleepController);

}  // namespace tolvan::data_migration::internals
