#include "test_support/LocalCdn.h"

#include <Poco/URI.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tolvan::test_support {
namespace {

// Splits a raw query into decoded values; names stay as sent, and the last of several equal names
// wins. "a=1&b" gives a = "1" and b = "". Poco's decode leaves "+" as it is, which matters because
// a base64 signature may contain one.
std::map<std::string, std::string> localCdnQuery(const std::string& query)
{
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        const std::size_t end = query.find('&', start);
        const std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t equals = pair.find('=');
        std::string value;
        Poco::URI::decode(equals == std::string::npos ? std::string() : pair.substr(equals + 1), value);
        values[pair.substr(0, equals)] = value;
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return values;
}

// "bytes=a-b" as the inclusive pair; nothing for another text.
std::optional<std::pair<std::uint64_t, std::uint64_t>> localCdnRange(const std::string& text)
{
    if (!text.starts_with("bytes=")) {
        return std::nullopt;
    }
    const std::size_t dash = text.find('-');
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const char* begin = text.data();
    // Both ends are required: "bytes=0-99" gives 0 and 99, while "bytes=5-" and "bytes=-5" give
    // nothing, as from_chars fails on an empty number.
    if (dash == std::string::npos || std::from_chars(begin + 6, begin + dash, first).ec != std::errc() ||
        std::from_chars(begin + dash + 1, begin + text.size(), last).ec != std::errc() || last < first) {
        return std::nullopt;
    }
    return std::make_pair(first, last);
}

}  // namespace

LocalCdn::LocalCdn() : LocalCdn(Options{}) {}

LocalCdn::LocalCdn(Options options) : m_options(std::move(options))
{
    for (std::size_t index = 0; index < m_options.endpoints.size(); ++index) {
        HttpsStandIn::Options standIn;
        standIn.address = m_options.endpoints[index].address;
        standIn.foreignCertificate = m_options.endpoints[index].foreignCertificate;
        // The list of ports may be shorter than the list of endpoints; those beyond its end get an
        // ephemeral port.
        standIn.port = index < m_options.endpointPorts.size() ? m_options.endpointPorts[index] : 0;
        standIn.maxThreads = m_options.endpointMaxThreads;
        standIn.alsoServedUser = m_options.alsoServedUser;
        standIn.recordsRequests = m_options.endpointsRecordRequests;
        m_endpoints.push_back(std::make_unique<HttpsStandIn>(standIn));
        m_endpoints.back()->onPrefix("/",
                                     [this, index](const RecordedRequest& request) { return answer(index, request); });
    }
    HttpsStandIn::Options contentService;
    contentService.address = m_options.contentServiceAddress;
    contentService.port = m_options.contentServicePort;
    contentService.alsoServedUser = m_options.alsoServedUser;
    // It gets no handler here: until a test registers one through contentService(), its requests
    // are answered 404.
    m_contentService = std::make_unique<HttpsStandIn>(contentService);
}

LocalCdn::~LocalCdn()
{
    stop();
}

void LocalCdn::stop()
{
    std::thread refusing;
    {
        // Setting the flag under the lock keeps a Refused answer that comes later from starting
        // another stopping thread. The thread is moved out so that the join happens without the
        // mutex, which answers still under way need. A second call finds nothing to join.
        const std::lock_guard guard(m_mutex);
        m_endpointsStopping = true;
        refusing = std::move(m_refusing);
    }
    if (refusing.joinable()) {
        refusing.join();
    }
    resumeAnswers();
    releaseStalls();
    // A stand-in's server takes up to a quarter of a second to notice that it is to stop; stopping
    // them side by side keeps that to one wait for the whole CDN.
    std::vector<std::thread> stopping;
    for (std::unique_ptr<HttpsStandIn>& endpoint : m_endpoints) {
        // The reference is to the element in m_endpoints, not to something local to the loop, so
        // it stays valid while the thread runs.
        stopping.emplace_back([&endpoint] { endpoint->stop(); });
    }
    stopping.emplace_back([this] { m_contentService->stop(); });
    for (std::thread& thread : stopping) {
        thread.join();
    }
}

void LocalCdn::putObject(const std::string& path, std::string bytes)
{
    const std::lock_guard guard(m_mutex);
    // A new object replaces the pointer, not the bytes: an answer that already took the old one
    // still sends the old content whole.
    m_objects[path] = std::make_shared<const std::string>(std::move(bytes));
}

std::optional<std::string> LocalCdn::object(const std::string& path) const
{
    const std::lock_guard guard(m_mutex);
    const auto found = m_objects.find(path);
    return found != m_objects.end() ? std::optional<std::string>(*found->second) : std::nullopt;
}

std::vector<std::string> LocalCdn::objectPaths() const
{
    const std::lock_guard guard(m_mutex);
    std::vector<std::string> paths;
    paths.reserve(m_objects.size());
    for (const auto& entry : m_objects) {
        paths.push_back(entry.first);
    }
    return paths;
}

