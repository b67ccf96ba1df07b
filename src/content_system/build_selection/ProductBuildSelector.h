#pragma once

#include "content_system/internals/downloader/NetworkWait.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::content_system {
struct Build;
namespace internals::multi_cdn {
struct CdnData;
}
}  // namespace tolvan::content_system

namespace tolvan::content_system::build_selection {

// Fetches the repository manifest of a selected build over its CDNs. Holds references to the
// sender and the abort signal only; blocks the calling worker thread.
class ProductBuildSelector {
public:
    // `networkWait`: how the fetch waits for the network once no CDN of the build answers.
    ProductBuildSelector(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                         internals::downloader::NetworkWait::Policy networkWait = {});

    std::string fetchSelectedManifest(const Build& build, const fundamentals::ProductId& productId) const;
    // The manifest text (decompressed for generation 2); empty when aborted. Throws
    // BuildSelectionError: FetchFailed when no CDN answered, Invalid for another generation.
    std::string fetchSelectedManifest(const fundamentals::ProductId& productId, std::uint8_t generation,
                                      const std::vector<std::shared_ptr<internals::multi_cdn::CdnData>>& cdns) const;

private:
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abortSignal;
    internals::downloader::NetworkWait::Policy m_networkWait;
};

}  // namespace tolvan::content_system::build_selection
