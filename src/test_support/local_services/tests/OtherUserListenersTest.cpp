// Another local user against the listeners of the local services: each answers it with nothing.

#include "test_support/local_services/tests/LocalServicesFixture.h"

#include "operating_system/SocketOwners.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/OtherUserProbe.h"

#include <tolvan_communication_service.pb.h>

#include <gmock/gmock.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace local_services_testing {
namespace {

namespace cs = tolvan::protocols::communication_service;
using tolvan::test_support::LocalServiceHeader;
using tolvan::test_support::OtherUserProbeKind;

// The loopback TCP sockets the process listens on, as "127.0.0.x:port": its sockets' inodes among the
// kernel's listening rows.
std::set<std::string> listenersOf(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    for (fs::directory_iterator entry(fs::path("/proc") / std::to_string(pid) / "fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry->path(), linkError).string();
        if (!linkError && target.starts_with("socket:[")) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    std::set<std::string> listeners;
    for (const auto& row : tolvan::operating_system::readSocketTable("/proc/net/tcp")) {
        if (row.state != "0A" || inodes.count(row.inode) == 0 || row.local.size() != 13) {
            continue;
        }
        in_addr address{};
        address.s_addr = static_cast<std::uint32_t>(std::stoul(row.local.substr(0, 8), nullptr, 16));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        listeners.insert(std::string(text) + ":" + std::to_string(std::stoul(row.local.substr(9), nullptr, 16)));
    }
    return listeners;
}

// Every listener of the program that scripts/run starts (the sign-in service, the backend, the
// content service, the CDNs, the communication service and its cloud storage), tried by a program
// of the second user: each closes the connection without a byte, and the folder that user asked
// the communication service to synchronise stays unread.
TEST_F(LocalServicesTest, EveryListenerAnswersAnotherUserWithNothing)
{
    if (!tolvan::test_support::otherLocalUserAvailable()) {
        return;
    }
    LocalServicesProcess services(options(m_folder / "data"), errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    const std::string comm = services.valueAfter("comm-service ");
    ASSERT_FALSE(comm.empty());
    const std::set<std::string> listeners = listenersOf(services.pid());
    // Sign-in, backend, content service, two CDN endpoints, communication service, cloud storage.
    EXPECT_GE(listeners.size(), 7U) << testing::PrintToString(listeners);
    EXPECT_THAT(listeners, testing::Contains(comm));

    const fs::path secret = m_folder / "secret";
    fs::create_directories(secret);
    tolvan::test_support::writeFileContents(secret / "secret.txt", "the user's own");
    const std::string request = "GET /storage/c/saves/secret.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const std::string& listener : listeners) {
        const bool isComm = listener == comm;
        EXPECT_EQ(tolvan::test_support::probeAsOtherUser(
                      isComm ? OtherUserProbeKind::Tcp : OtherUserProbeKind::Tls, listener,
                      isComm ? storageSyncFrame(secret, cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL) : request),
                  "closed")
            << listener;
    }
    // The services saw nothing to log: no synchronisation started.
    const int status = services.end(SIGTERM);
    EXPECT_EQ(status, 0);
    for (const std::string& line : services.lines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("cloud-storage synced"))) << line;
    }
}

// One connection that says nothing (or stops midway through a frame) holds nobody: the next
// client's request is answered at once, and the service's own messages go to the client that
// spoke.
TEST(LocalServiceStandInServingTest, ASilentConnectionHoldsNoOtherClient)
{
    using tolvan::test_support::RawFrameClient;
    tolvan::test_support::LocalServiceStandIn service;
    RawFrameClient silent{"127.0.0.1", service.port()};
    RawFrameClient midway{"127.0.0.1", service.port()};
    midway.write(std::string("\x00\x10", 2));
    ASSERT_TRUE(service.waitForConnection(std::chrono::seconds(20), 2));
    RawFrameClient client{"127.0.0.1", service.port()};
    LocalServiceHeader header;
    header.sort = 1;
    header.type = 101;
    header.oseq = 5;
    client.write(tolvan::test_support::encodeLocalServiceFrame(header, ""));
    const auto answer = client.readFrame(std::chrono::seconds(20));
    ASSERT_TRUE(answer) << "the client waited behind a silent connection";
    EXPECT_EQ(answer->first.rseq, 5U);
    ASSERT_TRUE(service.sendNotification(1, 54, ""));
    const auto notification = client.readFrame(std::chrono::seconds(20));
    ASSERT_TRUE(notification);
    EXPECT_EQ(notification->first.type, 54U);
    EXPECT_TRUE(service.isConnected());
    service.closeConnection();
    EXPECT_TRUE(silent.waitForClose(std::chrono::seconds(20)));
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(20)));
    EXPECT_TRUE(service.waitForDisconnection(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace local_services_testing
