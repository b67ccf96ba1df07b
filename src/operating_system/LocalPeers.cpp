/*
 * Decides whether an accepted connection comes from a program of this process's effective user,
 * and closes it otherwise. acceptLocalConnection takes a connection and hands it to localPeerOf,
 * which picks the Unix or the TCP query by the socket's own address family. A query that fails
 * leaves the default verdict, Unknown, which is refused just like another user. Refusals go to a
 * PeerRefusalLog, whose mutex guards its counts and the time of its last summary.
 */
#include "operating_system/LocalPeers.h"

#include "operating_system/SocketOwners.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tolvan::operating_system {

namespace {

constexpr std::chrono::minutes peerRefusalSummaryInterval{1};

// The IPv4 end a socket address names: an IPv4 address, or one mapped into IPv6; none otherwise.
std::optional<TcpEnd> localPeerIpv4End(const sockaddr_storage& address)
{
    TcpEnd end;
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(end.address.data(), &ipv4.sin_addr.s_addr, end.address.size());
        end.port = ntohs(ipv4.sin_port);
        return end;
    }
    if (address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (!IN6_IS_ADDR_V4MAPPED(&ipv6.sin6_addr)) {
            return std::nullopt;
        }
        std::memcpy(end.address.data(), ipv6.sin6_addr.s6_addr + 12, end.address.size());
        end.port = ntohs(ipv6.sin6_port);
        return end;
    }
    return std::nullopt;
}

LocalPeer localPeerOfUnixSocket(int descriptor)
{
    LocalPeer peer;
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // A size other than the whole structure counts as a failure, so partly filled credentials are
    // never judged.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials)) {
        return peer;
    }
    peer.uid = credentials.uid;
    peer.pid = credentials.pid;
    peer.verdict = credentials.uid == ::geteuid() ? LocalPeerVerdict::ThisUser : LocalPeerVerdict::AnotherUser;
    return peer;
}

LocalPeer localPeerOfTcpSocket(int descriptor, const std::string& tables)
{
    LocalPeer peer;
    sockaddr_storage own{};
    sockaddr_storage remote{};
    socklen_t ownSize = sizeof(own);
    socklen_t remoteSize = sizeof(remote);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 ||
        ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0) {
        return peer;
    }
    const std::optional<TcpEnd> ownEnd = localPeerIpv4End(own);
    const std::optional<TcpEnd> peerEnd = localPeerIpv4End(remote);
    // A listener of this machine's loopback serves no other machine.
    if (!ownEnd || !peerEnd || ownEnd->address[0] != 127 || peerEnd->address[0] != 127) {
        return peer;
    }
    // The machine's own kernel is asked for the one socket; a folder of tables of another name (a
    // test's) is read as given, as is the kernel's where it cannot be asked.
    std::optional<std::vector<uid_t>> asked;
    if (tables == "/proc/net") {
        asked = connectedPeerOwnerAsked(*peerEnd, *ownEnd);
    }
    // Only an absent answer falls back to the tables. An answer with no owners in it is final and
    // leaves the verdict Unknown. The peer's end goes first because its socket's owner is wanted,
    // not that of our own end.
    const std::vector<uid_t> owners = asked ? *asked : peerSocketOwners(*peerEnd, *ownEnd, false, tables);
    if (owners.empty()) {
        return peer;
    }
    // One foreign owner is enough to refuse: with euid 1000, owners {1000, 1001} give AnotherUser
    // with uid 1001, while {1000, 1000} give ThisUser.
    const auto other = std::find_if(owners.begin(), owners.end(), [](uid_t owner) { return owner != ::geteuid(); });
    peer.uid = other == owners.end() ? owners.front() : *other;
    peer.verdict = other == owners.end() ? LocalPeerVerdict::ThisUser : LocalPeerVerdict::AnotherUser;
    return peer;
}

std::string describePeerUser(const std::optional<uid_t>& uid)
{
    return uid ? "user " + describeUser(*uid) : std::string("an unknown user");
}

}  // namespace

LocalPeer localPeerOf(int descriptor, const std::string& tables)
{
    int type = 0;
    socklen_t typeSize = sizeof(type);
    sockaddr_storage own{};
    socklen_t ownSize = sizeof(own);
    // Other socket types stop here with the default verdict, as do descriptors that are negative
    // or not sockets.
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0) {
        return {};
    }
    switch (own.ss_family) {
    case AF_UNIX:
        return localPeerOfUnixSocket(descriptor);
    case AF_INET:
    case AF_INET6:
        return localPeerOfTcpSocket(descriptor, tables);
    default:
        return {};
    }
}

std::string describeLocalPeer(const LocalPeer& peer)
{
    if (!peer.uid) {
        return "an unknown peer";
    }
    if (peer.pid > 0) {
        return fmt::format("process {} of {}", peer.pid, describePeerUser(peer.uid));
    }
    return describePeerUser(peer.uid);
}

// The interval starts at construction, so the first summary a refusal can trigger comes a minute
// later at the earliest.
PeerRefusalLog::PeerRefusalLog(std::string listener)
    : m_listener(std::move(listener)), m_lastSummary(std::chrono::steady_clock::now())
{
}

PeerRefusalLog::~PeerRefusalLog()
{
    const std::lock_guard lock(m_mutex);
    summariseLocked();
}

void PeerRefusalLog::refused(const LocalPeer& peer)
{
    const std::lock_guard lock(m_mutex);
    ++m_count;
    // True only for the first refusal of this uid. Peers without a uid share one key, so all
    // unknown peers together get one immediate warning.
    if (m_seen.insert(peer.uid).second) {
        service_library::Logger::Warning("Refused {} on {}: only programs of user {} are served; further refusals of "
                                         "{} are counted.",
                                         describeLocalPeer(peer), m_listener, ::geteuid(), describePeerUser(peer.uid));
        return;
    }
    ++m_unlogged[peer.uid];
    // Checked only when a repeated refusal arrives; no timer runs. If one user is refused at 0, 10
    // and 70 seconds after construction, the first is logged at once and the third writes "2
    // more".
    if (std::chrono::steady_clock::now() - m_lastSummary >= peerRefusalSummaryInterval) {
        summariseLocked();
    }
}

std::size_t PeerRefusalLog::count() const
{
    const std::lock_guard lock(m_mutex);
    return m_count;
}

// The caller must hold m_mutex; locking it again here would deadlock. One call writes a line for
// each user with pending refusals, and none if there are none.
void PeerRefusalLog::summariseLocked()
{
    for (const auto& [uid, count] : m_unlogged) {
        service_library::Logger::Warning("Refused {} more connections of {} on {}.", count, describePeerUser(uid),
                                         m_listener);
    }
    // m_seen is kept, so a user already warned about is only counted from then on.
    m_unlogged.clear();
    m_lastSummary = std::chrono::steady_clock::now();
}

AcceptedConnection acceptLocalConnection(int listener, int flags, PeerRefusalLog& refusals)
{
    AcceptedConnection accepted;
    const int descriptor = ::accept4(listener, nullptr, nullptr, flags);
    if (descriptor < 0) {
        return accepted;
    }
    accepted.peer = localPeerOf(descriptor);
    // The descriptor is handed over only past this check, and the caller must then close it. A
    // refused peer is still returned for the caller to inspect.
    if (accepted.peer.verdict != LocalPeerVerdict::ThisUser) {
        refusals.refused(accepted.peer);
        ::close(descriptor);
        accepted.refused = true;
        return accepted;
    }
    accepted.descriptor = descriptor;
    return accepted;
}

}  // namespace tolvan::operating_system
