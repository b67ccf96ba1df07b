/*
 * Finds the users whose sockets can be serving a loopback TCP connection, by searching the
 * kernel's text tables of sockets. loopbackServerOwners spells the addresses as each table prints
 * them, scans the IPv4 and then the IPv6 table, and gathers the matching user ids in one set.
 * Nothing is kept between calls, so a result holds only for the moment the tables were read.
 */
#include "service_message_interchange/internals/ServiceSocketOwner.h"

#include <fmt/format.h>

#include <pwd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace tolvan::service_message_interchange::internals {

namespace {

// An address as the kernel's tables print it: each 32-bit word of the address as it lies in
// memory, read as a number and printed in upper-case hexadecimal.
template <std::size_t Size>
std::string ownerTableAddress(const std::array<unsigned char, Size>& bytes)
{
    std::string text;
    for (std::size_t word = 0; word < Size; word += 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + word, sizeof(value));
        text += fmt::format("{:08X}", value);
    }
    return text;
}

std::string ownerTableEnd(const std::string& address, std::uint16_t port)
{
    // The port is printed as a plain number, with no swap of bytes: 9977 gives "26F9".
    return fmt::format("{}:{:04X}", address, port);
}

struct OwnerTableAddresses {
    std::string loopback;
    std::string any;
};

OwnerTableAddresses ownerTableIpv4()
{
    std::array<unsigned char, 4> loopback{127, 0, 0, 1};
    return {ownerTableAddress(loopback), ownerTableAddress(std::array<unsigned char, 4>{})};
}

// A dual-stack socket sees the IPv4 loopback as ::ffff:127.0.0.1.
OwnerTableAddresses ownerTableIpv6()
{
    // On a little-endian machine this prints as "0000000000000000FFFF00000100007F".
    std::array<unsigned char, 16> mapped{};
    mapped[10] = 0xFF;
    mapped[11] = 0xFF;
    mapped[12] = 127;
    mapped[15] = 1;
    return {ownerTableAddress(mapped), ownerTableAddress(std::array<unsigned char, 16>{})};
}

void collectSocketOwners(const std::string& file, const OwnerTableAddresses& addresses, std::uint16_t port,
                         std::uint16_t ownPort, std::set<uid_t>& owners)
{
    const std::string serverEnd = ownerTableEnd(addresses.loopback, port);
    const std::string anyEnd = ownerTableEnd(addresses.any, port);
    const std::string ownEnd = ownerTableEnd(addresses.loopback, ownPort);
    for (const SocketTableRow& row : readSocketTable(file)) {
        // A peer's end that no process accepted yet has no inode and no owner.
        const bool listener = row.state == "0A" && (row.local == serverEnd || row.local == anyEnd);
        // The remote end must be this process's own port, so that connections of other clients to
        // the same server add no owner.
        const bool acceptedPeer = row.local == serverEnd && row.remote == ownEnd && row.inode != "0";
        if (!listener && !acceptedPeer) {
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
    std::vector<SocketTableRow> rows;
    std::ifstream table(file);
    std::string line;
    // The first line holds the column headings. For a file that did not open, this read and the
    // loop's both fail and no rows result.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        SocketTableRow row;
        std::string slot, queues, timer, retransmits, timeouts;
        // The queues and the timer are pairs joined by a colon, so each is read as one word. A
        // line with fewer than ten fields leaves the stream failed and is dropped below.
        fields >> slot >> row.local >> row.remote >> row.state >> queues >> timer >> retransmits >> row.uid >>
            timeouts >> row.inode;
        if (fields) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<uid_t> loopbackServerOwners(std::uint16_t port, std::uint16_t ownPort, const std::string& tables)
{
    std::set<uid_t> owners;
    collectSocketOwners(tables + "/tcp", ownerTableIpv4(), port, ownPort, owners);
    collectSocketOwners(tables + "/tcp6", ownerTableIpv6(), port, ownPort, owners);
    // The set has removed duplicates, so a user who owns both the listener and the accepted end
    // appears once, in ascending order of ids.
    return {owners.begin(), owners.end()};
}

std::string describeUser(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    // An unknown user gives 0 with a null result, so both are checked. An entry too large for the
    // buffer gives an error and ends in the bare number. The name points into the buffer and has
    // to be copied before returning.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return fmt::format("{} ({})", found->pw_name, uid);
    }
    return std::to_string(uid);
}

}  // namespace tolvan::service_message_interchange::internals
