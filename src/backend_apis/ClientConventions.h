#pragma once

#include <string>

namespace tolvan::file_system {
class Path;
}

namespace tolvan::backend_apis {

// "QOVTolvanClient/{version} (QOV Tolvan) {source revision}", built once.
extern const std::string customUserAgent;

// The User-Agent of every backend request: "{customUserAgent} ({operating system} x{bitness})".
std::string qovUserAgent();

// The bundled root certificates, "rootCA.pem" in the resource folder; computed once per process.
const file_system::Path& certificatePath();

// Sets up the process-wide problem-report senders: the client environment, the events host (which
// first makes sure the bundled root certificates are loaded) and the "User-Agent" and "X-Instance"
// header values. Called once at start-up, after the preferences.
void initialiseProblemReportSender(bool enabled, const std::string& updateChannel);

}  // namespace tolvan::backend_apis
