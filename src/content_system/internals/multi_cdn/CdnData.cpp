/*
 * Turns the JSON answer of a secure-link request into CdnData entries and holds the decisions
 * taken over a list of them: which serve a generation, which one is drawn next, and when one has
 * failed too often. parseMultiCdnResponse builds an entry through cdnDataFromElement, which fills
 * the URL template with replaceCdnTokens. chooseCdn draws by priority from one random engine
 * shared by the process and guarded by its own mutex. CdnStalls and MultiCdnRetryCounter keep
 * state between calls: the first judges failures without an answer by request numbers, the second
 * counts failures per endpoint name against maxFails.
 */
#include "content_system/internals/multi_cdn/CdnData.h"

#include "content_system/ServerProblemError.h"
#include "content_system/internals/token_generation/TokenGeneration.h"
#include "fundamentals/EscapedText.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tolvan::content_system::internals::multi_cdn {
namespace {

using service_library::Logger;

constexpr std::string_view cdnDataInstallChannel = "InstallProductDebug";
constexpr int cdnDataParserStatus = 200;

// Poco throws when the value does not fit, such as -1 or a text that is no number, so a caller
// either catches that or lets it end the parsing.
std::uint32_t cdnDataToUint32(const Poco::Dynamic::Var& value)
{
    return value.convert<std::uint32_t>();
}

std::string cdnDataJsonText(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::stringify(object, text);
    return fundamentals::string_algorithms::quoteOutsideText(text.str());
}

// A missing priority or url_format throws and so ends the parsing of the whole answer, while
// max_fails and the two flags fall back to a default when they cannot be read. An unknown token
// algorithm gives an empty pointer, which drops this one CDN and lets the rest of the answer be
// used.
CdnDataPtr cdnDataFromElement(const Poco::JSON::Object& element, std::uint32_t defaultMaxFails, bool keepUnknownTokens)
{
    auto cdn = std::make_shared<CdnData>();
    if (element.has("endpoint_name")) {
        cdn->endpointName = element.getValue<std::string>("endpoint_name");
    }
    cdn->maxFails = defaultMaxFails;
    if (element.has("max_fails") && !element.get("max_fails").isEmpty()) {
        try {
            cdn->maxFails = cdnDataToUint32(element.get("max_fails"));
        } catch (const Poco::Exception&) {
            cdn->maxFails = defaultMaxFails;
        } catch (const std::exception&) {
            cdn->maxFails = defaultMaxFails;
        }
    }
    if (!element.has("priority")) {
        throw Poco::NotFoundException("priority");
    }
    cdn->priority = cdnDataToUint32(element.get("priority"));
    if (!element.has("url_format")) {
        throw Poco::NotFoundException("url_format");
    }
    cdn->url = element.get("url_format").extract<std::string>();
    if (element.has("fallback_only") && !element.get("fallback_only").isEmpty()) {
        try {
            cdn->fallbackOnly = element.get("fallback_only").convert<bool>();
        } catch (const Poco::Exception&) {
            cdn->fallbackOnly = false;
        }
    }
    // getArray gives an empty pointer when the field is absent or is no array, and both count as
    // no listed generation. Inside an array, a text such as "2" is refused by isNumeric and 300 by
    // the conversion to eight bits; either ends the parsing.
    if (const Poco::JSON::Array::Ptr generations = element.getArray("supports_generation")) {
        for (std::size_t index = 0; index < generations->size(); ++index) {
            const Poco::Dynamic::Var generation = generations->get(static_cast<unsigned>(index));
            if (!generation.isNumeric()) {
                throw Poco::BadCastException("supports_generation holds a value that is no number");
            }
            cdn->supportedGenerations.push_back(generation.convert<std::uint8_t>());
        }
    }
    if (element.has("supports_generation_one") && !element.get("supports_generation_one").isEmpty()) {
        bool generationOne = false;
        try {
            generationOne = element.get("supports_generation_one").convert<bool>();
        } catch (const Poco::Exception&) {
            generationOne = false;
        }
        if (generationOne) {
            cdn->supportedGenerations.push_back(1);
        }
    }
    // Generation 2 is added whatever the answer lists, so [1, 2] becomes [1, 2, 2].
    // filterSupportedGenerations stops at the first match and does not mind the repeat, but
    // operator== compares the lists element by element.
    cdn->supportedGenerations.push_back(2);
    const auto algorithmText =
        json::extractOptionalField<std::string, error_handling::TracedError>("CDN parser", element, "algorithm");
    if (algorithmText) {
        try {
            cdn->tokenAlgorithm = token_generation::toAlgorithm(*algorithmText);
        } catch (const std::exception& e) {
            Logger::Warning("Error while parsing CDN token algorithm '{}': '{}', discarding CDN '{}'.", *algorithmText,
                            e.what(), cdn->endpointName);
            return nullptr;
        }
    }
    // A URL without a placeholder leaves the parameters map empty, even when the element has the
    // field. With keepUnknownTokens, placeholders that have no parameter stay in the URL, so that
    // the values of a token can fill them later.
    if (cdn->url.find('{') != std::string::npos) {
        const Poco::JSON::Object::Ptr parameters = element.getObject("parameters");
        if (!parameters) {
            throw Poco::NotFoundException("parameters");
        }
        for (const auto& [name, value] : *parameters) {
            cdn->parameters[name] = value.convert<std::string>();
        }
        replaceCdnTokens(cdn->parameters, cdn->url, keepUnknownTokens);
    }
    return cdn;
}

// Draws never overlap: the engine is not safe for concurrent use.
std::mutex& cdnDataEngineMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The device is read once, on the first call, and later draws continue the sequence of that seed.
// Hold cdnDataEngineMutex for as long as the returned reference is used.
std::mt19937& cdnDataEngine()
{
    static std::mt19937 engine = [] {
        std::random_device device("/dev/urandom");
        return std::mt19937(device());
    }();
    return engine;
}

}  // namespace

