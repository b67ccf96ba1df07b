#pragma once

#include "content_system/ProductContents.h"
#include "fundamentals/Language.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::content_system::internals {

// Asks the content-system service for a diff patch between two builds of a product and reads it
// into contents whose files are the patches. Holds its sender and signals by reference; made for
// one call.
class DiffPatchInformationRetrieval {
public:
    DiffPatchInformationRetrieval(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                  const fundamentals::PauseSignal& pauseSignal);

    // Empty contents when the service has no patch (404) or when aborted. The patch manifest file
    // must have the MD5 its hash-derived link names (ManifestHashError otherwise). Throws
    // TracedError for an empty product, the unknown language or a build 0, before any request.
    ProductContents fetch(const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
                          unsigned long long fromBuildId, unsigned long long toBuildId,
                          const fundamentals::Optional<fundamentals::platform::OperatingSystem>& system,
                          const fundamentals::Optional<fundamentals::platform::OsBitness>& bitness) const;

private:
    http::RequestSender& m_sender;
    const fundamentals::AbortSignal& m_abortSignal;
    const fundamentals::PauseSignal& m_pauseSignal;
};

}  // namespace tolvan::content_system::internals
