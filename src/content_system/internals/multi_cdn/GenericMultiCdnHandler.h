#pragma once

#include "content_system/internals/SecureUrlFetcher.h"
#include "content_system/internals/downloader/NetworkWait.h"
#include "content_system/internals/multi_cdn/CdnData.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <string>

namespace tolvan::content_system::internals::multi_cdn {

// One-off downloads of content-system objects through the CDNs of a secure link: draws a CDN,
// sends the request there and moves on to another CDN when one fails. An answer that is no object
// (an error status) counts against its CDN; a failure without an answer (a refusal, a reset, a
// time-out) is read as the download's pool reads it (CdnStalls): it leaves its CDN down without
// counting, the next request goes to a CDN that is not down, and once every CDN is down the
// requests wait for the network (NetworkWait), one at a time after a growing back-off, until a CDN
// answers or the wait's limit passes. Failure counts and stalls last as long as the handler. Used
// by one thread at a time.
class GenericMultiCdnHandler {
public:
    GenericMultiCdnHandler(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                           const fundamentals::PauseSignal& pause, std::uint8_t secureLinkAttempts,
                           std::uint32_t defaultMaxFails, downloader::NetworkWait::Policy networkWait = {});

    // Fetches the CDN list with the list request, then the object; the body of the first 200.
    QByteArray makeRequest(http::HttpRequest& listRequest, const http::HttpRequest& templateRequest,
                           const std::string& description);
    // The object from one of the CDNs; empty when aborted. Throws ServerProblemError once no CDN
    // is left.
    QByteArray makeRequest(const http::HttpRequest& templateRequest, CdnList cdns, const std::string& description);

    std::uint32_t failureCount(const std::string& endpointName) const;

private:
    // False when aborted during the wait's back-off.
    bool waitForBackOff() const;
    void failedWithoutAnswer(const CdnDataPtr& cdn, std::uint64_t request, CdnList& cdns,
                             const std::string& description);

    http::RequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    std::uint8_t m_secureLinkAttempts;
    std::uint32_t m_defaultMaxFails;
    std::map<std::string, std::uint32_t> m_failures;
    CdnStalls m_stalls;
    downloader::NetworkWait m_networkWait;
    SecureUrlFetcher m_fetcher;
};

}  // namespace tolvan::content_system::internals::multi_cdn
