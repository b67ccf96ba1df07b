/*
 * Checks how the user behind the other end of a local socket is determined, and how connections
 * are kept or refused on that ground. The peers are a Unix socket pair and a loopback connection
 * held by this process, and then a program run as a second user. For loopback TCP the owner is
 * looked up in kernel tables; writeTable puts tables with a chosen owner in a directory that
 * localPeerOf accepts in place of the real one. The last test feeds PeerRefusalLog directly,
 * without sockets.
 */
#include "operating_system/LocalPeers.h"

#include "operating_system/SocketOwners.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/OtherUserProbe.h"
#include "test_support/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <tuple>

namespace tolvan::operating_system {
namespace {

// A listener on 127.0.0.1 and one connection to it from this process: both ends.
struct LoopbackConnection {
    LoopbackConnection()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which makes the kernel pick a free one, so tests do not compete for
        // a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        // Overwrites the address with the one actually bound, and the connect below reuses it with
        // its real port.
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port = ntohs(address.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes the connection from the listen backlog, so one thread can connect
        // first and accept afterwards.
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // The client's own port was also chosen by the kernel. It is read back because it
        // identifies the client's row in the table.
        sockaddr_in clientAddress{};
        size = sizeof(clientAddress);
        ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &size);
        clientPort = ntohs(clientAddress.sin_port);
    }
    ~LoopbackConnection()
    {
        for (const int descriptor : {listener, client, accepted}) {
            ::close(descriptor);
        }
    }
    // The descriptors belong to this object and are closed by its destructor.
    int listener = -1;
    int client = -1;
    int accepted = -1;
    // Both ports are kept in host byte order, so code that fills a socket address must convert
    // them again with htons.
    std::uint16_t port = 0;
    std::uint16_t clientPort = 0;
};

// A kernel table with one row: the client's end of the connection, owned by `uid`.
void writeTable(const test_support::TemporaryDirectory& tables, const LoopbackConnection& connection,
                const std::string& uid)
{
    const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                               "timeout inode\n";
    const std::string row = fmt::format("   0: 0100007F:{:04X} 0100007F:{:04X} 01 00000000:00000000 00:00000000 "
                                        "00000000 {} 0 77 1 0000000000000000 100 0 0 10 0\n",
                                        connection.clientPort, connection.port, uid);
    // An empty uid writes the header alone: the table is readable but has no row for the
    // connection.
    test_support::writeFileContents((tables / "tcp").string(), header + (uid.empty() ? "" : row));
    test_support::writeFileContents((tables / "tcp6").string(), header);
}

TEST(LocalPeersTest, TheVerdictFollowsTheKernelsWordOnThePeerAndIsUnknownForAnythingElse)
{
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Both ends of the pair were made by this process, so the peer's user and process are its own.
    const LocalPeer unixPeer = localPeerOf(pair[0]);
    EXPECT_EQ(unixPeer.verdict, LocalPeerVerdict::ThisUser);
    EXPECT_EQ(unixPeer.uid, ::geteuid());
    EXPECT_EQ(unixPeer.pid, ::getpid());
    ::close(pair[0]);
    ::close(pair[1]);

    const LoopbackConnection connection;
    EXPECT_EQ(localPeerOf(connection.accepted).verdict, LocalPeerVerdict::ThisUser) << "as the real tables say";
    EXPECT_TRUE(isThisUsersPeer(connection.accepted));
    {
        // This user's connection is kept; with none waiting, nothing is taken.
        const int again = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(connection.port);
        // This second connection waits in the listener's backlog for acceptLocalConnection to take
        // it.
        ASSERT_EQ(::connect(again, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        PeerRefusalLog refusals("the test's listener");
        const AcceptedConnection kept = acceptLocalConnection(connection.listener, SOCK_CLOEXEC, refusals);
        EXPECT_GE(kept.descriptor, 0);
        EXPECT_FALSE(kept.refused);
        EXPECT_EQ(kept.peer.verdict, LocalPeerVerdict::ThisUser);
        // Without this the next accept would block forever, as no further connection is waiting.
        ASSERT_EQ(::fcntl(connection.listener, F_SETFL, O_NONBLOCK), 0);
        const AcceptedConnection none = acceptLocalConnection(connection.listener, SOCK_CLOEXEC, refusals);
        // No waiting connection and a refused one both give descriptor -1; the refused flag tells
        // them apart.
        EXPECT_EQ(none.descriptor, -1);
        EXPECT_FALSE(none.refused);
        EXPECT_EQ(refusals.count(), 0U);
        ::close(kept.descriptor);
        ::close(again);
    }

    const test_support::TemporaryDirectory tables;
    const struct {
        std::string owner;
        LocalPeerVerdict verdict;
    } rows[] = {
        {std::to_string(::geteuid()), LocalPeerVerdict::ThisUser},
        {"1001", LocalPeerVerdict::AnotherUser},
        // Root is another user as well.
        {::geteuid() == 0 ? "1002" : "0", LocalPeerVerdict::AnotherUser},
        // The tables name no owner of the peer's end.
        {"", LocalPeerVerdict::Unknown},
    };
    for (const auto& row : rows) {
        // Each pass rewrites the tables for the same connection, so the owner is the only thing
        // that changes between verdicts.
        writeTable(tables, connection, row.owner);
        EXPECT_EQ(localPeerOf(connection.accepted, tables.path().string()).verdict, row.verdict) << row.owner;
    }
    // Tables that cannot be found give Unknown and not an exception.
    EXPECT_EQ(localPeerOf(connection.accepted, (tables / "missing").string()).verdict, LocalPeerVerdict::Unknown);

    // No connected stream socket at all.
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe), 0);
    const int datagram = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // In turn: an invalid descriptor, one that is no socket, a socket of the wrong type, and a
    // stream socket that listens but has no peer.
    for (const int descriptor : {-1, pipe[0], datagram, connection.listener}) {
        EXPECT_EQ(localPeerOf(descriptor).verdict, LocalPeerVerdict::Unknown) << descriptor;
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    ::close(datagram);
}

// A real program of the second user, over a Unix socket and over loopback TCP: the one piece names
// it for what it is.
TEST(LocalPeersTest, AProgramOfAnotherLocalUserIsAnotherUser)
{
    // Where no second user can be used, the test returns early and counts as passed.
    if (!test_support::otherLocalUserAvailable()) {
        return;
    }
    // Mode 0711 lets the other user pass through the folder without listing it. The socket file is
    // opened up as well, since connecting to a Unix socket needs write permission on it.
    const test_support::TemporaryDirectory folder;
    ::chmod(folder.path().c_str(), 0711);
    const std::string path = (folder / "probe.sock").string();
    const int unixListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(unixListener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::chmod(path.c_str(), 0777);
    ASSERT_EQ(::listen(unixListener, 4), 0);
    const LoopbackConnection tcp;

    for (const auto& [kind, listener, where] :
         {std::tuple{test_support::OtherUserProbeKind::UnixSocket, unixListener, path},
          std::tuple{test_support::OtherUserProbeKind::Tcp, tcp.listener, "127.0.0.1:" + std::to_string(tcp.port)}}) {
        // The probe runs on its own thread because the accept below blocks until it connects. The
        // thread gets its own copies of kind and where.
        auto probe = std::async(std::launch::async,
                                [kind = kind, where = where] { return test_support::probeAsOtherUser(kind, where); });
        PeerRefusalLog refusals("the test's listener");
        // A refused connection is not handed over: the caller gets -1 and has nothing to close,
        // while the probe sees its connection closed.
        const AcceptedConnection accepted = acceptLocalConnection(listener, SOCK_CLOEXEC, refusals);
        EXPECT_TRUE(accepted.refused) << where;
        EXPECT_EQ(accepted.descriptor, -1) << where;
        EXPECT_EQ(accepted.peer.verdict, LocalPeerVerdict::AnotherUser) << where;
        EXPECT_EQ(accepted.peer.uid, test_support::otherLocalUser) << where;
        EXPECT_EQ(refusals.count(), 1U) << where;
        EXPECT_EQ(probe.get(), "closed") << where;
    }
    ::close(unixListener);
}

TEST(LocalPeersTest, RefusalsOfOnePeerAreCountedNotEachLogged)
{
    // Declared outside the inner scope because the refusal log writes its closing count when it is
    // destroyed.
    const service_library::LogCapture log;
    {
        PeerRefusalLog refusals("the test's channel");
        for (int attempt = 0; attempt < 500; ++attempt) {
            // The process id differs on each attempt, from 4000 to 4499, yet all count as one
            // peer: refusals are grouped without regard to the process.
            refusals.refused(LocalPeer{LocalPeerVerdict::AnotherUser, 1001, 4000 + attempt});
        }
        // A peer with no known details forms a group of its own, so two lines are logged so far
        // for 501 refusals.
        refusals.refused(LocalPeer{});
        EXPECT_EQ(refusals.count(), 501U);
        EXPECT_EQ(log.count("on the test's channel"), 2U) << "the first refusal of each peer";
    }
    EXPECT_EQ(log.count("on the test's channel"), 3U) << "and one count of the rest at the end";
    // Of the 500 refusals of user 1001 one was logged at once, which leaves 499. The other peer
    // was refused just once and gets no closing line.
    EXPECT_EQ(log.count("Refused 499 more connections of user " + describeUser(1001) + " on the test's channel."), 1U);
}

}  // namespace
}  // namespace tolvan::operating_system
