#include "test_support/PageDriver.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Buffer.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/StreamCopier.h>

#include <sstream>
#include <thread>

namespace tolvan::test_support {

struct PageDriver::Connection {
    Connection(const std::string& host, std::uint16_t port) : session(host, port) {}
    Poco::Net::HTTPClientSession session;
    std::unique_ptr<Poco::Net::WebSocket> socket;
};

namespace {

// The debugger address of the page whose URL ends with the file, from the port's page list.
std::optional<std::string> pageDriverTarget(const std::string& host, std::uint16_t port, const std::string& pageFile)
{
    try {
        Poco::Net::HTTPClientSession session(host, port);
        session.setTimeout(Poco::Timespan(5, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/json", Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = session.receiveResponse(response);
        std::string text;
        Poco::StreamCopier::copyToString(body, text);
        const auto pages = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Array::Ptr>();
        for (unsigned index = 0; index < pages->size(); ++index) {
            const auto page = pages->getObject(index);
            const std::string url = page->optValue<std::string>("url", "");
            if (url.size() >= pageFile.size() &&
                url.compare(url.size() - pageFile.size(), pageFile.size(), pageFile) == 0 &&
                page->has("webSocketDebuggerUrl")) {
                const std::string address = page->getValue<std::string>("webSocketDebuggerUrl");
                const std::size_t path = address.find("/devtools/");
                if (path != std::string::npos) {
                    return address.substr(path);
                }
            }
        }
    } catch (const Poco::Exception&) {
        // Not listening yet, or the list was cut: asked again.
    }
    return std::nullopt;
}

}  // namespace

PageDriver::PageDriver(std::unique_ptr<Connection> connection, std::string host, std::uint16_t port,
                       std::string pageFile)
    : m_connection(std::move(connection)), m_host(std::move(host)), m_port(port), m_pageFile(std::move(pageFile))
{
}

PageDriver::~PageDriver()
{
    try {
        if (m_connection && m_connection->socket) {
            m_connection->socket->shutdown();
        }
    } catch (const Poco::Exception&) {
        // The client may have ended first.
    }
}

std::unique_ptr<PageDriver::Connection> PageDriver::open(const std::string& host, std::uint16_t port,
                                                         const std::string& pageFile,
                                                         std::chrono::steady_clock::time_point end)
{
    for (;;) {
        if (const auto path = pageDriverTarget(host, port, pageFile)) {
            try {
                auto connection = std::make_unique<Connection>(host, port);
                Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, *path,
                                               Poco::Net::HTTPMessage::HTTP_1_1);
                Poco::Net::HTTPResponse response;
                connection->socket = std::make_unique<Poco::Net::WebSocket>(connection->session, request, response);
                connection->socket->setReceiveTimeout(Poco::Timespan(60, 0));
                return connection;
            } catch (const Poco::Exception&) {
                // The page went away meanwhile (a reload): looked for again.
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return nullptr;
        }
        // Polls the port: the client has no signal of its own for its debugger being ready.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::unique_ptr<PageDriver> PageDriver::connect(const std::string& host, std::uint16_t port,
                                                const std::string& pageFile, std::chrono::seconds timeout)
{
    auto connection = open(host, port, pageFile, std::chrono::steady_clock::now() + timeout);
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<PageDriver>(new PageDriver(std::move(connection), host, port, pageFile));
}

std::string PageDriver::call(const std::string& method, const std::string& parameters)
{
    const int id = m_nextId++;
    const std::string text =
        "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + parameters + "}";
    m_connection->socket->sendFrame(text.data(), static_cast<int>(text.size()), Poco::Net::WebSocket::FRAME_TEXT);
    std::string answer;
    for (;;) {
        Poco::Buffer<char> buffer(0);
        int flags = 0;
        const int received = m_connection->socket->receiveFrame(buffer, flags);
        const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        // A close frame may carry its status code: it ends the connection whatever its length.
        if (opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE || (received == 0 && flags == 0)) {
            throw Poco::IOException("The page's debugger closed the connection.");
        }
        // Pings and other control frames carry no message; a long message may come in pieces.
        if (opcode != Poco::Net::WebSocket::FRAME_OP_TEXT && opcode != Poco::Net::WebSocket::FRAME_OP_CONT) {
            continue;
        }
        answer.append(buffer.begin(), buffer.size());
        if ((flags & Poco::Net::WebSocket::FRAME_FLAG_FIN) == 0) {
            continue;
        }
        // Events of the page come between; only the answer with this id counts.
        const auto object = Poco::JSON::Parser().parse(answer).extract<Poco::JSON::Object::Ptr>();
        if (object->has("id") && object->getValue<int>("id") == id) {
            return answer;
        }
        answer.clear();
    }
}

std::optional<std::string> PageDriver::evaluate(const std::string& script, std::string* error)
{
    Poco::JSON::Object parameters;
    parameters.set("expression", script);
    parameters.set("returnByValue", true);
    std::ostringstream text;
    parameters.stringify(text);
    const auto answer =
        Poco::JSON::Parser().parse(call("Runtime.evaluate", text.str())).extract<Poco::JSON::Object::Ptr>();
    const auto result = answer->getObject("result");
    if (result.isNull() || result->has("exceptionDetails")) {
        if (error != nullptr) {
            std::ostringstream details;
            (result.isNull() ? *answer : *result->getObject("exceptionDetails")).stringify(details);
            *error = details.str();
        }
        return std::nullopt;
    }
    const auto value = result->getObject("result");
    if (value.isNull() || !value->has("value")) {
        return std::string("null");
    }
    std::ostringstream shown;
    Poco::JSON::Stringifier::stringify(value->get("value"), shown);
    return shown.str();
}

bool PageDriver::resizeView(int width, int height)
{
    const std::string parameters = "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                                   ",\"deviceScaleFactor\":1,\"mobile\":false}";
    const auto answer = Poco::JSON::Parser()
                            .parse(call("Emulation.setDeviceMetricsOverride", parameters))
                            .extract<Poco::JSON::Object::Ptr>();
    return !answer->has("error");
}

bool PageDriver::waitUntil(const std::string& script, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        try {
            if (evaluate("Boolean(" + script + ")") == std::optional<std::string>("true")) {
                return true;
            }
        } catch (const Poco::Exception&) {
            // The page was reloaded or replaced: its new document is asked.
            auto connection = open(m_host, m_port, m_pageFile, end);
            if (!connection) {
                return false;
            }
            m_connection = std::move(connection);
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
        answer = Poco::JSON::Parser()
                     .parse(call("Page.captureScreenshot", "{\"format\":\"png\"}"))
                     .extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        // The page went away (its client ended, or the page was replaced): there is nothing to draw.
        return {};
    }
    const auto result = answer->getObject("result");
    if (result.isNull() || !result->has("data")) {
        return {};
    }
    std::istringstream encoded(result->getValue<std::string>("data"));
    Poco::Base64Decoder decoder(encoded);
    std::string bytes;
    Poco::StreamCopier::copyToString(decoder, bytes);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace tolvan::test_support
