#pragma once

#include "content_system/internals/token_generation/TokenGenerationAlgorithm.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::content_system::internals::multi_cdn {

// One content-delivery network of a secure-link answer: where its URLs point and how it is used.
struct CdnData {
    std::string endpointName;
    std::uint32_t priority = 0;
    std::map<std::string, std::string> parameters;
    std::string url;
    std::uint32_t maxFails = 0;
    std::vector<std::uint8_t> supportedGenerations;
    fundamentals::Optional<token_generation::TokenGenerationAlgorithm> tokenAlgorithm;
    bool fallbackOnly = false;
};

using CdnDataPtr = std::shared_ptr<CdnData>;
using CdnList = std::vector<CdnDataPtr>;

// Ordered by endpoint name; equal in every field but the maximum failures.
bool operator<(const CdnData& left, const CdnData& right);
bool operator==(const CdnData& left, const CdnData& right);
bool operator!=(const CdnData& left, const CdnData& right);
// An empty pointer is less than any CDN and equal only to another empty pointer.
bool operator<(const CdnDataPtr& left, const CdnDataPtr& right);
bool operator==(const CdnDataPtr& left, const CdnDataPtr& right);
bool operator!=(const CdnDataPtr& left, const CdnDataPtr& right);

// Orders shared CDNs by endpoint name, for maps keyed by CDN.
struct CdnDataPtrLess {
    bool operator()(const CdnDataPtr& left, const CdnDataPtr& right) const { return left < right; }
};

// Appends the CDNs of the answer's "urls" to the list; false when the answer has none. JSON faults
// throw ServerProblemError (status 200); a CDN naming an unknown token algorithm is left out.
bool parseMultiCdnResponse(const Poco::JSON::Object& response, CdnList& cdns, std::uint32_t defaultMaxFails,
                           bool keepUnknownTokens);
// Keeps, in order, the CDNs that serve the content generation.
void filterSupportedGenerations(CdnList& cdns, std::uint8_t generation);
// A CDN drawn by priority among the primary CDNs (among all when none is primary); empty when no
// candidate has weight. Safe to call from several threads at once.
CdnDataPtr chooseCdn(const CdnList& cdns);
// Replaces every "{name}" of the text by the parameter of that name. An unknown name stays with
// keepUnknownTokens, else throws ServerProblemError "Unknown token '…'" (status 200).
void replaceCdnTokens(const std::map<std::string, std::string>& parameters, std::string& text, bool keepUnknownTokens);
bool hasUnsubstitutedTokens(const std::string& text);
// Removes every entry equal to the CDN; false when there was none.
bool cdnRemoveFromList(const CdnDataPtr& cdn, CdnList& cdns);

// What a failed request says of the CDN it was sent to.
enum class CdnFailureKind {
    // The CDN answered, wrongly (an error status, a body of the wrong size): each answer counts.
    Answer,
    // No answer came: a time-out or a connection lost on the way. The requests of one CDN that were
    // in flight together and fail so tell of one stall, and a stall of every CDN at once tells of
    // the network, not of a CDN.
    Transport,
    // The CDN's host refused the connection, or its TLS handshake failed: each counts, as an answer
    // does, and the request goes to another CDN when one is left for it.
    Refusal,
};

// What the pool made of one failure.
struct CdnFailureOutcome {
    // The failure counted against the CDN's maximum.
    bool counted = false;
    // Every CDN of the product's pool has failed by a time-out or a lost connection since it last
    // answered.
    bool everyCdnDown = false;
    // A CDN of the pool that has not failed the sub-chunk yet is left for it.
    bool otherCandidates = false;
};

// Which CDNs stall, from the requests given to them, each numbered in the order the CDNs were
// chosen. A failure without an answer (a time-out, a lost connection) marks its CDN down until the
// CDN answers again, and speaks of the CDN only when the network worked meanwhile and it begins a
// new stall of the CDN: some CDN answered after the failed request was given, and the request was
// given after the failure that began the CDN's last stall (a request that was in flight then
// belongs to that stall). Not locked: its owner guards it.
class CdnStalls {
public:
    // The number of the request that is given to a CDN now.
    std::uint64_t nextRequest() { return ++m_requests; }
    // The request of that number failed without an answer: marks the CDN down, and true when the
    // failure counts against the CDN.
    bool failedWithoutAnswer(const std::string& endpointName, std::uint64_t request);
    void answered(const std::string& endpointName);
    bool down(const std::string& endpointName) const;

private:
    struct Health {
        // Requests numbered below it were in flight when the CDN's last stall began.
        std::uint64_t stallMark = 0;
        bool down = false;
    };
    std::map<std::string, Health> m_health;
    std::uint64_t m_requests = 0;
    // The number of the latest request given when some CDN last answered.
    std::uint64_t m_lastAnswer = 0;
};

// Failures per endpoint name. Not locked: its owner guards it.
class MultiCdnRetryCounter {
public:
    // Counts one failure; true when the count now exceeds the CDN's maximum.
    bool increaseAndCheck(const CdnData& cdn);
    // True when the CDN has a count that reached its maximum.
    bool check(const CdnData& cdn) const;
    std::uint32_t count(const std::string& endpointName) const;

private:
    std::map<std::string, std::uint32_t> m_counts;
};

}  // namespace tolvan::content_system::internals::multi_cdn
