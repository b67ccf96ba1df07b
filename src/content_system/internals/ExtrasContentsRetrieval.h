#pragma once

#include "content_system/ProductContents.h"
#include "content_system/internals/ExtrasLinks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::client_base {
class ExtrasId;
}

namespace tolvan::content_system::internals {

// Turns the download links of one extras item into contents the file downloader can process: one
// extra file per link, described by the chunk list the extras service publishes for it, or by one
// chunk over the whole file where that list is missing or unreadable. Synchronous on the calling
// thread; the pause signal is honoured before every link, the abort signal through the requests.
class ExtrasContentsRetrieval {
public:
    ExtrasContentsRetrieval(const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal,
                            http::AuthenticatedRequestSender& sender)
        : m_abortSignal(abortSignal), m_pauseSignal(pauseSignal), m_sender(sender)
    {
    }

    // Resolves each link to its download and chunk-list links first.
    ProductContents fetchInformation(const fundamentals::ProductId& productId, const client_base::ExtrasId& extrasId,
                                     const std::vector<std::string>& links) const;
    ProductContents fetchInformation(const fundamentals::ProductId& productId, const client_base::ExtrasId& extrasId,
                                     const std::vector<ExtrasDownlinkPair>& linkPairs) const;

    // The size of the file behind the download link, never 0: ConnectionProblemError without an
    // answer, ServerProblemError for any answer that does not give a usable size.
    std::uint64_t fetchExtraFileSize(const std::string& url, const fundamentals::ProductId& productId) const;

private:
    const fundamentals::AbortSignal& m_abortSignal;
    const fundamentals::PauseSignal& m_pauseSignal;
    http::AuthenticatedRequestSender& m_sender;
};

}  // namespace tolvan::content_system::internals