bool operator<(const CdnData& left, const CdnData& right)
{
    return left.endpointName < right.endpointName;
}

// Stricter than operator<: two CDNs of one endpoint name with priorities 10 and 20 are unequal,
// though neither sorts before the other.
bool operator==(const CdnData& left, const CdnData& right)
{
    return left.endpointName == right.endpointName && left.parameters == right.parameters && left.url == right.url &&
           left.priority == right.priority && left.supportedGenerations == right.supportedGenerations &&
           left.tokenAlgorithm == right.tokenAlgorithm && left.fallbackOnly == right.fallbackOnly;
}

bool operator!=(const CdnData& left, const CdnData& right)
{
    return !(left == right);
}

bool operator<(const CdnDataPtr& left, const CdnDataPtr& right)
{
    // Comparing with nullptr selects the standard library's overload for nullptr_t, so this
    // operator does not call itself. Two empty pointers give false, as a strict ordering needs.
    if (left == nullptr || right == nullptr) {
        return left == nullptr && right != nullptr;
    }
    if (left.get() == right.get()) {
        return false;
    }
    return *left < *right;
}

// Compares the CDNs, not the addresses, so entries parsed from two answers can be equal. std::find
// over a list of CdnDataPtr gets this meaning too, as a non-template overload is preferred to the
// library's template.
bool operator==(const CdnDataPtr& left, const CdnDataPtr& right)
{
    if (left.get() == right.get()) {
        return true;
    }
    if (left == nullptr || right == nullptr) {
        return false;
    }
    return *left == *right;
}

bool operator!=(const CdnDataPtr& left, const CdnDataPtr& right)
{
    return !(left == right);
}

