#include "operating_system/SocketOwners.h"

#include <fmt/format.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <set>
#include <string_view>
#include <utility>

namespace tolvan::operating_system {

namespace {

// An address as the kernel's tables print it: each 32-bit word of the address as it lies in
// memory, read as a number and printed in upper-case hexadecimal.
template <std::size_t Size>
std::string socketTableAddress(const std::array<std::uint8_t, Size>& bytes)
{
    std::string text;
    for (std::size_t word = 0; word < Size; word += 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + word, sizeof(value));
        text += fmt::format("{:08X}", value);
    }
    return text;
}

std::string socketTableEnd(const std::string& address, std::uint16_t port)
{
    return fmt::format("{}:{:04X}", address, port);
}

// How one table prints the two IPv4 addresses of a connection and the address of any interface.
struct TableAddresses {
    std::string peer;
    std::string own;
    std::string any;
};

TableAddresses ipv4Addresses(const TcpEnd& peer, const TcpEnd& own)
{
    return {socketTableAddress(peer.address), socketTableAddress(own.address),
            socketTableAddress(std::array<std::uint8_t, 4>{})};
}

// A dual-stack socket sees an IPv4 address as ::ffff:a.b.c.d.
std::array<std::uint8_t, 16> mappedAddress(const std::array<std::uint8_t, 4>& address)
{
    std::array<std::uint8_t, 16> mapped{};
    mapped[10] = 0xFF;
    mapped[11] = 0xFF;
    std::memcpy(mapped.data() + 12, address.data(), address.size());
    return mapped;
}

TableAddresses ipv6Addresses(const TcpEnd& peer, const TcpEnd& own)
{
    return {socketTableAddress(mappedAddress(peer.address)), socketTableAddress(mappedAddress(own.address)),
            socketTableAddress(std::array<std::uint8_t, 16>{})};
}

void collectPeerOwners(const std::string& file, const TableAddresses& addresses, const TcpEnd& peer, const TcpEnd& own,
                       bool peerListens, std::set<uid_t>& owners)
{
    const std::string peerEnd = socketTableEnd(addresses.peer, peer.port);
    const std::string anyEnd = socketTableEnd(addresses.any, peer.port);
    const std::string ownEnd = socketTableEnd(addresses.own, own.port);
    for (const SocketTableRow& row : readSocketTable(file)) {
        const bool listener = peerListens && row.state == "0A" && (row.local == peerEnd || row.local == anyEnd);
        // A peer's end that no process accepted yet has no inode and no owner.
        const bool peersEnd = row.local == peerEnd && row.remote == ownEnd && row.inode != "0";
        if (!listener && !peersEnd) {
            continue;
        }
        try {
            owners.insert(static_cast<uid_t>(std::stoul(row.uid)));
        } catch (const std::exception&) {
            // A line the kernel did not write this way names no owner.
        }
    }
}

}  // namespace

std::vector<SocketTableRow> readSocketTable(const std::string& file)
{
    // Every listener reads the tables at each accept, and a busy machine's hold thousands of rows:
    // a line is split in place, and only the fields kept are copied.
    std::vector<SocketTableRow> rows;
    std::ifstream table(file);
    std::string line;
    std::getline(table, line);
    // slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode.
    std::array<std::string_view, 10> fields;
    while (std::getline(table, line)) {
        std::string_view rest(line);
        std::size_t count = 0;
        while (count < fields.size()) {
            const std::size_t start = rest.find_first_not_of(" \t");
            if (start == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(start);
            const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
            fields[count++] = rest.substr(0, end);
            rest.remove_prefix(end);
        }
        if (count == fields.size()) {
            rows.push_back({std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                            std::string(fields[7]), std::string(fields[9])});
        }
    }
    return rows;
}

std::vector<uid_t> peerSocketOwners(const TcpEnd& peer, const TcpEnd& own, bool peerListens, const std::string& tables)
{
    std::set<uid_t> owners;
    collectPeerOwners(tables + "/tcp", ipv4Addresses(peer, own), peer, own, peerListens, owners);
    collectPeerOwners(tables + "/tcp6", ipv6Addresses(peer, own), peer, own, peerListens, owners);
    return {owners.begin(), owners.end()};
}

namespace {

enum class SocketQueryAnswer { Found, NotFound, NotAsked };

// One socket of the family asked by its exact ends. `owner` is set when it is found.
SocketQueryAnswer askForConnectedSocket(int family, const TcpEnd& peer, const TcpEnd& own, uid_t& owner)
{
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0) {
        return SocketQueryAnswer::NotAsked;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // The socket whose own end is the peer's and whose far end is ours.
    message.request.id.idiag_sport = htons(peer.port);
    message.request.id.idiag_dport = htons(own.port);
    if (family == AF_INET) {
        std::memcpy(&message.request.id.idiag_src[0], peer.address.data(), peer.address.size());
        std::memcpy(&message.request.id.idiag_dst[0], own.address.data(), own.address.size());
    } else {
        const auto peerMapped = mappedAddress(peer.address);
        const auto ownMapped = mappedAddress(own.address);
        std::memcpy(message.request.id.idiag_src, peerMapped.data(), peerMapped.size());
        std::memcpy(message.request.id.idiag_dst, ownMapped.data(), ownMapped.size());
    }
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    SocketQueryAnswer answer = SocketQueryAnswer::NotAsked;
    if (::sendto(link, &message, sizeof(message), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) ==
        static_cast<ssize_t>(sizeof(message))) {
        alignas(nlmsghdr) std::array<char, 8192> buffer{};
        ssize_t received = -1;
        do {
            received = ::recv(link, buffer.data(), buffer.size(), 0);
        } while (received < 0 && errno == EINTR);
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
        if (received >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(header, static_cast<unsigned>(received))) {
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                // A peer's end that no process accepted yet has no inode and no owner.
                answer = found->idiag_inode != 0 ? SocketQueryAnswer::Found : SocketQueryAnswer::NotFound;
                owner = static_cast<uid_t>(found->idiag_uid);
            } else if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                if (error->error == -ENOENT) {
                    answer = SocketQueryAnswer::NotFound;
                }
            }
        }
    }
    ::close(link);
    return answer;
}

}  // namespace

std::optional<std::vector<uid_t>> connectedPeerOwnerAsked(const TcpEnd& peer, const TcpEnd& own)
{
    // A dual-stack peer socket sees the IPv4 ends mapped.
    bool asked = false;
    for (const int family : {AF_INET, AF_INET6}) {
        uid_t owner = 0;
        switch (askForConnectedSocket(family, peer, own, owner)) {
        case SocketQueryAnswer::Found:
            return std::vector<uid_t>{owner};
        case SocketQueryAnswer::NotFound:
            asked = true;
            break;
        case SocketQueryAnswer::NotAsked:
            break;
        }
    }
    if (asked) {
        return std::vector<uid_t>{};
    }
    return std::nullopt;
}

std::string describeUser(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return fmt::format("{} ({})", found->pw_name, uid);
    }
    return std::to_string(uid);
}

}  // namespace tolvan::operating_system
