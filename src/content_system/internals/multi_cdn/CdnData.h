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
    // No whole answer came: a time-out, a connection lost on the way or an answer broken off in its
    // body. The requests of one CDN that were in flight together and fail so tell of one stall, and
    // a stall of every CDN at once tells of the network, not of a CDN.
    Transport,
    // The CDN's host refused the connection, or its TLS handshake failed: each counts, as an answer
    // does, and the request goes to another CDN when one is left for it.
    Refusal,
};

// What the pool made of one failure.
struct CdnFailureOutcome {
    // The failure counted against the CDN's maximum.
    bool counted = false;
    // Every CDN of the product's pool has failed by a time-out or a lost connection of a request
    // sent after its latest answer, this failure being one of them.
    bool everyCdnDown = false;
    // A CDN of the pool that has not failed the sub-chunk yet is left for it.
    bool otherCandidates = false;
    // The sub-chunk has failed without an answer as often as it may while the CDNs answered others
    // (CdnStalls): it fails, not the network; the download ends naming it.
    bool objectGivenUp = false;
    // How often it has failed so.
    std::uint32_t objectTries = 0;
    // Of those, how often while it was all that was asked and no CDN answered anything.
    std::uint32_t objectTriesAlone = 0;
    // This failure was one of the object's own tries while it alone was asked (every other object
    // came): a wait it begins is the object's, paced as the network's but ended by its tries.
    bool objectAlone = false;
};

// What one failure without an answer made of its CDN and of the pool.
struct CdnStallVerdict {
    // The failure counts against the CDN's maximum.
    bool counted = false;
    // Every CDN of the pool is down now: the network is, and the download waits for it.
    bool everyCdnDown = false;
    // The object's own failures so far (the last rows of the table), and whether they reached its
    // bound of tries: the object is given up.
    std::uint32_t objectTries = 0;
    bool objectGivenUp = false;
    // Of those tries, the ones while it was all that was asked and no CDN answered: then the
    // network and the object could not be told apart, and a reason must not say the CDNs answered.
    std::uint32_t objectTriesAlone = 0;
    // This failure is one of those tries.
    bool objectAlone = false;
};

// Which CDNs stall, from the requests given to them, each numbered in the order the CDNs were
// chosen, and the answers they gave. A failure without an answer (a time-out, a lost connection,
// an answer broken off in its body) is read against the time of its CDN's latest answer, and so is
// "down": a request sent before that answer says nothing of the CDN now, as the CDN answered since
// (the connection it went over was lost, as by a move to another network, while newer ones were
// answered). One decision:
//
// | object                 | request sent          | answered since            | CDN      | counts | own try |
// | ---------------------- | --------------------- | ------------------------- | -------- | ------ | ------- |
// | failed so before while | any                   | some CDN, since the       | not down | no     | yes     |
// |   some CDN answered    |                       |   object's last failure   |          |        |         |
// |   since it was asked   |                       |                           |          |        |         |
// | the same               | any                   | none, and no other object | as below | no     | yes     |
// |                        |                       |   failed since: it alone  |          |        |         |
// | any                    | before its CDN's      | any                       | not down | no     | no      |
// |                        |   latest answer       |                           |          |        |         |
// | any                    | after it, in flight   | any                       | down     | no     | no      |
// |                        |   as its stall began  |                           |          |        |         |
// | any                    | after it, a new stall | another CDN               | down     | once   | no      |
// | any                    | after it, a new stall | none: the network's stall | down     | no     | no      |
// | anything else          | after it, every CDN   | any                       | down     | no     | no      |
// |                        |   down: the wait      |                           |          |        |         |
//
// An object fails at its CDNs, not the network, when it gets no answer while the CDNs go on
// answering others: its failures are its own tries and count against no CDN (a CDN that serves
// everything else is not taken from the pool for one object). So is each failure of it while
// nothing else is asked, as the last object left is: no CDN looks up then, and the network and
// the object cannot be told apart, so the object's bound of tries, not the network's wait of
// half an hour, ends it. Past its bound the object is given up and the download fails naming it.
// While other objects fail too, the network may be gone: the stall rows decide. An answer for the
// object delivered forgets it (an error status for it does not). A CDN is down while a request sent after its latest
// answer has failed so; it is up again with its next answer. The sub-chunk of every row is asked again (of another CDN
// when one is left for it) unless it is given up; only the every-CDN-down row begins the download's wait for the
// network. Not locked: its owner guards it.
class CdnStalls {
public:
    // How often one object may fail as its own before it is given up: enough that a network that
    // breaks off or loses answers at random does not end a download, few enough that one object no
    // CDN serves ends it in a few minutes.
    static constexpr std::uint32_t objectTriesLimit = 10;

    explicit CdnStalls(std::uint32_t objectTries = objectTriesLimit) : m_objectTries(objectTries) {}

    // The number of the request that is given to a CDN now.
    std::uint64_t nextRequest() { return ++m_requests; }
    // The request of that number for the object (a sub-chunk), given to the CDN of that name, failed
    // without an answer; `pool` is the CDN's pool, every member of which down makes the network's
    // stall.
    CdnStallVerdict failedWithoutAnswer(const std::string& endpointName, std::uint64_t request, const CdnList& pool,
                                        const std::string& object);
    // The CDN answered for the object: `delivered` when with the object itself, not with an error
    // status or a body of the wrong size. Any answer shows that the CDN and the network are there;
    // only the object delivered forgets its failures, so that a CDN that answers it with an error
    // does not give it back its tries while another CDN never answers it.
    void answered(const std::string& endpointName, const std::string& object, bool delivered);
    bool down(const std::string& endpointName) const;

private:
    struct Health {
        // The number of the latest request given when the CDN last answered: requests numbered up
        // to it were sent before that answer.
        std::uint64_t answeredAt = 0;
        // The latest request that failed without an answer, sent after the CDN's latest answer
        // when it is above answeredAt.
        std::uint64_t failedSilently = 0;
        // Requests numbered below it were in flight when the CDN's last stall began.
        std::uint64_t stallMark = 0;
    };
    struct FailingObject {
        // The latest answer (as m_lastAnswer) and the number of the failure when it last failed.
        std::uint64_t lastAnswer = 0;
        std::uint64_t failure = 0;
        // Its own failures so far, and of them those while it alone was asked.
        std::uint32_t tries = 0;
        std::uint32_t alone = 0;
    };
    std::map<std::string, Health> m_health;
    // The objects that failed without an answer while some CDN answered since they were asked.
    std::map<std::string, FailingObject> m_failingObjects;
    std::uint32_t m_objectTries;
    // The failures without an answer so far.
    std::uint64_t m_failures = 0;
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
    // Forgets the CDN's failures (it is given another chance).
    void forget(const std::string& endpointName) { m_counts.erase(endpointName); }

private:
    std::map<std::string, std::uint32_t> m_counts;
};

}  // namespace tolvan::content_system::internals::multi_cdn
