#pragma once

#include "content_system/internals/SecureUrlFetcher.h"
#include "content_system/internals/multi_cdn/CdnData.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <string>

namespace tolvan::content_system::internals::multi_cdn {

// One-off downloads of content-system objects through the CDNs of a secure link: draws a CDN,
// sends the request there and moves on to another CDN when one fails. Failure counts last as
// long as the handler. Used by one thread at a time.
class GenericMultiCdnHandler {
public:
    GenericMultiCdnHandler(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                           const fundamentals::PauseSignal& pause, std::uint8_t secureLinkAttempts,
                           std::uint32_t defaultMaxFails);

    // Fetches the CDN list with the list request, then the object; the body of the first 200.
    QByteArray makeRequest(http::HttpRequest& listRequest, const http::HttpRequest& templateRequest,
                           const std::string& description);
    // The object from one of the CDNs; empty when aborted. Throws ServerProblemError once no CDN
    // is left.
    QByteArray makeRequest(const http::HttpRequest& templateRequest, CdnList cdns, const std::string& description);

    std::uint32_t failureCount(const std::string& endpointName) const;

private:
    http::RequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    std::uint8_t m_secureLinkAttempts;
    std::uint32_t m_defaultMaxFails;
    std::map<std::string, std::uint32_t> m_failures;
    SecureUrlFetcher m_fetcher;
};

}  // namespace tolvan::content_system::internals::multi_cdn
