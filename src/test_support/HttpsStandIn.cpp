#include "test_support/HttpsStandIn.h"

#include "test_support/TestCertificates.h"

#include "operating_system/LocalPeers.h"

#include <Poco/DeflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace tolvan::test_support {
namespace {

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

void initialiseStandInSsl()
{
    static std::once_flag once;
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
}

}  // namespace

bool HeaderNameLess::operator()(const std::string& left, const std::string& right) const
{
    return lowerCased(left) < lowerCased(right);
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    const auto found = headers.lower_bound(name);
    if (found == headers.end() || HeaderNameLess()(name, found->first)) {
        return std::nullopt;
    }
    return found->second;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body)
{
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", "text/plain");
    return response;
}

ScriptedResponse ScriptedResponse::json(int status, std::string body)
{
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", "application/json");
    return response;
}

struct HttpsStandIn::Impl {
    mutable std::mutex mutex;
    std::map<std::string, StandInHandler> handlers;
    std::vector<std::pair<std::string, StandInHandler>> prefixHandlers;
    std::vector<RecordedRequest> requests;
    bool recordsRequests = true;
    std::string address;
    std::uint16_t port = 0;
    // The stand-in's own threads, ended with it: the process-wide pool would keep them until the
    // program exits, after OpenSSL has dropped the key that frees each thread's TLS state.
    std::unique_ptr<Poco::ThreadPool> threads;
    std::unique_ptr<Poco::Net::HTTPServer> server;
    std::condition_variable stallsReleased;
    std::uint64_t stallGeneration = 0;
    std::size_t stalled = 0;
    // Set by stop: a request that arrives while the server stops does not stall its thread.
    bool stopping = false;
    std::atomic<std::size_t> bodiesBeingWritten{0};
    std::atomic<std::size_t> refusedPeers{0};
    std::optional<unsigned> alsoServedUser;

    StandInHandler handlerFor(const std::string& path) const
    {
        const std::lock_guard guard(mutex);
        if (const auto found = handlers.find(path); found != handlers.end()) {
            return found->second;
        }
        const std::pair<std::string, StandInHandler>* best = nullptr;
        for (const auto& entry : prefixHandlers) {
            if (path.starts_with(entry.first) && (best == nullptr || entry.first.size() > best->first.size())) {
                best = &entry;
            }
        }
        return best != nullptr ? best->second : StandInHandler();
    }
};

namespace {

// At accept, before the TLS handshake or a byte of the request: a program of another user (or one
// whose user the kernel cannot name) is closed unanswered.
class StandInPeerFilter : public Poco::Net::TCPServerConnectionFilter {
public:
    explicit StandInPeerFilter(HttpsStandIn::Impl& standIn) : m_standIn(standIn) {}

