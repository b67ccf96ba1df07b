#include "service_message_interchange/internals/ServiceSocketOwner.h"

#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::service_message_interchange::internals {
namespace {

// Rows of the kernel's TCP tables as a little-endian kernel writes them, for port 9977 (26F9) and
// the link's own end at port 40000 (9C40).
const std::string socketTableHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

std::string socketTableRow(const std::string& local, const std::string& remote, const std::string& state,
                           const std::string& uid, const std::string& inode)
{
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " + uid + " 0 " +
           inode + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ServiceSocketOwnerTest, ListenersOnThePortAndTheAcceptedPeerEndCountAndNothingElse)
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
    EXPECT_EQ(loopbackServerOwners(9977, 40000, tables.path().string()),
              (std::vector<uid_t>{1000, 1001, 1005, 1006, 1007}));
    EXPECT_TRUE(loopbackServerOwners(9977, 40000, (tables / "missing").string()).empty());
}

}  // namespace
}  // namespace tolvan::service_message_interchange::internals
