#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <vector>

namespace tolvan::plugin_platform::internals {

// The one listening socket started plug-ins connect back to.
class StreamSocketServer {
public:
    // Binds without address reuse and listens with a back-log of 64; the socket library's error
    // leaves the constructor when that fails.
    explicit StreamSocketServer(const Poco::Net::SocketAddress& address);

    // Every connection pending now, in the order accepted; never waits.
    std::vector<Poco::Net::StreamSocket> getAcceptedConnections();
    // The bound address, with the port the system chose.
    Poco::Net::SocketAddress address() const;

private:
    Poco::Net::ServerSocket m_socket;
};

}  // namespace tolvan::plugin_platform::internals