// Entries are appended as they are read: when a later element throws, the earlier ones stay in
// cdns. A caller that needs all or nothing passes a list of its own, as fetchPool does.
bool parseMultiCdnResponse(const Poco::JSON::Object& response, CdnList& cdns, std::uint32_t defaultMaxFails,
                           bool keepUnknownTokens)
{
    // Asked first so that the whole answer is not turned into text for a channel that is switched
    // off.
    if (Logger::IsChannelEnabled(cdnDataInstallChannel)) {
        Logger::ChannelInfo(cdnDataInstallChannel, "Parsing fetched MultiCDN response: {}", cdnDataJsonText(response));
    }
    if (!response.has("urls")) {
        return false;
    }
    try {
        const Poco::JSON::Array::Ptr urls = response.getArray("urls");
        if (!urls) {
            throw Poco::BadCastException("urls is no array");
        }
        for (std::size_t index = 0; index < urls->size(); ++index) {
            const Poco::JSON::Object::Ptr element = urls->getObject(static_cast<unsigned>(index));
            if (!element) {
                throw Poco::BadCastException("an element of urls is no object");
            }
            CdnDataPtr cdn = cdnDataFromElement(*element, defaultMaxFails, keepUnknownTokens);
            if (!cdn) {
                continue;
            }
            Logger::ChannelInfo(cdnDataInstallChannel, "Adding CDN '{}' to the pool.", cdn->endpointName);
            cdns.push_back(std::move(cdn));
        }
    } catch (const ServerProblemError&) {
        // replaceCdnTokens throws this type with the name of the token; wrapping it again would
        // hide that under the general message below.
        throw;
    } catch (const Poco::Exception& e) {
        static const std::string message = "Error occurred, while parsing response of fetching multiCDN data";
        Logger::Error("{} {}", message, e.displayText());
        throw ServerProblemError(message, cdnDataParserStatus, e);
    } catch (const error_handling::TracedError& e) {
        static const std::string message = "Error occurred, while parsing response of fetching multiCDN data";
        Logger::Error("{} {}", message, e.what());
        throw ServerProblemError(message, cdnDataParserStatus, e);
    }
    return true;
}

// The list must hold no empty pointer, as each entry is dereferenced. Since the parser gives
// generation 2 to each CDN, filtering a parsed list for 2 keeps it whole.
void filterSupportedGenerations(CdnList& cdns, std::uint8_t generation)
{
    std::erase_if(cdns, [generation](const CdnDataPtr& cdn) {
        return std::find(cdn->supportedGenerations.begin(), cdn->supportedGenerations.end(), generation) ==
               cdn->supportedGenerations.end();
    });
}

CdnDataPtr chooseCdn(const CdnList& cdns)
{
    // The whole list is checked before a choice is made, so an empty entry throws even beside good
    // ones. An empty list counts 0 primaries of 0, takes the first branch below and ends as an
    // empty pointer.
    std::size_t primaries = 0;
    for (const CdnDataPtr& cdn : cdns) {
        if (!cdn) {
            throw std::logic_error("CdnData vector contains empty cdn.");
        }
        if (!cdn->fallbackOnly) {
            ++primaries;
        }
    }
    CdnList candidates;
    if (primaries == cdns.size()) {
        Logger::ChannelDebug(cdnDataInstallChannel, "Only primary CDNs available.");
        candidates = cdns;
    } else if (primaries > 0) {
        Logger::ChannelDebug(cdnDataInstallChannel,
                             "Mix of primary and fallback-only CDNs available. Choosing from {} primary CDNs.",
                             primaries);
        std::copy_if(cdns.begin(), cdns.end(), std::back_inserter(candidates),
                     [](const CdnDataPtr& cdn) { return !cdn->fallbackOnly; });
    } else {
        Logger::ChannelNotice(cdnDataInstallChannel, "No primary CDNs available. Will choose from fallback-only CDNs.");
        candidates = cdns;
    }
    std::vector<double> weights;
    double sum = 0;
    for (const CdnDataPtr& cdn : candidates) {
        weights.push_back(static_cast<double>(cdn->priority));
        sum += weights.back();
    }
    if (candidates.empty() || sum <= 0) {
        return nullptr;
    }
    // Priorities 30 and 10 add up to 40, so the first CDN is drawn three times in four on average.
    // A CDN of priority 0 is not drawn while another candidate has weight. With a sum of 0 there
    // would be nothing to scale the weights by, hence the return above.
    std::discrete_distribution<std::size_t> distribution(weights.begin(), weights.end());
    const std::lock_guard guard(cdnDataEngineMutex());
    return candidates[distribution(cdnDataEngine())];
}

