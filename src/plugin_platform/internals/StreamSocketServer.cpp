#include "plugin_platform/internals/StreamSocketServer.h"

#include <Poco/Timespan.h>

namespace tolvan::plugin_platform::internals {

StreamSocketServer::StreamSocketServer(const Poco::Net::SocketAddress& address)
{
    m_socket.bind(address, false);
    m_socket.listen(64);
}

std::vector<Poco::Net::StreamSocket> StreamSocketServer::getAcceptedConnections()
{
    std::vector<Poco::Net::StreamSocket> accepted;
    while (m_socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
        accepted.push_back(m_socket.acceptConnection());
    }
    return accepted;
}

Poco::Net::SocketAddress StreamSocketServer::address() const
{
    return m_socket.address();
}

}  // namespace tolvan::plugin_platform::internals
