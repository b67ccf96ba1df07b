#include "operating_system/SocketOwners.h"

#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::operating_system {
namespace {

// Rows of the kernel's TCP tables as a little-endian kernel writes them, for port 9977 (26F9) and
// this process's own end at port 40000 (9C40).
const std::string socketTableHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

std::string socketTableRow(const std::string& local, const std::string& remote, const std::string& state,
                           const std::string& uid, const std::string& inode)
{
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " + uid + " 0 " +
           inode + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(SocketOwnersTest, ForAListeningPeerItsListenersAndItsAcceptedEndCountAndNothingElse)
{
    const test_support::TemporaryDirectory tables;
    const std::string mapped = "0000000000000000FFFF00000100007F";
    test_support::writeFileContents((tables / "tcp").string(),
                                    socketTableHeader +
                                        socketTableRow("0100007F:26F9", "00000000:0000", "0A", "1000", "11") +
                                        socketTableRow("00000000:26F9", "00000000:0000", "0A", "1001", "12") +
                                        // Another port, and another connection to the port.
                                        socketTableRow("0100007F:26FA", "00000000:0000", "0A", "1002", "13") +
                                        socketTableRow("0100007F:26F9", "0100007F:9C41", "01", "1003", "14") +
                                        // The peer's end before a process accepted it names root for want of an owner.
                                        socketTableRow("0100007F:26F9", "0100007F:9C40", "01", "0", "0") +
                                        // The link's own end.
                                        socketTableRow("0100007F:9C40", "0100007F:26F9", "01", "1009", "15"));
    test_support::writeFileContents(
        (tables / "tcp6").string(),
        socketTableHeader + socketTableRow(mapped + ":26F9", std::string(32, '0') + ":0000", "0A", "1005", "21") +
            socketTableRow(std::string(32, '0') + ":26F9", std::string(32, '0') + ":0000", "0A", "1006", "22") +
            socketTableRow(mapped + ":26F9", mapped + ":9C40", "01", "1007", "23") + "   1: a line cut short\n");
    const TcpEnd service{ipv4Loopback, 9977};
    const TcpEnd own{ipv4Loopback, 40000};
    EXPECT_EQ(peerSocketOwners(service, own, true, tables.path().string()),
              (std::vector<uid_t>{1000, 1001, 1005, 1006, 1007}));
    EXPECT_TRUE(peerSocketOwners(service, own, true, (tables / "missing").string()).empty());
}

// A peer that connected to this process's listener (port 40000) from 127.0.0.2, port 9977: only the
// peer's own end counts, in either table; the listeners on its port and this process's ends do not.
TEST(SocketOwnersTest, ForAConnectingPeerOnlyItsOwnEndCounts)
{
    const test_support::TemporaryDirectory tables;
    const std::string mapped = "0000000000000000FFFF00000200007F";
    test_support::writeFileContents((tables / "tcp").string(),
                                    socketTableHeader +
                                        socketTableRow("0200007F:26F9", "00000000:0000", "0A", "1000", "11") +
                                        socketTableRow("0200007F:26F9", "0100007F:9C40", "01", "1001", "12") +
                                        // The same port of another address, and another peer of this process.
                                        socketTableRow("0100007F:26F9", "0100007F:9C40", "01", "1002", "13") +
                                        socketTableRow("0200007F:26FA", "0100007F:9C40", "01", "1003", "14") +
                                        // This process's accepted end and its listener.
                                        socketTableRow("0100007F:9C40", "0200007F:26F9", "01", "1009", "15") +
                                        socketTableRow("0100007F:9C40", "00000000:0000", "0A", "1009", "16"));
    test_support::writeFileContents((tables / "tcp6").string(),
                                    socketTableHeader + socketTableRow(mapped + ":26F9",
                                                                       "0000000000000000FFFF00000100007F:9C40", "01",
                                                                       "1005", "21"));
    const TcpEnd peer{{127, 0, 0, 2}, 9977};
    const TcpEnd own{ipv4Loopback, 40000};
    EXPECT_EQ(peerSocketOwners(peer, own, false, tables.path().string()), (std::vector<uid_t>{1001, 1005}));
}

}  // namespace
}  // namespace tolvan::operating_system