    bool accept(const Poco::Net::StreamSocket& socket) override
    {
        const operating_system::LocalPeer peer = operating_system::localPeerOf(socket.impl()->sockfd());
        if (peer.verdict == operating_system::LocalPeerVerdict::ThisUser) {
            return true;
        }
        if (peer.verdict == operating_system::LocalPeerVerdict::AnotherUser && peer.uid.has_value() &&
            m_standIn.alsoServedUser.has_value() && *peer.uid == *m_standIn.alsoServedUser) {
            return true;
        }
        ++m_standIn.refusedPeers;
        return false;
    }

private:
    HttpsStandIn::Impl& m_standIn;
};

class StandInRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit StandInRequestHandler(HttpsStandIn::Impl& standIn) : m_standIn(standIn) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        // An answer goes out as its header and its body, two writes: with Nagle's rule the body
        // waits for the peer's acknowledgement of the header, which the peer delays, so every
        // small answer on a kept connection would take tens of milliseconds. Servers of content
        // send at once, as this one does.
        static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket().setNoDelay(true);
        RecordedRequest recorded;
        recorded.arrivedAt = std::chrono::steady_clock::now();
        recorded.method = request.getMethod();
        recorded.target = request.getURI();
        const auto question = recorded.target.find('?');
        recorded.path = recorded.target.substr(0, question);
        recorded.query = question == std::string::npos ? std::string() : recorded.target.substr(question + 1);
        for (const auto& [name, value] : request) {
            recorded.headers.emplace(name, value);
        }
        // A request without a length and not chunked has no body (an "OPTIONS" preflight): reading
        // one would wait for the peer to close the connection it keeps open for the answer.
        if (request.hasContentLength() || request.getChunkedTransferEncoding()) {
            std::ostringstream body;
            Poco::StreamCopier::copyStream(request.stream(), body);
            recorded.body = body.str();
        }
        {
            const std::lock_guard guard(m_standIn.mutex);
            if (m_standIn.recordsRequests) {
                m_standIn.requests.push_back(recorded);
            }
        }
        const StandInHandler handler = m_standIn.handlerFor(recorded.path);
        const ScriptedResponse answer =
            handler ? handler(recorded) : ScriptedResponse::text(404, "No route for " + recorded.path);
        if (answer.delay.count() > 0) {
            std::this_thread::sleep_for(answer.delay);
        }
        Poco::Net::StreamSocket socket = static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();
        if (answer.fault == TransportFault::Stall) {
            std::unique_lock lock(m_standIn.mutex);
            const std::uint64_t generation = m_standIn.stallGeneration;
            ++m_standIn.stalled;
            m_standIn.stallsReleased.wait(
                lock, [&] { return m_standIn.stallGeneration != generation || m_standIn.stopping; });
            // A release counted it out already (an answer it let go no longer counts, woken or not).
            if (m_standIn.stallGeneration == generation) {
                --m_standIn.stalled;
            }
            lock.unlock();
            socket.close();
            return;
        }
        if (answer.fault == TransportFault::ConnectionReset) {
            socket.setLinger(true, 0);
            socket.close();
            return;
        }
        if (!answer.earlyHints.empty()) {
            // Nothing of the answer is written yet: the informational answer goes first on the wire.
            std::string hints = "HTTP/1.1 103 Early Hints\r\n";
            for (const auto& [name, value] : answer.earlyHints) {
                hints += name + ": " + value + "\r\n";
            }
            hints += "\r\n";
            socket.sendBytes(hints.data(), static_cast<int>(hints.size()));
        }
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(answer.status));
        response.setReason(Poco::Net::HTTPResponse::getReasonForStatus(
            static_cast<Poco::Net::HTTPResponse::HTTPStatus>(answer.status)));
        for (const auto& [name, value] : answer.headers) {
            response.add(name, value);
        }
        if (answer.generatedBodySize > 0) {
            if (answer.generatedChunked) {
                response.setChunkedTransferEncoding(true);
            } else {
                response.setContentLength64(static_cast<Poco::Int64>(answer.generatedBodySize));
            }
            std::ostream& out = response.send();
            static const std::string pattern = [] {
                std::string block(64 * 1024, '\0');
                for (std::size_t index = 0; index < block.size(); ++index) {
                    block[index] = static_cast<char>('a' + index % 26);
                }
                return block;
            }();
            std::uint64_t left = answer.generatedBodySize;
            // Counted until the writing ends, however it ends.
            struct Writing {
                std::atomic<std::size_t>& count;
                explicit Writing(std::atomic<std::size_t>& counted) : count(counted) { ++count; }
                ~Writing() { --count; }
                Writing(const Writing&) = delete;
                Writing& operator=(const Writing&) = delete;
            } writing(m_standIn.bodiesBeingWritten);
            while (left > 0 && out) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, pattern.size()));
                out.write(pattern.data(), static_cast<std::streamsize>(piece));
                left -= piece;
            }
            return;
        }
        if (answer.status == 304 || answer.status == 204 || recorded.method == "HEAD") {
            // A HEAD answer may announce the length of the body it leaves out.
            if (recorded.method != "HEAD" || !response.has("Content-Length")) {
                response.setContentLength(0);
            }
            response.send();
            return;
        }
        if (answer.fault == TransportFault::Trickle) {
            response.setContentLength64(static_cast<Poco::Int64>(answer.body.size()));
            std::ostream& out = response.send();
            out.flush();
            for (std::size_t sent = 0; sent < answer.body.size() && out; ++sent) {
                {
                    std::unique_lock lock(m_standIn.mutex);
                    if (m_standIn.stallsReleased.wait_for(lock, std::chrono::milliseconds(200),
                                                          [&] { return m_standIn.stopping; })) {
                        break;
                    }
                }
                out.put(answer.body[sent]);
                out.flush();
            }
            socket.close();
            return;
        }
        if (answer.fault == TransportFault::OneByteShort) {
            response.setContentLength64(static_cast<Poco::Int64>(answer.body.size()));
            std::ostream& out = response.send();
            out.write(answer.body.data(),
                      static_cast<std::streamsize>(answer.body.empty() ? 0 : answer.body.size() - 1));
            out.flush();
            socket.close();
            return;
        }
        response.sendBuffer(answer.body.data(), answer.body.size());
    }

