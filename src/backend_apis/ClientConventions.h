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

}  // namespace tolvan::backend_apis
