#pragma once

#include "test_support/HttpsStandIn.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tolvan::test_support {

// What a scripted attempt of one range gets instead of its bytes.
enum class CdnFault {
    Status500,
    Status404,
    Status403,
    Status307,
    OneByteShort,
    OneByteFlipped,
    // No answer until the CDN is destroyed: the client's receive time-out ends the attempt.
    Stall,
    // The answer comes one byte every 200 ms (TransportFault::Trickle).
    Trickle,
    ConnectionReset,
    // The CDN's server stops, as one shut down: this request's connection is reset, every open
    // connection of every endpoint is closed and every later connection to one is refused. From
    // this request on no object is served: one that still comes over a connection opened before
    // (while the servers take their moment to stop) has its connection reset too. The content
    // service goes on answering.
    Refused,
};

// The content-delivery networks of the download tests, with the content service that hands out
// their links: one HTTPS stand-in per CDN endpoint on its own loopback address (127.0.0.2, .3, .4
// by default; ephemeral ports) and one for the content service on 127.0.0.1.
//
// Objects are served by path on every endpoint, a "Range: bytes=a-b" answered 206 with exactly
// those bytes, or 200 with the whole object by endpoints that ignore ranges. Endpoints that sign
// check the "Expires" and "Signature" query values as the object store does (HMAC-SHA1 over the
// request's description, keyed by the endpoint's secret) against an injectable system clock, and
// answer 403 for a wrong or expired signature. Faults are scripted per (endpoint, object path,
// range text, attempt number from 1). Every request for an object is counted. Thread-safe.
class LocalCdn {
public:
    using SystemClockNow = std::function<std::chrono::system_clock::time_point()>;

    struct EndpointOptions {
        std::string name;
        std::string address;
        bool signsUrls = false;
        bool ignoresRanges = false;
        // A certificate of an authority the client does not trust: every TLS handshake fails.
        bool foreignCertificate = false;
    };

    struct Options {
        std::vector<EndpointOptions> endpoints = {
            {"cdn-a", "127.0.0.2", false, false},
            {"cdn-b", "127.0.0.3", false, false},
            {"cdn-c", "127.0.0.4", false, false},
        };
        // The port of each endpoint in their order; 0 or none: an ephemeral port.
        std::vector<std::uint16_t> endpointPorts;
        // The threads, so the kept-alive connections, each endpoint serves at once.
        int endpointMaxThreads = HttpsStandIn::Options{}.maxThreads;
        std::string contentServiceAddress = "127.0.0.1";
        std::uint16_t contentServicePort = 0;
        std::string bucket = "tolvan-content";
        std::string secret = "local-cdn-secret";
        // As the content service hands it out: percent-encoded.
        std::string securityToken = "local%2Bsecurity%3Dtoken";
        SystemClockNow now = [] { return std::chrono::system_clock::now(); };
        // Served besides this process's user, on every endpoint and the content service.
        std::optional<unsigned> alsoServedUser{};
        // False: the endpoints answer without keeping their requests (HttpsStandIn::Options).
        bool endpointsRecordRequests = true;
    };

    LocalCdn();
    explicit LocalCdn(Options options);
    ~LocalCdn();
    LocalCdn(const LocalCdn&) = delete;
    LocalCdn& operator=(const LocalCdn&) = delete;

    // The object at the path ("/content-system/v2/store/1207/ab/cd/abcd…") on every endpoint.
    void putObject(const std::string& path, std::string bytes);
    // The bytes at the path, empty when there are none.
    std::optional<std::string> object(const std::string& path) const;
    std::vector<std::string> objectPaths() const;
    // The attempt-th request (from 1) of the range ("" for the whole object) of the path on the
    // endpoint fails this way.
    void scriptFault(std::size_t endpoint, const std::string& path, const std::string& range, int attempt,
                     CdnFault fault);
    // Every request of the range of the path on the endpoint so far, faulty ones included.
    int served(std::size_t endpoint, const std::string& path, const std::string& range) const;
    int servedAnywhere(const std::string& path) const;
    // Every (endpoint, path, range) requested so far with its number of requests.
    using ServedCounts = std::map<std::tuple<std::size_t, std::string, std::string>, int>;
    ServedCounts servedCounts() const;
    // Called on the answering thread for every object request, with the number of object requests
    // so far (this one included), before the request is answered.
    using ServedObserver = std::function<void(int servedSoFar)>;
    void observeServed(ServedObserver observer);

