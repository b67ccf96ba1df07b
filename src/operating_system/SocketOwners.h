#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::operating_system {

// One socket of a kernel table of TCP sockets ("/proc/net/tcp", "tcp6"): its ends as the table
// prints them ("0100007F:26F9"), its state ("0A" listening), its owner and its inode ("0" for a
// socket no process holds yet).
struct SocketTableRow {
    std::string local;
    std::string remote;
    std::string state;
    std::string uid;
    std::string inode;
};

// The rows of such a table; none when it cannot be read. Lines of another form are left out.
std::vector<SocketTableRow> readSocketTable(const std::string& file);

// One end of an IPv4 TCP connection: the address's bytes in network order and the port.
struct TcpEnd {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
};

inline constexpr std::array<std::uint8_t, 4> ipv4Loopback{127, 0, 0, 1};

// Who holds the far end of this process's TCP connection from `own` to `peer`, as the kernel's
// tables of TCP sockets (the "tcp" and "tcp6" files in `tables`; a dual-stack socket sees the IPv4
// ends mapped) name them: the peer's own end once a process holds it and, for a peer that listens,
// every socket listening on its port at its address or at any address (before a process accepted
// the connection the kernel names no owner of its end, and the listener's is the one that counts).
// Empty when the tables hold none of them: then who it is cannot be told.
std::vector<uid_t> peerSocketOwners(const TcpEnd& peer, const TcpEnd& own, bool peerListens,
                                    const std::string& tables = "/proc/net");

// The owner of the peer's own end of this process's connection from `own` to `peer`, asked of the
// kernel for that one socket (its socket diagnostics, by the connection's addresses and ports):
// one owner, or none when the kernel holds no such socket or no process holds it yet. Empty
// (no answer at all) where the kernel cannot be asked; the tables above tell then. Reading the
// tables walks every TCP socket of the machine, milliseconds on a busy one, while a listener asks
// at every accept.
std::optional<std::vector<uid_t>> connectedPeerOwnerAsked(const TcpEnd& peer, const TcpEnd& own);

// "name (uid)", or the number alone for a user the system does not name.
std::string describeUser(uid_t uid);

}  // namespace tolvan::operating_system