// Splits the text at each "{" first, then replaces name by name. A throw in the second step leaves
// the earlier names already filled in, so pass a copy when the template must survive.
void replaceCdnTokens(const std::map<std::string, std::string>& parameters, std::string& text, bool keepUnknownTokens)
{
    const std::size_t first = text.find('{');
    if (first == std::string::npos) {
        return;
    }
    std::vector<std::string> pieces;
    std::string rest = text.substr(first);
    std::size_t start = 0;
    // For "p/{a}/x/{b}", rest is "{a}/x/{b}" and the pieces are "a}/x/" and "b}". The empty piece
    // in front of the leading "{" is dropped.
    while (start <= rest.size()) {
        const std::size_t next = rest.find('{', start);
        const std::string piece = rest.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (next == std::string::npos) {
            break;
        }
        start = next + 1;
    }
    for (const std::string& piece : pieces) {
        const std::size_t close = piece.rfind('}');
        if (close == std::string::npos) {
            // A "{" without a closing brace names no token: the template cannot be filled.
            throw ServerProblemError("Malformed token in URL template '" + text + "'", cdnDataParserStatus);
        }
        const std::string name = piece.substr(0, close);
        const std::string placeholder = "{" + name + "}";
        const auto found = parameters.find(name);
        if (found == parameters.end()) {
            if (keepUnknownTokens) {
                continue;
            }
            throw ServerProblemError("Unknown token '" + name + "'", cdnDataParserStatus);
        }
        // Each occurrence is replaced at once, so a second piece of the same name finds nothing
        // left. The search goes on behind the inserted value; otherwise a value holding its own
        // placeholder would be replaced without end.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + found->second.size())) {
            text.replace(at, placeholder.size(), found->second);
        }
    }
}

bool hasUnsubstitutedTokens(const std::string& text)
{
    return text.find('{') != std::string::npos;
}

bool cdnRemoveFromList(const CdnDataPtr& cdn, CdnList& cdns)
{
    if (std::none_of(cdns.begin(), cdns.end(), [&cdn](const CdnDataPtr& entry) { return entry == cdn; })) {
        return false;
    }
    // cdn may refer to an element of cdns itself, which erase_if overwrites or resets as it works.
    // The copy keeps the CDN alive and comparable to the end.
    const CdnDataPtr kept = cdn;
    Logger::Warning("Max retries count ({}) for CDN '{}' reached. It will be removed from the pool.", kept->maxFails,
                    kept->endpointName);
    std::erase_if(cdns, [&kept](const CdnDataPtr& entry) { return entry == kept; });
    return true;
}