void LocalCdn::scriptFault(std::size_t endpoint, const std::string& path, const std::string& range, int attempt,
                           CdnFault fault)
{
    const std::lock_guard guard(m_mutex);
    // `attempt` counts from 1 for each endpoint, path and range text. The range must match the
    // request's header exactly, such as "bytes=0-99", and is empty for a request without one. The
    // entry stays after use, but the count only grows, so it strikes once.
    m_faults[{endpoint, path, range, attempt}] = fault;
}

// Counts requests as they are numbered, before their answer: those that met a fault, were refused
// a signature or are still held count too.
int LocalCdn::served(std::size_t endpoint, const std::string& path, const std::string& range) const
{
    const std::lock_guard guard(m_mutex);
    const auto found = m_served.find({endpoint, path, range});
    return found == m_served.end() ? 0 : found->second;
}

int LocalCdn::servedAnywhere(const std::string& path) const
{
    const std::lock_guard guard(m_mutex);
    int total = 0;
    for (const auto& [key, count] : m_served) {
        if (std::get<1>(key) == path) {
            total += count;
        }
    }
    return total;
}

LocalCdn::ServedCounts LocalCdn::servedCounts() const
{
    const std::lock_guard guard(m_mutex);
    return m_served;
}

void LocalCdn::observeServed(ServedObserver observer)
{
    const std::lock_guard guard(m_mutex);
    m_servedObserver = std::move(observer);
}

void LocalCdn::observeRequests(RequestObserver observer)
{
    const std::lock_guard guard(m_mutex);
    m_requestObserver = std::move(observer);
}

void LocalCdn::scriptFaultOfRequest(int servedSoFar, CdnFault fault)
{
    const std::lock_guard guard(m_mutex);
    // The number runs over all endpoints together and starts at 1: 3 means the third request that
    // any of them receives.
    m_faultsByNumber[servedSoFar] = fault;
}

void LocalCdn::scriptFaultOfRequestsFrom(int firstServed, CdnFault fault)
{
    const std::lock_guard guard(m_mutex);
    // Only one such rule exists at a time; a later call replaces it.
    m_faultsFrom = std::pair{firstServed, fault};
}

void LocalCdn::scriptFaultOfPathsEnding(std::string pathEnd, CdnFault fault)
{
    const std::lock_guard guard(m_mutex);
    // The order of the calls matters: when several endings fit a path, the one scripted first
    // wins.
    m_faultsByPathEnd.emplace_back(std::move(pathEnd), fault);
}

void LocalCdn::clearFaults()
{
    // Only the script is cleared. The counts go on, so attempts are not numbered from 1 again, and
    // endpoints that a Refused fault took down stay down.
    const std::lock_guard guard(m_mutex);
    m_faults.clear();
    m_faultsByPathEnd.clear();
    m_faultsByNumber.clear();
    m_faultsFrom.reset();
}

std::size_t LocalCdn::endpointCount() const
{
    // The constructor alone fills m_endpoints, so it is read without the mutex here and in the
    // methods below.
    return m_endpoints.size();
}

const LocalCdn::EndpointOptions& LocalCdn::endpointOptions(std::size_t endpoint) const
{
    return m_options.endpoints.at(endpoint);
}

HttpsStandIn& LocalCdn::endpoint(std::size_t index)
{
    return *m_endpoints.at(index);
}

std::string LocalCdn::baseUrl(std::size_t endpoint) const
{
    return m_endpoints.at(endpoint)->url();
}

std::string LocalCdn::cdnEntryJson(std::size_t endpoint, const std::string& root, std::uint32_t priority,
                                   std::uint32_t maxFails, bool fallbackOnly) const
{
    // The values go into the JSON unescaped, so the name, root and tokens must not need escaping.
    // A root "/chunks" gives the url_format "{base_url}/chunks", followed by the signing query
    // where the endpoint asks for one.
    const EndpointOptions& options = m_options.endpoints.at(endpoint);
    std::string entry = "{\"endpoint_name\": \"" + options.name + "\", \"priority\": " + std::to_string(priority) +
                        ", \"max_fails\": " + std::to_string(maxFails) +
                        ", \"fallback_only\": " + (fallbackOnly ? "true" : "false") +
                        ", \"supports_generation\": [1, 2], \"url_format\": \"{base_url}" + root;
    if (options.signsUrls) {
        // The client fills in these placeholders itself, so the entry carries the secret that
        // answer() checks the signature with.
        entry += "?Expires={expires}&Signature={signature}&security-token={security_token}\", "
                 "\"algorithm\": \"alibaba_sha1\", \"parameters\": {\"base_url\": \"" +
                 baseUrl(endpoint) + "\", \"security_token\": \"" + m_options.securityToken +
                 "\", \"secret_token\": \"" + m_options.secret + "\"}}";
    } else {
        entry += "\", \"parameters\": {\"base_url\": \"" + baseUrl(endpoint) + "\"}}";
    }
    return entry;
}

