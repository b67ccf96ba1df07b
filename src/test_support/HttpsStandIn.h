#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::test_support {

// Header names compare regardless of case.
struct HeaderNameLess {
    bool operator()(const std::string& left, const std::string& right) const;
};
using StandInHeaders = std::multimap<std::string, std::string, HeaderNameLess>;

// One request as the stand-in received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // raw path and query, as sent
    std::string path;    // the target up to "?"
    std::string query;   // the target after "?", raw
    StandInHeaders headers;
    std::string body;
    std::chrono::steady_clock::time_point arrivedAt;

    // The first value of a header.
    std::optional<std::string> header(const std::string& name) const;
};

// How an answer goes wrong on the wire.
enum class TransportFault {
    None,
    // The headers announce the whole body, one byte less is sent and the connection is closed.
    OneByteShort,
    // The connection is reset (TCP RST) before anything is answered.
    ConnectionReset,
    // Nothing is answered until the stand-in stops (or is destroyed) or releaseStalls() is called.
    Stall,
    // The headers announce the whole body, which then comes one byte every 200 ms, as over a link
    // that all but stopped, until it is whole, the client closes the connection or the stand-in
    // stops.
    Trickle,
};

// What a handler answers. With `generatedBodySize` the body is that many bytes of a fixed
// pattern, written as it goes (for big downloads) instead of `body`.
struct ScriptedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // Fields of an informational answer "103 Early Hints" sent before the answer; none without.
    std::vector<std::pair<std::string, std::string>> earlyHints;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::uint64_t generatedBodySize = 0;
    // The generated body goes chunked, without announcing its length.
    bool generatedChunked = false;
    TransportFault fault = TransportFault::None;

    static ScriptedResponse text(int status, std::string body);
    static ScriptedResponse json(int status, std::string body);
};

using StandInHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

// A real HTTPS server (HTTP/1.1 over TLS) on loopback for the client's tests, standing in for the
// backend, CDNs and other services. It listens on an ephemeral port of the given 127.0.0.x address
// with a leaf certificate of the test authority (TestCertificates::trusted(), or the foreign one
// on request), records every request and answers from handlers registered per path; a path
// without a handler is answered 404. Thread-safe; handlers run on the server's threads.
class HttpsStandIn {
public:
    struct Options {
        std::string address = "127.0.0.1";
        // 0: an ephemeral port.
        std::uint16_t port = 0;
        bool foreignCertificate = false;
        // Each kept-alive connection holds a thread: a client that opens many at once needs more.
        int maxThreads = 16;
        // A test that runs its client as another local user on purpose (a downloader dropped to an
        // unprivileged user) names that user here; every other user is still closed at accept.
        std::optional<unsigned> alsoServedUser{};
        // False: requests are answered but not kept (requests() stays empty). Each request kept
        // holds about a kilobyte: a benchmark of a hundred thousand requests that measures its
        // process's memory would count the log as the client's.
        bool recordsRequests = true;
    };

    HttpsStandIn();
    explicit HttpsStandIn(Options options);
    ~HttpsStandIn();
    HttpsStandIn(const HttpsStandIn&) = delete;
    HttpsStandIn& operator=(const HttpsStandIn&) = delete;

    // Answers requests of any method to exactly this path (no query; "/a/b") from the handler,
    // replacing an earlier one.
    void on(const std::string& path, StandInHandler handler);
    // The same for every path that starts with the prefix; exact paths win.
    void onPrefix(const std::string& prefix, StandInHandler handler);
    // Forgets the handler of the exact path (or prefix); its requests are answered 404 again.
    void off(const std::string& path);
    void offPrefix(const std::string& prefix);
    // The handler of exactly this path, empty when there is none (to wrap it in another).
    StandInHandler handlerOf(const std::string& path) const;

    std::uint16_t port() const;
    // "127.0.0.1:PORT", as the endpoint overrides name a host.
    std::string host() const;
    // "https://127.0.0.1:PORT" followed by the path and query given.
    std::string url(std::string_view pathAndQuery = "") const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    std::size_t hits(const std::string& path) const;
    // The connections accepted since the start (a kept-alive connection counts once). A peer of
    // another user (or one whose user cannot be told) is closed at accept, never served, and
    // counted apart.
    std::size_t connectionsAccepted() const;
    std::size_t refusedPeers() const;
    // The connections open now: being answered or kept alive, until their client closes them (or a
    // kept-alive one times out after 30 seconds).
    std::size_t connectionsOpen() const;
    // Answers with a generated body still being written (their client has not taken all of it, nor
    // gone).
    std::size_t generatedBodiesBeingWritten() const;
    void clearRequests();
    // Lets every stalled answer end (with a closed connection); later stalls still wait.
    void releaseStalls();
    // The answers waiting in a stall now: a case that releases a stall it scripted waits for it to
    // begin first, or the release comes before it and the stall waits on.
    std::size_t stalledAnswers() const;
    // Stops serving: open connections are closed and no handler runs once it returns, so that the
    // objects the handlers use may go before the stand-in. Destroying the stand-in stops it too.
    void stop();

    // The PEM file of the authority that signs the certificates of trusted stand-ins.
    static const std::string& caCertificateFile();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The gzip form of a text, for answers with "Content-Encoding: gzip".
std::string gzipped(std::string_view text);

}  // namespace tolvan::test_support
