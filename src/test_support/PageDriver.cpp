/*
 * Exchanges JSON requests and answers, one per line, with a client over a Unix stream socket.
 * Evaluating, resizing and taking a screenshot all build a request, pass it through call() and
 * parse the line that comes back. The connection carries the descriptor and the bytes read too
 * far, without a lock, so a driver serves one thread at a time. A broken channel appears as a Poco
 * exception, which screenshot() turns into an empty result and waitUntil() into a new connection.
 */
#include "test_support/PageDriver.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/StreamCopier.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

namespace tolvan::test_support {

// Sole owner of the descriptor: a copy would close it twice. The leftover bytes live and die with
// the socket, so part of an answer from a dropped connection is never taken for the start of one
// on the next.
struct PageDriver::Connection {
    explicit Connection(int descriptor) : descriptor(descriptor) {}
    ~Connection() { ::close(descriptor); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int descriptor;
    // What came after the last answer's line feed.
    std::string pending;
};

namespace {

// A client that answers nothing for this long is taken for stuck.
constexpr int pageDriverAnswerSeconds = 60;

// `more` adds the fields that one action needs beyond page and action. The text is written without
// indentation, and JSON escapes line feeds inside strings, so a script of several lines still
// makes a one-line request, as call() needs.
std::string pageDriverRequest(const std::string& page, const std::string& action,
                              const std::function<void(Poco::JSON::Object&)>& more = {})
{
    Poco::JSON::Object request;
    request.set("page", page);
    request.set("action", action);
    if (more) {
        more(request);
    }
    std::ostringstream text;
    request.stringify(text);
    return text.str();
}

// Text that is not JSON, or not an object, throws a Poco exception too, so callers that catch a
// broken channel also catch a malformed answer.
Poco::JSON::Object::Ptr pageDriverAnswer(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

}  // namespace

PageDriver::PageDriver(std::unique_ptr<Connection> connection, std::string socketPath, std::string pageFile)
    : m_connection(std::move(connection)), m_socketPath(std::move(socketPath)), m_pageFile(std::move(pageFile))
{
}

// Defined here because destroying the unique_ptr needs the complete Connection type, which the
// header only declares.
PageDriver::~PageDriver() = default;

// Gives null and a reason instead of throwing, so that the loops in connect() and waitUntil() can
// simply try again.
std::unique_ptr<PageDriver::Connection> PageDriver::open(const std::string& socketPath, std::string& why)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the array is refused as well, since the copy below includes the
    // terminating zero byte.
    if (socketPath.size() >= sizeof(address.sun_path)) {
        why = "the socket's path is too long";
        return nullptr;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    // Owned from here on, so the return after a failed connect closes the descriptor.
    auto connection = std::make_unique<Connection>(descriptor);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        why = "cannot connect to " + socketPath + ": " + std::strerror(errno);
        return nullptr;
    }
    // Bounds each later send and receive, not a whole exchange: an answer arriving in pieces
    // starts the time anew with each piece.
    timeval timeout{};
    timeout.tv_sec = pageDriverAnswerSeconds;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    return connection;
}

std::unique_ptr<PageDriver> PageDriver::connect(const std::string& socketPath, const std::string& pageFile,
                                                std::chrono::seconds timeout, std::string* why)
{
    // The time is checked after an attempt, so a time-out of zero still tries once, and an attempt
    // waiting for a slow answer can run past the end.
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string reason;
    for (;;) {
        if (auto connection = open(socketPath, reason)) {
            std::unique_ptr<PageDriver> driver(new PageDriver(std::move(connection), socketPath, pageFile));
            try {
                std::string error;
                // An accepted connection does not prove that the page exists; a script that yields
                // true does.
                if (driver->evaluate("true", &error) == std::optional<std::string>("true")) {
                    return driver;
                }
                reason = error;
            } catch (const Poco::Exception& error) {
                // The client ended or is not ready to answer yet: asked again.
                reason = error.displayText();
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            if (why != nullptr) {
                *why = reason;
            }
            return nullptr;
        }
        // The client has no signal of its own for its channel and its pages being ready.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Answers are matched to requests by order alone, so each call sends its whole line and takes one
// line back before the next begins.
std::string PageDriver::call(const std::string& request)
{
    // Empty after waitUntil() dropped a broken connection and could not open another.
    if (!m_connection) {
        throw Poco::IOException("The page-driving channel is closed.");
    }
    const std::string line = request + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        // The socket may take only part of the line, so the loop goes on from `sent`. MSG_NOSIGNAL
        // turns a vanished client into an error here; otherwise SIGPIPE could end the test
        // process.
        const ssize_t written = ::send(m_connection->descriptor, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Poco::IOException(std::string("The page-driving channel broke: ") + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(written);
    }
    std::string& pending = m_connection->pending;
    for (;;) {
        // Looks at the kept bytes before reading more. With {"a":1}, a line feed and {"b" pending,
        // it returns {"a":1} and keeps {"b" for the next call.
        if (const std::size_t end = pending.find('\n'); end != std::string::npos) {
            std::string answer = pending.substr(0, end);
            pending.erase(0, end + 1);
            return answer;
        }
        char buffer[65536];
        const ssize_t got = ::recv(m_connection->descriptor, buffer, sizeof(buffer), 0);
        if (got == 0) {
            throw Poco::IOException("The client closed the page-driving channel.");
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // On this blocking socket these errors mean that the receive time-out set in open()
            // ran out.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                throw Poco::TimeoutException("The client did not answer on the page-driving channel.");
            }
            throw Poco::IOException(std::string("The page-driving channel broke: ") + std::strerror(errno));
        }
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> PageDriver::evaluate(const std::string& script, std::string* error)
{
    const auto answer = pageDriverAnswer(call(pageDriverRequest(
        m_pageFile, "evaluate", [&](Poco::JSON::Object& request) { request.set("script", script); })));
    const auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    // Checked from the outside in: a refused request, then a missing page, then a script that gave
    // no value, where the client's own error text is preferred.
    if (answer->has("refused")) {
        return fail("the client refused the request: " + answer->getValue<std::string>("refused"));
    }
    if (!answer->optValue<bool>("found", false)) {
        return fail("the client shows no page " + m_pageFile);
    }
    if (!answer->has("value")) {
        return fail(answer->optValue<std::string>("error", "the client gave no value"));
    }
    const std::string value = answer->getValue<std::string>("value");
    if (value == "null") {
        return value;
    }
    // Shown as the tests have always read values: Poco's form of the JSON (whose parser takes a
    // value only inside an array or object).
    const auto wrapped = Poco::JSON::Parser().parse("[" + value + "]").extract<Poco::JSON::Array::Ptr>();
    // Poco drops the spacing and sorts object keys by name: { "b": 1, "a": 2 } comes out as
    // {"a":2,"b":1}, so expected values must be written that way.
    std::ostringstream shown;
    Poco::JSON::Stringifier::stringify(wrapped->get(0), shown);
    return shown.str();
}

// An answer without "resized", such as a refusal, counts as false; a broken channel throws.
bool PageDriver::resizeView(int width, int height)
{
    const auto answer = pageDriverAnswer(call(pageDriverRequest(m_pageFile, "resize", [&](Poco::JSON::Object& request) {
        request.set("width", width);
        request.set("height", height);
    })));
    return answer->optValue<bool>("resized", false);
}

bool PageDriver::waitUntil(const std::string& script, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string why;
        if (!m_connection) {
            m_connection = open(m_socketPath, why);
        }
        try {
            // Boolean() makes any truthy value count, so the script must be a single expression
            // without a closing semicolon. One that throws gives an empty result and is asked
            // again, as is one that is still false.
            if (m_connection && evaluate("Boolean(" + script + ")") == std::optional<std::string>("true")) {
                return true;
            }
        } catch (const Poco::Exception&) {
            // The channel broke (a page reload keeps it): asked again on a new connection.
            m_connection.reset();
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        // The page's state is asked again: its changes come from the client's messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<unsigned char> PageDriver::screenshot()
{
    Poco::JSON::Object::Ptr answer;
    try {
        answer = pageDriverAnswer(call(pageDriverRequest(m_pageFile, "screenshot")));
    } catch (const Poco::Exception&) {
        // The client ended: there is nothing to draw.
        return {};
    }
    if (!answer->has("png")) {
        return {};
    }
    // The decoder reads from this stream as it goes, so the stream must outlive it.
    std::istringstream encoded(answer->getValue<std::string>("png"));
    Poco::Base64Decoder decoder(encoded);
    std::string bytes;
    Poco::StreamCopier::copyToString(decoder, bytes);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace tolvan::test_support