HttpsStandIn& LocalCdn::contentService()
{
    return *m_contentService;
}

void LocalCdn::holdAnswersFrom(int firstServed, std::optional<std::size_t> onlyEndpoint)
{
    const std::lock_guard guard(m_mutex);
    // Applies to requests numbered from here on; a number already passed holds the very next
    // request. Without `onlyEndpoint` the hold covers all endpoints.
    m_holdFrom = firstServed;
    m_holdOnly = onlyEndpoint;
}

void LocalCdn::resumeAnswers()
{
    {
        const std::lock_guard guard(m_mutex);
        m_holdFrom.reset();
    }
    // Waiting answers look at m_holdFrom again only when notified, so clearing it alone would
    // leave them asleep.
    m_holdEnded.notify_all();
}

int LocalCdn::heldAnswers() const
{
    const std::lock_guard guard(m_mutex);
    return m_held;
}

std::size_t LocalCdn::stalledAnswers() const
{
    std::size_t stalled = m_contentService->stalledAnswers();
    for (const auto& endpoint : m_endpoints) {
        stalled += endpoint->stalledAnswers();
    }
    return stalled;
}

void LocalCdn::releaseStalls()
{
    for (const auto& endpoint : m_endpoints) {
        endpoint->releaseStalls();
    }
    m_contentService->releaseStalls();
}

std::string LocalCdn::signatureFor(const std::string& secret, const std::string& textToSign)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(textToSign.data()), textToSign.size(), digest, &length);
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. A SHA-1 digest of 20 bytes
    // needs 4 * 7 + 1 = 29; 28 are the text, and the resize drops the NUL.
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
    base64.resize(static_cast<std::size_t>(written));
    return base64;
}

