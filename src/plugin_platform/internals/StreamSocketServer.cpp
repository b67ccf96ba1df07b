#include "plugin_platform/internals/StreamSocketServer.h"

#include "plugin_platform/internals/PluginTransportSocket.h"

#include <poll.h>

namespace tolvan::plugin_platform::internals {

StreamSocketServer::StreamSocketServer(const Poco::Net::SocketAddress& address)
{
    m_socket.bind(address, false);
    m_socket.listen(64);
}

std::vector<Poco::Net::StreamSocket> StreamSocketServer::getAcceptedConnections()
{
    std::vector<Poco::Net::StreamSocket> accepted;
    while (socketReadyNow(m_socket, POLLIN)) {
        accepted.push_back(m_socket.acceptConnection());
    }
    return accepted;
}

Poco::Net::SocketAddress StreamSocketServer::address() const
{
    return m_socket.address();
}

}  // namespace tolvan::plugin_platform::internals