private:
    HttpsStandIn::Impl& m_standIn;
};

class StandInHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit StandInHandlerFactory(HttpsStandIn::Impl& standIn) : m_standIn(standIn) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new StandInRequestHandler(m_standIn);
    }

private:
    HttpsStandIn::Impl& m_standIn;
};

}  // namespace

HttpsStandIn::HttpsStandIn() : HttpsStandIn(Options{}) {}

HttpsStandIn::HttpsStandIn(Options options) : m_impl(std::make_unique<Impl>())
{
    initialiseStandInSsl();
    const TestCertificates& certificates =
        options.foreignCertificate ? TestCertificates::foreign() : TestCertificates::trusted();
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certificates.leafKeyFile(),
                               certificates.leafCertificateFile(), "", Poco::Net::Context::VERIFY_NONE);
    // Bound without SO_REUSEPORT, which the socket library's constructor of an address sets: with it
    // a second listener of the same user on the same address and port shares the first one's
    // connections (a second run's services took half of the first's requests to a CDN whose
    // certificate authority the first client does not know) instead of failing to bind.
    Poco::Net::SecureServerSocket socket(context);
    socket.bind(Poco::Net::SocketAddress(options.address, options.port), true, false);
    socket.listen(64);
    m_impl->address = options.address;
    m_impl->port = socket.address().port();
    m_impl->alsoServedUser = options.alsoServedUser;
    m_impl->recordsRequests = options.recordsRequests;
    auto* parameters = new Poco::Net::HTTPServerParams;
    parameters->setMaxThreads(options.maxThreads);
    parameters->setMaxQueued(128);
    parameters->setKeepAlive(true);
    parameters->setTimeout(Poco::Timespan(30, 0));
    // A connection thread waits this long for the next connection before it looks whether the
    // server stopped. The stop wakes the threads waiting then; one that a connection started just
    // before the stop begins its wait after that wake-up, and the stop's join waited out the whole
    // idle time (ten seconds by default, seen as a case ten seconds longer on a busy machine).
    parameters->setThreadIdleTime(Poco::Timespan(0, 100 * 1000));
    // Twice the server's threads: Poco counts a connection thread as gone before its pool thread is
    // free again, and a connection that came in between could find no thread and go unanswered.
    m_impl->threads = std::make_unique<Poco::ThreadPool>(1, 2 * options.maxThreads);
    m_impl->server = std::make_unique<Poco::Net::HTTPServer>(new StandInHandlerFactory(*m_impl), *m_impl->threads,
                                                             socket, parameters);
    m_impl->server->setConnectionFilter(new StandInPeerFilter(*m_impl));
    m_impl->server->start();
}

HttpsStandIn::~HttpsStandIn()
{
    stop();
}