ScriptedResponse LocalCdn::answer(std::size_t endpoint, const RecordedRequest& request)
{
    // A missing Range header and an empty one count as the same key.
    const std::string range = request.header("Range").value_or("");
    std::optional<CdnFault> fault;
    std::shared_ptr<const std::string> object;
    ServedObserver observer;
    RequestObserver requestObserver;
    int servedSoFar = 0;
    {
        // A unique_lock, because the wait below must release the mutex; otherwise no other request
        // could be numbered, nor resumeAnswers() end the hold.
        std::unique_lock guard(m_mutex);
        const int attempt = ++m_served[{endpoint, request.path, range}];
        servedSoFar = ++m_servedTotal;
        // Copied under the lock and called after it, so that an observer may call this object's
        // own methods without blocking on the mutex.
        observer = m_servedObserver;
        requestObserver = m_requestObserver;
        // The most specific rule wins: exact attempt, then request number, then "from this number
        // on", then path ending. If request 5 has a fault of its own and another applies from 4
        // on, request 5 gets its own.
        if (const auto found = m_faults.find({endpoint, request.path, range, attempt}); found != m_faults.end()) {
            fault = found->second;
        } else if (const auto numbered = m_faultsByNumber.find(servedSoFar); numbered != m_faultsByNumber.end()) {
            fault = numbered->second;
        } else if (m_faultsFrom && servedSoFar >= m_faultsFrom->first) {
            fault = m_faultsFrom->second;
        } else if (const auto byPath = std::find_if(
                       m_faultsByPathEnd.begin(), m_faultsByPathEnd.end(),
                       [&request](const auto& scripted) { return request.path.ends_with(scripted.first); });
                   byPath != m_faultsByPathEnd.end()) {
            fault = byPath->second;
        }
        // Decided under the lock that numbered the request: no request numbered after the fault is
        // served, whichever thread answers first.
        if (m_gone) {
            fault = CdnFault::ConnectionReset;
        } else if (fault == CdnFault::Refused) {
            m_gone = true;
        }
        // Taken before any hold, so an object put while the answer is held does not change it; the
        // same goes for the fault.
        if (const auto found = m_objects.find(request.path); found != m_objects.end()) {
            object = found->second;
        }
        if (m_holdFrom && servedSoFar >= *m_holdFrom && (!m_holdOnly || *m_holdOnly == endpoint)) {
            ++m_held;
            // The second condition lets old waiters go when a new hold follows at once. If 3 and 4
            // are held, the hold is resumed and set again from 5, then a thread that wakes late
            // finds 3 < 5 and goes on.
            m_holdEnded.wait(guard, [this, servedSoFar] { return !m_holdFrom || servedSoFar < *m_holdFrom; });
            --m_held;
        }
    }
    // Runs once a hold has ended, on the server's thread, and before the response is built;
    // observers of different requests may run at the same time.
    if (observer) {
        observer(servedSoFar);
    }
    if (requestObserver) {
        requestObserver(servedSoFar, endpoint, request);
    }
    if (fault) {
        switch (*fault) {
        case CdnFault::Status500:
            return ScriptedResponse::text(500, "scripted failure");
        case CdnFault::Status404:
            return ScriptedResponse::text(404, "scripted failure");
        case CdnFault::Status403:
            return ScriptedResponse::text(403, "scripted failure");
        case CdnFault::Status307: {
            ScriptedResponse moved = ScriptedResponse::text(307, "");
            // The same endpoint answers the new address too. The query is not carried over, so
            // where URLs are signed the moved request gets 403.
            moved.headers.emplace_back("Location", baseUrl(endpoint) + "/moved" + request.path);
            return moved;
        }
        case CdnFault::Stall: {
            ScriptedResponse stall;
            stall.fault = TransportFault::Stall;
            return stall;
        }
        case CdnFault::Refused: {
            const std::lock_guard guard(m_mutex);
            if (!m_endpointsStopping) {
                m_endpointsStopping = true;
                // Stopping here directly would make this handler wait for its own end. The thread
                // stops the endpoints meanwhile, leaving the content service up, and stop() joins
                // it.
                m_refusing = std::thread([this] {
                    for (const std::unique_ptr<HttpsStandIn>& each : m_endpoints) {
                        // The answering thread of this request ends as this waits for it.
                        each->stop();
                    }
                });
            }
            ScriptedResponse reset;
            reset.fault = TransportFault::ConnectionReset;
            return reset;
        }
        case CdnFault::ConnectionReset: {
            ScriptedResponse reset;
            reset.fault = TransportFault::ConnectionReset;
            return reset;
        }
        // These faults spoil a body, so the request takes the normal way first; if it ends in 403,
        // 404 or 416 below, that answer goes out unspoiled.
        case CdnFault::OneByteShort:
        case CdnFault::OneByteFlipped:
        case CdnFault::Trickle:
            break;
        }
    }
    const EndpointOptions& options = m_options.endpoints.at(endpoint);
    // Checked after the scripted faults, which therefore strike unsigned requests as well.
    if (options.signsUrls) {
        const auto query = localCdnQuery(request.query);
        const auto expires = query.find("Expires");
        const auto signature = query.find("Signature");
        const auto token = query.find("security-token");
        if (expires == query.end() || signature == query.end() || token == query.end()) {
            return ScriptedResponse::text(403, "unsigned request");
        }
        const auto nowSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(m_options.now().time_since_epoch()).count();
        // The second named by Expires itself still counts as valid.
        if (nowSeconds > std::stoll(expires->second)) {
            return ScriptedResponse::text(403, "expired request");
        }
        // The text must match what the client signed byte for byte. Expires 100, bucket "b", path
        // "/x" and token "t" give "GET", three line feeds, "100", a line feed and
        // "/b/x?security-token=t", with expiry and token in decoded form.
        const std::string text = "GET\n\n\n" + expires->second + "\n/" + m_options.bucket + request.path +
                                 "?security-token=" + token->second;
        if (signatureFor(m_options.secret, text) != signature->second) {
            return ScriptedResponse::text(403, "bad signature");
        }
    }
    if (!object) {
        return ScriptedResponse::text(404, "no object " + request.path);
    }
    ScriptedResponse response;
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    const auto bounds = localCdnRange(range);
    // A range that does not parse, or an endpoint that ignores ranges, gets the whole object with
    // status 200.
    if (bounds && !options.ignoresRanges) {
        if (bounds->first >= object->size()) {
            return ScriptedResponse::text(416, "range not satisfiable");
        }
        // The end is cut to the object: "bytes=4-99" of 10 bytes sends bytes 4 to 9, six in all,
        // with "bytes 4-9/10". The check above has turned away empty objects, so size() - 1 cannot
        // wrap.
        const std::uint64_t last = std::min<std::uint64_t>(bounds->second, object->size() - 1);
        response.status = 206;
        response.body = object->substr(bounds->first, last - bounds->first + 1);
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(bounds->first) + "-" +
                                                           std::to_string(last) + "/" + std::to_string(object->size()));
    } else {
        response.body = *object;
    }
    if (fault == CdnFault::OneByteShort) {
        response.fault = TransportFault::OneByteShort;
    } else if (fault == CdnFault::Trickle) {
        response.fault = TransportFault::Trickle;
    } else if (fault == CdnFault::OneByteFlipped && !response.body.empty()) {
        // XOR with a value other than zero always changes the byte, here the middle one (index 5
        // of 10). Length and headers stay right, so only a check of the content can notice.
        response.body[response.body.size() / 2] = static_cast<char>(response.body[response.body.size() / 2] ^ 0x5a);
    }
    return response;
}

}  // namespace tolvan::test_support
