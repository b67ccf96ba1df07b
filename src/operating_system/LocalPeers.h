#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tolvan::operating_system {

// Who is at the far end of a connection that a listener of this process accepted, as the kernel
// names it. Every listener the project starts asks this at accept, before a byte of the peer is
// read, and serves only ThisUser; the others are closed unanswered.
//
// | accepted socket                           | what the kernel says                   | verdict     |
// |-------------------------------------------|----------------------------------------|-------------|
// | Unix stream socket                        | SO_PEERCRED uid == this process's euid | ThisUser    |
// | Unix stream socket                        | SO_PEERCRED names another uid          | AnotherUser |
// | IPv4 (or IPv4 mapped in IPv6), both ends  | the TCP tables name the peer's end,    | ThisUser    |
// |   on 127.0.0.0/8                          |   every owner this process's euid      |             |
// | IPv4 loopback, as above                   | some owner is another uid              | AnotherUser |
// | IPv4 loopback, as above                   | no owner named (the peer's end is gone,| Unknown     |
// |                                           |   tables unreadable)                   |             |
// | anything else: another address, IPv6, no  | —                                      | Unknown     |
// |   socket, a failed query                  |                                        |             |
//
// Root is another user here: a listener of this user serves this user's programs alone.
enum class LocalPeerVerdict { ThisUser, AnotherUser, Unknown };

struct LocalPeer {
    LocalPeerVerdict verdict = LocalPeerVerdict::Unknown;
    // The peer's user where the kernel named one (of another user: the first such owner).
    std::optional<uid_t> uid;
    // The peer's process, for Unix sockets; 0 where the kernel does not say.
    pid_t pid = 0;
};

// The verdict on the peer of a connected socket; `tables` is the folder of the kernel's TCP tables.
LocalPeer localPeerOf(int descriptor, const std::string& tables = "/proc/net");

inline bool isThisUsersPeer(int descriptor)
{
    return localPeerOf(descriptor).verdict == LocalPeerVerdict::ThisUser;
}

// "user 1001 (name)", "process 42 of user 1001 (name)" or "an unknown peer", for a log line.
std::string describeLocalPeer(const LocalPeer& peer);

// The refusals of one listener, counted per user rather than logged each: a program of another
// user that connects in a loop would otherwise fill the log. The first refusal of each user is
// logged as a warning at once; later ones are summed, and a line with the count goes out at most
// once a minute while they go on, and at the end for what is left.
class PeerRefusalLog {
public:
    // `listener` names the channel in the log lines ("the page-driving channel").
    explicit PeerRefusalLog(std::string listener);
    ~PeerRefusalLog();
    PeerRefusalLog(const PeerRefusalLog&) = delete;
    PeerRefusalLog& operator=(const PeerRefusalLog&) = delete;

    void refused(const LocalPeer& peer);
    // Refusals so far, of every peer.
    std::size_t count() const;

private:
    void summariseLocked();

    const std::string m_listener;
    mutable std::mutex m_mutex;
    // Refusals not logged yet, by the peer's user (none for an unknown peer).
    std::map<std::optional<uid_t>, std::size_t> m_unlogged;
    std::set<std::optional<uid_t>> m_seen;
    std::size_t m_count = 0;
    std::chrono::steady_clock::time_point m_lastSummary;
};

// A connection taken off a listener: its descriptor (-1 when none was kept) and its peer.
struct AcceptedConnection {
    int descriptor = -1;
    LocalPeer peer;
    // A peer came and was closed as not this user's: the caller may look for the next at once.
    bool refused = false;
};

// Accepts the next connection waiting at the listener (accept4 with the flags) and keeps it only
// when its peer is this user's; any other is closed at once, unread, and counted in `refusals`.
// Nothing waiting, or a failed accept: descriptor -1 and not refused.
AcceptedConnection acceptLocalConnection(int listener, int flags, PeerRefusalLog& refusals);

}  // namespace tolvan::operating_system