void HttpsStandIn::stop()
{
    {
        const std::lock_guard guard(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->stallsReleased.notify_all();
    if (m_impl->server) {
        m_impl->server->stopAll(true);
        m_impl->server.reset();
        m_impl->threads->joinAll();
    }
}

void HttpsStandIn::on(const std::string& path, StandInHandler handler)
{
    const std::lock_guard guard(m_impl->mutex);
    m_impl->handlers[path] = std::move(handler);
}

void HttpsStandIn::onPrefix(const std::string& prefix, StandInHandler handler)
{
    const std::lock_guard guard(m_impl->mutex);
    std::erase_if(m_impl->prefixHandlers, [&prefix](const auto& entry) { return entry.first == prefix; });
    m_impl->prefixHandlers.emplace_back(prefix, std::move(handler));
}

void HttpsStandIn::off(const std::string& path)
{
    const std::lock_guard guard(m_impl->mutex);
    m_impl->handlers.erase(path);
}

void HttpsStandIn::offPrefix(const std::string& prefix)
{
    const std::lock_guard guard(m_impl->mutex);
    std::erase_if(m_impl->prefixHandlers, [&prefix](const auto& entry) { return entry.first == prefix; });
}

StandInHandler HttpsStandIn::handlerOf(const std::string& path) const
{
    const std::lock_guard guard(m_impl->mutex);
    const auto found = m_impl->handlers.find(path);
    return found != m_impl->handlers.end() ? found->second : StandInHandler();
}

std::size_t HttpsStandIn::generatedBodiesBeingWritten() const
{
    return m_impl->bodiesBeingWritten.load();
}

std::size_t HttpsStandIn::refusedPeers() const
{
    return m_impl->refusedPeers;
}

std::size_t HttpsStandIn::connectionsAccepted() const
{
    return m_impl->server ? static_cast<std::size_t>(m_impl->server->totalConnections()) : 0;
}

std::size_t HttpsStandIn::connectionsOpen() const
{
    return m_impl->server ? static_cast<std::size_t>(m_impl->server->currentConnections()) : 0;
}

std::uint16_t HttpsStandIn::port() const
{
    return m_impl->port;
}

std::string HttpsStandIn::host() const
{
    return m_impl->address + ":" + std::to_string(m_impl->port);
}

std::string HttpsStandIn::url(std::string_view pathAndQuery) const
{
    return "https://" + host() + std::string(pathAndQuery);
}

std::vector<RecordedRequest> HttpsStandIn::requests() const
{
    const std::lock_guard guard(m_impl->mutex);
    return m_impl->requests;
}

// Only the matching requests are copied, and none for a count: tests poll these while the requests
// (with their headers and bodies) pile up, and a copy of them all per poll made each poll longer.
std::vector<RecordedRequest> HttpsStandIn::requestsTo(const std::string& path) const
{
    const std::lock_guard guard(m_impl->mutex);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : m_impl->requests) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

std::size_t HttpsStandIn::hits(const std::string& path) const
{
    const std::lock_guard guard(m_impl->mutex);
    return static_cast<std::size_t>(
        std::count_if(m_impl->requests.begin(), m_impl->requests.end(),
                      [&path](const RecordedRequest& request) { return request.path == path; }));
}

void HttpsStandIn::clearRequests()
{
    const std::lock_guard guard(m_impl->mutex);
    m_impl->requests.clear();
}

std::size_t HttpsStandIn::stalledAnswers() const
{
    const std::lock_guard guard(m_impl->mutex);
    return m_impl->stalled;
}

void HttpsStandIn::releaseStalls()
{
    {
        const std::lock_guard guard(m_impl->mutex);
        ++m_impl->stallGeneration;
        m_impl->stalled = 0;
    }
    m_impl->stallsReleased.notify_all();
}

const std::string& HttpsStandIn::caCertificateFile()
{
    return TestCertificates::trusted().caCertificateFile();
}

std::string gzipped(std::string_view text)
{
    std::ostringstream compressed;
    {
        Poco::DeflatingOutputStream deflater(compressed, Poco::DeflatingStreamBuf::STREAM_GZIP);
        deflater.write(text.data(), static_cast<std::streamsize>(text.size()));
        deflater.close();
    }
    return compressed.str();
}

}  // namespace tolvan::test_support
