#pragma once

#include "plugin_platform/internals/PluginTransportSocket.h"
#include "test_support/PollPause.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A loopback connection whose far end the test drives byte by byte: the near end is the client's
// transport, the far end a raw socket standing in for a plug-in.
namespace tolvan::plugin_platform::test {

class PluginPeer {
public:
    PluginPeer() : m_server(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        m_far.connect(Poco::Net::SocketAddress("127.0.0.1", m_server.address().port()));
        m_near = m_server.acceptConnection();
        m_far.setReceiveTimeout(Poco::Timespan(60, 0));
    }

    unsigned short port() const { return m_server.address().port(); }
    std::unique_ptr<internals::PluginTransportSocket> takeTransport()
    {
        return std::make_unique<internals::PluginTransportSocket>(m_near);
    }

    void send(const std::string& bytes) { m_far.sendBytes(bytes.data(), static_cast<int>(bytes.size())); }
    void closeFar() { m_far.close(); }
    Poco::Net::StreamSocket& far() { return m_far; }

    // The next complete line the client sent, waiting up to a minute.
    std::string receiveLine()
    {
        for (;;) {
            const auto end = m_received.find('\n');
            if (end != std::string::npos) {
                std::string line = m_received.substr(0, end);
                m_received.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            const int got = m_far.receiveBytes(chunk, sizeof(chunk));
            if (got <= 0) {
                return "<closed>";
            }
            m_received.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Whether a further line is already there (waits briefly for bytes in flight on loopback).
    bool hasLine()
    {
        if (m_received.find('\n') != std::string::npos) {
            return true;
        }
        while (m_far.poll(Poco::Timespan(0, 200000), Poco::Net::Socket::SELECT_READ)) {
            char chunk[65536];
            const int got = m_far.receiveBytes(chunk, sizeof(chunk));
            if (got <= 0) {
                return false;
            }
            m_received.append(chunk, static_cast<std::size_t>(got));
            if (m_received.find('\n') != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    Poco::Net::ServerSocket m_server;
    Poco::Net::StreamSocket m_far;
    Poco::Net::StreamSocket m_near;
    std::string m_received;
};

// Steps `step` until `done` holds, for up to a minute.
inline bool stepUntil(const std::function<void()>& step, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        step();
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return true;
}

}  // namespace tolvan::plugin_platform::test