    // Called on the answering thread for every object request, with its number (as above), its
    // endpoint and the request, before the request is answered.
    using RequestObserver = std::function<void(int servedSoFar, std::size_t endpoint, const RecordedRequest&)>;
    void observeRequests(RequestObserver observer);
    // The object request of that number (from 1, over every endpoint, path and range) fails this way,
    // unless a fault is scripted for its endpoint, path, range and attempt.
    void scriptFaultOfRequest(int servedSoFar, CdnFault fault);
    // Every object request from that number on fails this way, unless a fault above is scripted for it.
    void scriptFaultOfRequestsFrom(int firstServed, CdnFault fault);
    // Every object request whose path ends so (every endpoint, range and attempt) fails this way,
    // unless a fault above is scripted for it.
    void scriptFaultOfPathsEnding(std::string pathEnd, CdnFault fault);
    // Forgets every fault scripted above: the requests from now on are answered as they should be.
    // Stalled answers still wait until they are released.
    void clearFaults();

    std::size_t endpointCount() const;
    const EndpointOptions& endpointOptions(std::size_t endpoint) const;
    HttpsStandIn& endpoint(std::size_t index);
    // "https://127.0.0.x:PORT".
    std::string baseUrl(std::size_t endpoint) const;
    // The "urls" element of the endpoint for a secure-link answer: its URL template below the
    // root ("/content-system/v2/store/1207"), with the tokens a signing endpoint needs.
    std::string cdnEntryJson(std::size_t endpoint, const std::string& root, std::uint32_t priority,
                             std::uint32_t maxFails, bool fallbackOnly = false) const;

    // The content service: scripted answers to "/products/{id}/secure_link" and "/open_link".
    HttpsStandIn& contentService();

    // Every object request from that number on (over every endpoint, as above) waits, unanswered,
    // until resumeAnswers(), and is then answered as it would have been: the CDN stopped for a
    // while (SIGSTOP and SIGCONT), its connections still accepted. A client that gave up a request
    // meanwhile does not see its late answer.
    // With `onlyEndpoint`, that endpoint alone holds its answers.
    void holdAnswersFrom(int firstServed, std::optional<std::size_t> onlyEndpoint = std::nullopt);
    void resumeAnswers();
    // The object requests that wait in a hold now.
    int heldAnswers() const;

    // Unblocks every stalled answer.
    void releaseStalls();
    // The answers of every endpoint and the content service waiting in a stall now.
    std::size_t stalledAnswers() const;
    // Stops every endpoint and the content service (HttpsStandIn::stop); destroying the CDN does too.
    void stop();

    // Expected signature of a signed request, as the endpoint checks it.
    static std::string signatureFor(const std::string& secret, const std::string& textToSign);

private:
    ScriptedResponse answer(std::size_t endpoint, const RecordedRequest& request);

    Options m_options;
    std::vector<std::unique_ptr<HttpsStandIn>> m_endpoints;
    std::unique_ptr<HttpsStandIn> m_contentService;
    mutable std::mutex m_mutex;
    // Shared with the answers under way: an answer takes its object under the lock without copying
    // it, and a replaced object lives on until the answers that took it are done.
    std::map<std::string, std::shared_ptr<const std::string>> m_objects;
    std::map<std::tuple<std::size_t, std::string, std::string, int>, CdnFault> m_faults;
    ServedCounts m_served;
    int m_servedTotal = 0;
    ServedObserver m_servedObserver;
    RequestObserver m_requestObserver;
    std::map<int, CdnFault> m_faultsByNumber;
    std::optional<std::pair<int, CdnFault>> m_faultsFrom;
    std::optional<int> m_holdFrom;
    std::optional<std::size_t> m_holdOnly;
    int m_held = 0;
    std::condition_variable m_holdEnded;
    std::vector<std::pair<std::string, CdnFault>> m_faultsByPathEnd;
    // Stops the endpoints for a Refused fault: off the answering thread, whose end the stop waits for.
    std::thread m_refusing;
    // Set by the first Refused fault and by stop(): the endpoints are stopped once.
    bool m_endpointsStopping = false;
    // Set by the first Refused fault, as its request is numbered: every later request is reset.
    bool m_gone = false;
};

}  // namespace tolvan::test_support
