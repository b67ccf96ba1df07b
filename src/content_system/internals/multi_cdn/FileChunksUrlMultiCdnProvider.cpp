/*
 * Hands out download URLs for sub-chunks and moves them between CDNs as requests fail. A product's
 * CDN pool is fetched on its first lookup and kept in m_pools; a sub-chunk's record, keyed by
 * chunkKey + range, holds the CDNs still open to it, the one chosen last and the number of its
 * request. lookUpUrl creates that record, and receivedError, receivedAnswer and receivedChunkError
 * use it to tell which CDN an outcome belongs to. Failures shrink the candidates and, past a CDN's
 * maximum, the pool, and retryLookUpUrl draws from what is left. Lookups and outcome calls take
 * m_mutex, which guards all these records.
 */
#include "content_system/internals/multi_cdn/FileChunksUrlMultiCdnProvider.h"

#include "content_system/ServerProblemError.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/MultiCdnEventCollector.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "content_system/internals/token_generation/TokenGeneration.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "http/ServiceEndpoint.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <utility>

namespace tolvan::content_system::internals::multi_cdn {
namespace {

using service_library::Logger;

constexpr int chunkUrlProviderStatus = 200;
constexpr std::string_view chunkUrlProviderChannel = "InstallProductDebug";

std::string chunkUrlProviderMissingText(const fundamentals::ProductId& productId, std::uint8_t generation,
                                        std::uint64_t buildId)
{
    return fmt::format("Couldn't retrieve CDN for: productID {}, generation {} and buildID {}.", productId.str(),
                       static_cast<unsigned>(generation), buildId);
}

// Gives 0 for an empty list as well as for one whose priorities are all 0. retryLookUpUrl uses it
// to spot candidates from which chooseCdn would draw nothing.
std::uint32_t chunkUrlProviderWeight(const CdnList& cdns)
{
    std::uint32_t sum = 0;
    for (const CdnDataPtr& cdn : cdns) {
        sum += cdn->priority;
    }
    return sum;
}

}  // namespace

FileChunksUrlMultiCdnProvider::FileChunksUrlMultiCdnProvider(http::RequestSender& sender,
                                                             const fundamentals::AbortSignal& abort,
                                                             const fundamentals::PauseSignal& pause,
                                                             std::uint32_t defaultMaxFails, std::uint8_t fetchAttempts,
                                                             LinkType linkType, UrlBuilder urlBuilder,
                                                             const ChunkToken::Clock& systemClock, std::string root)
    : m_sender(sender), m_abort(abort), m_pause(pause), m_fetcher(sender, abort, pause), m_fetchAttempts(fetchAttempts),
      m_defaultMaxFails(defaultMaxFails), m_root(std::move(root)), m_linkType(linkType),
      m_urlBuilder(std::move(urlBuilder)), m_systemClock(systemClock)
{
}

FileChunksUrlMultiCdnProvider::~FileChunksUrlMultiCdnProvider()
{
    Logger::Info("FileChunksUrlMultiCdnProvider destroyed.");
}

// Reached through ensurePool with m_mutex held, so two lookups do not fetch one product's pool at
// the same time. False means no answer, an abort or an answer without "urls"; failed requests and
// malformed answers throw. True does not promise a CDN: the stored pool may be empty once both
// filters have run.
bool FileChunksUrlMultiCdnProvider::fetchPool(const fundamentals::ProductId& productId, std::uint8_t generation,
                                              std::uint64_t buildId)
{
    // The lambda is called on the spot, so that the request is initialised straight from the
    // chosen case. Generation 1 requests carry the build id, while those for other generations do
    // not name a build. A link type outside the enumeration falls out of the switch and throws.
    http::HttpRequest request = [&] {
        switch (m_linkType) {
        case LinkType::SecureLink:
            return generation == 1 ? createGetSecureUrlRequestGen1(productId, buildId)
                                   : createGetSecureMultiCdnRequest(productId, "/", m_root);
        case LinkType::OpenLink:
            return generation == 1 ? createOpenLinkForDependencyRequestGen1(productId.str(), buildId)
                                   : createOpenLinkForDependencyRequestGen2();
        }
        throw error_handling::TracedError("Unknown link type");
    }();
    Poco::JSON::Object::Ptr answer;
    // The failed request is reported here, where its URL and HTTP status are both at hand, and the
    // error then goes on to the caller unchanged.
    try {
        answer = m_fetcher.fetchNewSecureUrl(m_fetchAttempts, request);
    } catch (const ServerProblemError& error) {
        problem_reporter::legacy::ProblemReporter::Instance().failedGettingFileUrl(
            productId.str(), fmt::format("{:u}", request), error.httpStatus());
        throw;
    }
    if (!answer) {
        Logger::Error("Couldn't retrieve list of CDNs.");
        return false;
    }
    // An answer that arrives together with an abort is dropped and no pool is stored, so a later
    // lookup would fetch again.
    if (m_abort) {
        Logger::Warning("CDN fetching has been aborted.");
        return false;
    }
    // Parsing into a local list leaves m_pools untouched when an element throws half way. Passing
    // true keeps the placeholders that the answer gives no parameter for; urlFor fills them from
    // the token.
    CdnList pool;
    if (!parseMultiCdnResponse(*answer, pool, m_defaultMaxFails, true)) {
        std::ostringstream text;
        Poco::JSON::Stringifier::stringify(*answer, text);
        Logger::Error("Parsing multi-CDN response failed. List: {}",
                      fundamentals::string_algorithms::quoteOutsideText(text.str()));
        return false;
    }
    filterSupportedGenerations(pool, generation);
    // m_failures outlives the pools, so a CDN that used up its failures does not come back merely
    // because the list was fetched anew. With maxFails 3 and three failures counted, it is left
    // out here.
    std::erase_if(pool, [this](const CdnDataPtr& cdn) {
        if (!m_failures.check(*cdn)) {
            return false;
        }
        Logger::Debug("CDN '{}' reached its retries limit ({}). It will not be added to the pool.", cdn->endpointName,
                      cdn->maxFails);
        return true;
    });
    m_pools[productId] = std::move(pool);
    return true;
}

// Call with m_mutex held. The iterator stays valid while other products are added, as std::map
// does not move its entries, but not past an erase of this product by secureUrlExpired. `during`
// goes into the error text to tell which lookup failed.
std::map<fundamentals::ProductId, CdnList>::iterator
FileChunksUrlMultiCdnProvider::ensurePool(const fundamentals::ProductId& productId, std::uint8_t generation,
                                          std::uint64_t buildId, const std::string& during)
{
    if (!m_pools.contains(productId) && !fetchPool(productId, generation, buildId)) {
        const std::string text = chunkUrlProviderMissingText(productId, generation, buildId);
        Logger::Warning("{}", text);
        throw ServerProblemError("Fetching CDNs data failed, " + during + text, chunkUrlProviderStatus);
    }
    const auto pool = m_pools.find(productId);
    if (pool == m_pools.end()) {
        throw ServerProblemError("No CDNs fetched for given productId " + productId.str(), chunkUrlProviderStatus);
    }
    return pool;
}

// Exceptions end here: a URL that cannot be split or a failing metrics call is logged and does not
// cost the caller its link.
void FileChunksUrlMultiCdnProvider::registerInMetrics(const CdnData& cdn, CdnMetrics& metrics) const
{
    try {
        const std::string host = http::explodeUrl(cdn.url).endpoint.host;
        metrics.addCdnIfMissing(host, cdn.priority, cdn.maxFails, cdn.supportedGenerations);
    } catch (const std::exception& e) {
        Logger::Error("Failed to check/add CDN to metrics. {}", e.what());
    }
}

// Works on a copy of the URL, since the CdnData is shared by the pool and the sub-chunk records
// and its placeholders are needed again for the next token. Without a token algorithm the URL is
// returned as the pool holds it.
std::string FileChunksUrlMultiCdnProvider::urlFor(const CdnDataPtr& cdn, const fundamentals::ProductId& productId,
                                                  const std::string& chunkKey, const std::string& fileName,
                                                  SubChunkDownloadContext& context)
{
    std::string url = cdn->url;
    if (cdn->tokenAlgorithm) {
        const fundamentals::Optional<ChunkToken> token = context.chunk->makeToken(
            cdn, [&]() { return token_generation::makeToken(productId, chunkKey, *cdn, m_systemClock); });
        if (!token) {
            throw ServerProblemError(fmt::format("Token generation failed for CDN: '{}', productId: '{}', file: '{}'",
                                                 cdn->endpointName, productId.str(), fileName),
                                     chunkUrlProviderStatus);
        }
        // This is the last chance to fill the URL, so a placeholder the token has no value for
        // throws here, unlike in fetchPool.
        replaceCdnTokens(token->params(), url, false);
    }
    return url;
}

// The caller holds m_mutex. `chosen` is an output that is set even when the function throws
// afterwards, so the caller can tell which CDN was drawn.
std::string FileChunksUrlMultiCdnProvider::lookUpLocked(const fundamentals::ProductId& productId,
                                                        std::uint8_t generation, const std::string& chunkKey,
                                                        const std::string& fileName, const std::string& range,
                                                        std::uint64_t buildId, SubChunkDownloadContext& context,
                                                        CdnDataPtr& chosen)
{
    const auto pool = ensurePool(productId, generation, buildId, "while looking up for url. ");
    const CdnDataPtr cdn = chooseCdn(pool->second);
    if (!cdn) {
        throw ServerProblemError("CDN has not been chosen for the hash " + chunkKey, chunkUrlProviderStatus);
    }
    // Set before urlFor, which may throw when the token cannot be made.
    chosen = cdn;
    const std::string url = urlFor(cdn, productId, chunkKey, fileName, context);
    // Under the lock, so that the events tell the choices in the order of the decisions (a CDN's
    // removal among them).
    MultiCdnEventCollector::instance().subChunkCdnChosen(context, cdn->endpointName);
    // Written after urlFor has succeeded, so a lookup that failed over its token creates no
    // record, and retryLookUpUrl then begins with a first lookup. The candidates start as a copy
    // of the pool, which lets this sub-chunk rule out a CDN without taking it from the others. The
    // request number fixes when the request went out in relation to the answers CdnStalls sees.
    m_subChunks[chunkKey + range] = SubChunkRecord{pool->second, cdn, m_stalls.nextRequest()};
    Logger::ChannelInfo(chunkUrlProviderChannel,
                        "Chosen MultiCDN: '{}', productId: '{}', file: '{}', hash: '{}', range: '{}'",
                        cdn->endpointName, productId.str(), fileName, chunkKey, range);
    return m_urlBuilder(url, chunkKey);
}

std::string FileChunksUrlMultiCdnProvider::lookUpUrl(const fundamentals::ProductId& productId, std::uint8_t generation,
                                                     const std::string& chunkKey, const std::string& fileName,
                                                     const std::string& range, std::uint64_t buildId,
                                                     SubChunkDownloadContext& context, CdnMetrics& metrics)
{
    // A unique_lock rather than a lock_guard, because lookUpThenRegister releases it before its
    // own work is done.
    std::unique_lock guard(m_mutex);
    return lookUpThenRegister(guard, productId, generation, chunkKey, fileName, range, buildId, context, metrics);
}

// The metrics have a lock of their own, and a download's workers look up a link for each of its
// requests while the loop records each answer under the provider's lock: the metrics, which need
// none of the provider's records, are told once the lock is let go. A CDN's fields are not changed
// after its pool is read. A CDN chosen whose link could not be made (its token) counts in the
// metrics all the same.
std::string FileChunksUrlMultiCdnProvider::lookUpThenRegister(std::unique_lock<std::mutex>& guard,
                                                              const fundamentals::ProductId& productId,
                                                              std::uint8_t generation, const std::string& chunkKey,
                                                              const std::string& fileName, const std::string& range,
                                                              std::uint64_t buildId, SubChunkDownloadContext& context,
                                                              CdnMetrics& metrics)
{
    CdnDataPtr chosen;
    // Expects guard to own the lock, as unlock throws otherwise. Both the normal path and the
    // exception path run it once, and guard is unlocked when the function is left. Nothing is
    // registered when the lookup failed before a CDN was drawn.
    const auto registerChosen = [&] {
        guard.unlock();
        if (chosen) {
            registerInMetrics(*chosen, metrics);
        }
    };
    std::string url;
    try {
        url = lookUpLocked(productId, generation, chunkKey, fileName, range, buildId, context, chosen);
    } catch (...) {
        registerChosen();
        throw;
    }
    registerChosen();
    return url;
}

std::string FileChunksUrlMultiCdnProvider::retryLookUpUrl(const fundamentals::ProductId& productId,
                                                          std::uint8_t generation, const std::string& chunkKey,
                                                          const std::string& fileName, const std::string& range,
                                                          std::uint64_t buildId, SubChunkDownloadContext& context,
                                                          CdnMetrics& metrics)
{
    std::unique_lock guard(m_mutex);
    const auto record = m_subChunks.find(chunkKey + range);
    if (record == m_subChunks.end()) {
        Logger::ChannelInfo(chunkUrlProviderChannel,
                            "Calling LookUpUrl as it didn't succeed or wasn't called for: generation: '{}, file: "
                            "'{}', hash: '{}', range: '{}'.",
                            static_cast<unsigned>(generation), fileName, chunkKey, range);
        return lookUpThenRegister(guard, productId, generation, chunkKey, fileName, range, buildId, context, metrics);
    }
    // Must be read before ensurePool, which would add the missing pool. Without a pool the old one
    // was dropped, and the candidates of this sub-chunk still carry the URLs of that time.
    const bool hadPool = m_pools.contains(productId);
    const auto pool = ensurePool(productId, generation, buildId, "while retrying to look up url. ");
    CdnList& candidates = record->second.candidates;
    // Candidates run out as receivedError strikes off each CDN that failed the sub-chunk. They are
    // then filled from the whole pool, so a CDN that failed it before may get it again while it is
    // still in the pool. An empty pool means that no CDN is left to ask, which ends the retries
    // with an error type of its own.
    if (candidates.empty() || chunkUrlProviderWeight(candidates) == 0 || !hadPool) {
        if (pool->second.empty()) {
            throw content_system_base::RetriesCountReached("Retries count reached for all multiCDNs");
        }
        candidates = pool->second;
    }
    std::sort(candidates.begin(), candidates.end(), CdnDataPtrLess());
    std::sort(pool->second.begin(), pool->second.end(), CdnDataPtrLess());
    // Drops candidates that left the pool since the record was made, for instance over failures of
    // other sub-chunks. Candidates A and B against a pool of B and C leave B; C is not added, as
    // this list is only narrowed here. Names are compared, not whole CDNs.
    std::erase_if(candidates, [&pool](const CdnDataPtr& candidate) {
        return std::none_of(pool->second.begin(), pool->second.end(), [&candidate](const CdnDataPtr& member) {
            return member->endpointName == candidate->endpointName;
        });
    });
    // If A was the last candidate and has just left the pool, the sub-chunk starts over with all
    // that the pool still holds.
    if (candidates.empty()) {
        if (pool->second.empty()) {
            throw content_system_base::RetriesCountReached("Retries count reached for all multiCDNs");
        }
        candidates = pool->second;
    }
    // Can still come back empty: once the candidates with weight are gone, those that remain may
    // all have priority 0.
    const CdnDataPtr cdn = chooseCdn(candidates);
    if (!cdn) {
        throw ServerProblemError("CDN has not been chosen for the hash " + chunkKey, chunkUrlProviderStatus);
    }
    registerInMetrics(*cdn, metrics);
    const std::string url = urlFor(cdn, productId, chunkKey, fileName, context);
    // Choice and number change together, after the token was made, so that receivedError and
    // receivedAnswer judge the new attempt. If urlFor throws, the record keeps the previous
    // attempt.
    record->second.chosen = cdn;
    record->second.request = m_stalls.nextRequest();
    Logger::ChannelInfo(chunkUrlProviderChannel, "Chosen MultiCDN for retry: '{}', file: '{}', hash: '{}', range: '{}'",
                        cdn->endpointName, fileName, chunkKey, range);
    return m_urlBuilder(url, chunkKey);
}

// Charges the failure to the CDN chosen last for the sub-chunk, strikes that CDN from its
// candidates and reports what is left. Without a record or a chosen CDN the outcome keeps its
// defaults and nothing is counted. A product without a pool throws, as happens when
// secureUrlExpired came in between.
CdnFailureOutcome FileChunksUrlMultiCdnProvider::receivedError(const fundamentals::ProductId& productId,
                                                               const std::string& chunkKey, const std::string& fileName,
                                                               const std::string& range,
                                                               const SubChunkDownloadContext& context,
                                                               CdnFailureKind kind)
{
    static_cast<void>(fileName);
    const std::lock_guard guard(m_mutex);
    CdnFailureOutcome outcome;
    const auto record = m_subChunks.find(chunkKey + range);
    if (record == m_subChunks.end()) {
        return outcome;
    }
    const auto pool = m_pools.find(productId);
    if (pool == m_pools.end()) {
        throw ServerProblemError("No CDNs fetched for given productId " + productId.str(), chunkUrlProviderStatus);
    }
    // A copy of the pointer, so that the CDN stays usable below after it was taken from the pool
    // and from the candidates.
    const CdnDataPtr chosen = record->second.chosen;
    if (!chosen) {
        return outcome;
    }
    // Answers and refusals count one by one; a transport failure has this overwritten by the
    // verdict.
    outcome.counted = true;
    if (kind == CdnFailureKind::Transport) {
        // Counted, down and the wait for the network come of one decision (CdnStalls).
        const CdnStallVerdict verdict =
            m_stalls.failedWithoutAnswer(chosen->endpointName, record->second.request, pool->second, record->first);
        outcome.counted = verdict.counted;
        outcome.everyCdnDown = verdict.everyCdnDown;
        outcome.objectTries = verdict.objectTries;
        outcome.objectGivenUp = verdict.objectGivenUp;
        outcome.objectTriesAlone = verdict.objectTriesAlone;
        outcome.objectAlone = verdict.objectAlone;
        if (!outcome.counted) {
            Logger::ChannelInfo(chunkUrlProviderChannel,
                                "CDN '{}' failed a request without an answer that was sent before its latest answer, "
                                "belongs to a stall counted already, came while every CDN or none answered, or is the "
                                "object's own failure ({} so far); it is not counted against it.",
                                chosen->endpointName, verdict.objectTries);
        }
    }
    // The order of the conditions matters: a failure that is not counted must not raise the
    // counter, and a CDN is removed once the counter exceeds its maximum. With maxFails 3 that is
    // the fourth counted failure. Further failures of requests still in flight find the CDN gone
    // from the pool, so its removal is told once.
    if (outcome.counted && m_failures.increaseAndCheck(*chosen) && cdnRemoveFromList(chosen, pool->second)) {
        MultiCdnEventCollector::instance().cdnRemoved(context, chosen->endpointName, "Failed too many times");
        problem_reporter::legacy::ProblemReporter::Instance().cdnRemovedFromMultiCdnPool(productId.str(),
                                                                                         chosen->endpointName);
        // CDNs that did respond, if wrongly, are remembered for a second chance when the others
        // stall; one removed over a transport failure is not.
        if (kind != CdnFailureKind::Transport) {
            m_leftForAnswers[productId].push_back(chosen);
        }
    }
    // Done for uncounted failures too: the CDN keeps its place in the pool, but this sub-chunk
    // tries the others first.
    std::erase_if(record->second.candidates, [&chosen](const CdnDataPtr& candidate) { return candidate == chosen; });
    if (outcome.everyCdnDown) {
        // The wait for the network begins: a CDN that left for its answers (a 404, a refusal) may
        // serve now while the others stall, so it is asked again, with its failures forgotten;
        // failing again, it leaves again. The sub-chunk may go to any CDN of the pool.
        for (const CdnDataPtr& cdn : std::exchange(m_leftForAnswers[productId], {})) {
            Logger::Info("Every CDN left for product {} is down: CDN '{}', left for its answers, is asked again.",
                         productId.str(), cdn->endpointName);
            // Without this the count would still be above the maximum, and the first new counted
            // failure would remove the CDN again.
            m_failures.forget(cdn->endpointName);
            pool->second.push_back(cdn);
        }
        record->second.candidates = pool->second;
    }
    // Asked last, after the removal and the possible refill, so that it describes the state the
    // next retryLookUpUrl will find. A candidate that has left the pool does not count.
    outcome.otherCandidates = std::any_of(
        record->second.candidates.begin(), record->second.candidates.end(), [&pool](const CdnDataPtr& candidate) {
            return std::any_of(pool->second.begin(), pool->second.end(), [&candidate](const CdnDataPtr& member) {
                return member->endpointName == candidate->endpointName;
            });
        });
    return outcome;
}

// Credits the CDN chosen last for this sub-chunk and ignores sub-chunks without a record. The
// object is named by the record's key, the same text receivedError passes, so that a delivery
// clears the failures counted under it. The counts in m_failures are not lowered by an answer.
void FileChunksUrlMultiCdnProvider::receivedAnswer(const std::string& chunkKey, const std::string& range,
                                                   bool delivered)
{
    const std::lock_guard guard(m_mutex);
    const auto record = m_subChunks.find(chunkKey + range);
    if (record != m_subChunks.end() && record->second.chosen) {
        m_stalls.answered(record->second.chosen->endpointName, record->first, delivered);
    }
}

// For a chunk that failed as a whole after its ranges were fetched, possibly from different CDNs.
// It counts in the same m_failures as receivedError, so both kinds of failure add up towards one
// maximum.
void FileChunksUrlMultiCdnProvider::receivedChunkError(const fundamentals::ProductId& productId,
                                                       const std::string& chunkKey,
                                                       const std::vector<std::string>& ranges,
                                                       const SubChunkDownloadContext& context)
{
    const std::lock_guard guard(m_mutex);
    const auto pool = m_pools.find(productId);
    if (pool == m_pools.end()) {
        throw ServerProblemError("No CDNs fetched for given productId " + productId.str(), chunkUrlProviderStatus);
    }
    // Collects each CDN once, however many ranges it served: ranges from A, A and B give A and B.
    std::vector<CdnDataPtr> served;
    for (const std::string& range : ranges) {
        const auto record = m_subChunks.find(chunkKey + range);
        if (record != m_subChunks.end() && record->second.chosen &&
            std::find(served.begin(), served.end(), record->second.chosen) == served.end()) {
            served.push_back(record->second.chosen);
        }
    }
    // The bytes of a chunk that several CDNs served cannot be told apart: none of them is blamed,
    // and the chunk comes again whole from one CDN, which then answers for it alone.
    CdnList others = pool->second;
    // The one CDN that served the chunk is charged a single failure, not one per range. It is also
    // kept out of `others` while it remains in the pool, so the next attempt goes elsewhere if it
    // can.
    if (served.size() == 1) {
        const CdnDataPtr& cdn = served.front();
        if (m_failures.increaseAndCheck(*cdn) && cdnRemoveFromList(cdn, pool->second)) {
            MultiCdnEventCollector::instance().cdnRemoved(context, cdn->endpointName, "Failed too many times");
            problem_reporter::legacy::ProblemReporter::Instance().cdnRemovedFromMultiCdnPool(productId.str(),
                                                                                             cdn->endpointName);
        }
        std::erase_if(others, [&cdn](const CdnDataPtr& member) { return member->endpointName == cdn->endpointName; });
    } else if (served.size() > 1) {
        Logger::ChannelInfo(chunkUrlProviderChannel,
                            "Chunk '{}' came from {} CDNs and failed; it is fetched again whole from one of them.",
                            chunkKey, served.size());
    }
    // Drawn once for all ranges, which is what brings the chunk back from a single CDN. If A
    // served everything and the pool is A, B and C, the draw is between B and C, and each range
    // gets the winner as its only candidate.
    const CdnDataPtr next = chooseCdn(others);
    for (const std::string& range : ranges) {
        const auto record = m_subChunks.find(chunkKey + range);
        if (record == m_subChunks.end()) {
            continue;
        }
        // Without another CDN the candidates stay empty: the retry then draws from the pool.
        record->second.candidates = next ? CdnList{next} : CdnList{};
    }
}

// The next lookup then fetches a new list, and retryLookUpUrl replaces the candidates of the
// product's sub-chunks because it finds no pool. The CDNs set aside go as well, as they hold URLs
// from the expired answer. Failure counts are kept, so a CDN at its maximum stays out of the new
// pool.
void FileChunksUrlMultiCdnProvider::secureUrlExpired(const fundamentals::ProductId& productId)
{
    const std::lock_guard guard(m_mutex);
    m_pools.erase(productId);
    m_leftForAnswers.erase(productId);
}

// Takes effect with the next pool fetched. CDNs already parsed keep the maxFails they were given,
// and a max_fails in the answer still goes before this default.
void FileChunksUrlMultiCdnProvider::setDefaultMaxRetriesCount(std::uint32_t count)
{
    const std::lock_guard guard(m_mutex);
    m_defaultMaxFails = count;
}

std::uint32_t FileChunksUrlMultiCdnProvider::defaultMaxRetriesCount() const
{
    const std::lock_guard guard(m_mutex);
    return m_defaultMaxFails;
}

}  // namespace tolvan::content_system::internals::multi_cdn