// Settles in turn whether the failure is the object's own, whether the CDN answered since the
// request, and whether a new stall begins. An early return leaves the later fields of the verdict
// at their defaults, but what was recorded before it stays.
CdnStallVerdict CdnStalls::failedWithoutAnswer(const std::string& endpointName, std::uint64_t request,
                                               const CdnList& pool, const std::string& object)
{
    Health& health = m_health[endpointName];
    CdnStallVerdict verdict;
    const std::uint64_t failure = ++m_failures;
    bool ownFailure = false;
    if (const auto failing = m_failingObjects.find(object); failing != m_failingObjects.end()) {
        FailingObject& entry = failing->second;
        const bool answeredSince = m_lastAnswer > entry.lastAnswer;
        // Failures are numbered across all objects: if this object last failed as number 7, then 8
        // means that no other object failed in between, and 9 that one did.
        const bool alone = !answeredSince && entry.failure + 1 == failure;
        entry.lastAnswer = m_lastAnswer;
        entry.failure = failure;
        if (answeredSince || alone) {
            // The failure that first enters an object leaves its tries at 0. With a limit of 10,
            // the object is therefore given up at its eleventh failure at the earliest.
            verdict.objectTries = ++entry.tries;
            verdict.objectGivenUp = entry.tries >= m_objectTries;
        }
        if (alone) {
            ++entry.alone;
            verdict.objectAlone = true;
        }
        verdict.objectTriesAlone = entry.alone;
        if (answeredSince) {
            // The object failed so before, and CDNs answered others since: the object fails, not
            // this CDN nor the network.
            return verdict;
        }
        // Alone, the stall rows mark its CDN down (so that, once every CDN is, its next tries wait
        // their back-off), but no CDN is counted for it.
        ownFailure = alone;
    } else if (m_lastAnswer >= request) {
        // Some CDN answered since the request went out: should the object fail so again while
        // answers go on, or while nothing else is asked, it is the object's failure.
        m_failingObjects[object] = FailingObject{m_lastAnswer, failure, 0, 0};
    }
    if (request <= health.answeredAt) {
        // The CDN answered since the request went out: its connection was lost, not the CDN.
        return verdict;
    }
    // Failures may arrive in another order than their requests were sent, so the highest number is
    // kept. It must be stored before down() is asked below, or this CDN's own failure would be
    // missing from the answer.
    health.failedSilently = std::max(health.failedSilently, request);
    verdict.everyCdnDown = !pool.empty() && std::all_of(pool.begin(), pool.end(), [this](const CdnDataPtr& cdn) {
        return down(cdn->endpointName);
    });
    if (request < health.stallMark) {
        return verdict;
    }
    // Puts the requests given so far below the mark. With 4, 5 and 6 in flight, the failure of 4
    // sets the mark to 7; 5 and 6 then belong to the same stall, and a failure of request 7 begins
    // a new one.
    health.stallMark = m_requests + 1;
    // This CDN has not answered since the request, or the function would have returned above, so
    // an answer numbered at or after it came from another CDN.
    verdict.counted = m_lastAnswer >= request && !verdict.everyCdnDown && !ownFailure;
    return verdict;
}

// Storing the latest number given makes each request sent so far count as older than this answer.
// If 8 was the latest, a late failure of request 6 at this CDN is no longer held against it.
void CdnStalls::answered(const std::string& endpointName, const std::string& object, bool delivered)
{
    if (delivered) {
        m_failingObjects.erase(object);
    }
    m_health[endpointName].answeredAt = m_requests;
    m_lastAnswer = m_requests;
}

// A CDN without a record is not down, and neither is one whose latest silent failure is no newer
// than its answer.
bool CdnStalls::down(const std::string& endpointName) const
{
    const auto found = m_health.find(endpointName);
    return found != m_health.end() && found->second.failedSilently > found->second.answeredAt;
}

// With maxFails 3 the fourth failure gives true; with 0 the first one does.
bool MultiCdnRetryCounter::increaseAndCheck(const CdnData& cdn)
{
    std::uint32_t& count = m_counts[cdn.endpointName];
    ++count;
    return count > cdn.maxFails;
}

// Changes nothing and is true one failure earlier than increaseAndCheck: with maxFails 3, at a
// count of 3. A CDN that has not failed yet gives false even when its maxFails is 0.
bool MultiCdnRetryCounter::check(const CdnData& cdn) const
{
    const auto found = m_counts.find(cdn.endpointName);
    return found != m_counts.end() && found->second >= cdn.maxFails;
}

std::uint32_t MultiCdnRetryCounter::count(const std::string& endpointName) const
{
    const auto found = m_counts.find(endpointName);
    return found == m_counts.end() ? 0 : found->second;
}

}  // namespace tolvan::content_system::internals::multi_cdn
