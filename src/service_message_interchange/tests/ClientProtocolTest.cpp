#include "service_message_interchange/ClientProtocol.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/ClientServiceMessageKey.h"

#include "file_system/Path.h"
#include "process_launching/ProcessInfo.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/HexBytes.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <qov_pb.pb.h>
#include <tolvan_client_service.pb.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tolvan::service_message_interchange {
namespace {

namespace client = protocols::client_service;
using qov::protocols::pb::Header;
using test_support::bytesFromHex;
using test_support::hexOf;
constexpr int clientProtocolTimeoutSeconds = 60;

TEST(ClientServiceMessagesTest, RequestTypesMapToTheirResponseTypes)
{
    EXPECT_EQ(clientServiceRequestTypeToResponseType(15), 16U);
    EXPECT_EQ(clientServiceRequestTypeToResponseType(1), 2U);
    EXPECT_EQ(clientServiceRequestTypeToResponseType(31), 32U);
    for (const unsigned type : {2U, 9U, 33U}) {
        const service_library::LogCapture capture;
        EXPECT_EQ(clientServiceRequestTypeToResponseType(type), 0U);
        EXPECT_TRUE(capture.contains("Unknown client_service header type: " + std::to_string(type) + "."));
    }
}

TEST(ClientServiceMessageKeyTest, AKeyIsMadeOnceStoredPrivatelyAndAGarbageFileIsReplaced)
{
    const test_support::TemporaryDirectory folder;
    const std::string file = (folder / "keys" / "client.pem").string();
    const service_library::LogCapture capture;
    const auto first = clientServiceMessageKey(file);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(clientServiceMessageKey(file).pem(), first.pem());

    test_support::writeFileContents(file, "not a key at all");
    const auto replaced = clientServiceMessageKey(file);
    EXPECT_NE(replaced.pem(), first.pem());
    EXPECT_EQ(test_support::readFileContents(file), replaced.pem());
    EXPECT_TRUE(capture.contains("is not a usable key; it is replaced."));
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << "the key text is never logged";
        EXPECT_EQ(line.find("not a key at all"), std::string::npos);
    }
}

// Two ends of one loopback connection: the writer on one, a frame reader on the other.
class ClientProtocolTest : public ::testing::Test {
protected:
    ClientProtocolTest()
        : m_server(Poco::Net::SocketAddress("127.0.0.1", 0)),
          m_sender(Poco::Net::SocketAddress("127.0.0.1", m_server.address().port())),
          m_receiver(m_server.acceptConnection()), m_writer(m_sender, keyFile()), m_reader(m_receiver)
    {
    }

    std::string keyFile() const { return (m_folder / "client-service.pem").string(); }

    // The next frame to arrive.
    std::pair<Header, std::string> next()
    {
        Header header;
        std::string content;
        EXPECT_EQ(m_reader.reader().readWholePacket(header, content, clientProtocolTimeoutSeconds),
                  internals::ReadResult::MessageRead);
        return {header, content};
    }

    const test_support::TemporaryDirectory m_folder;
    Poco::Net::ServerSocket m_server;
    Poco::Net::StreamSocket m_sender;
    Poco::Net::StreamSocket m_receiver;
    ClientProtocolWriter m_writer;
    ClientProtocolReader m_reader;
};

TEST_F(ClientProtocolTest, RequestsCarryTheirOseqAndAnswersTheirRseqWithOk)
{
    ASSERT_TRUE(m_writer.sendKillProcessRequest(77, 300));
    auto [header, content] = next();
    EXPECT_EQ(header.sort(), 4U);
    EXPECT_EQ(header.type(), 15U);
    EXPECT_EQ(header.oseq(), 77U);
    EXPECT_FALSE(header.has_rseq());
    EXPECT_FALSE(header.has_code());
    EXPECT_EQ(hexOf(content), "08 AC 02");
    const auto kill = ClientProtocolReader::ParseKillProcessRequest(content, header, keyFile());
    ASSERT_TRUE(kill.hasValue());
    EXPECT_EQ(kill->pid(), 300U);

    ASSERT_TRUE(m_writer.sendWaitForExitResponse(77, fundamentals::nullOpt));
    std::tie(header, content) = next();
    EXPECT_EQ(header.rseq(), 77U);
    EXPECT_FALSE(header.has_oseq());
    EXPECT_EQ(header.code(), Header::OK);
    const auto noCode = ClientProtocolReader::ParseWaitForExitResponse(content, header, keyFile());
    ASSERT_TRUE(noCode.hasValue());
    EXPECT_FALSE(noCode->has_exit_code());
    ASSERT_TRUE(m_writer.sendWaitForExitResponse(78, 0));
    std::tie(header, content) = next();
    const auto zero = ClientProtocolReader::ParseWaitForExitResponse(content, header, keyFile());
    ASSERT_TRUE(zero.hasValue());
    EXPECT_TRUE(zero->has_exit_code());

    ASSERT_TRUE(m_writer.sendLaunchElevatedResponse(fundamentals::nullOpt, 9));
    std::tie(header, content) = next();
    EXPECT_FALSE(header.has_oseq());
    EXPECT_FALSE(header.has_rseq());
    client::LaunchElevatedResponse launched;
    ASSERT_TRUE(ClientProtocolReader::ParseLaunchElevatedResponse(content, header, launched, keyFile()));
    EXPECT_EQ(launched.pid(), 9U);

    ASSERT_TRUE(m_writer.sendQueryProcessesInfoRequest(5, {}));
    std::tie(header, content) = next();
    EXPECT_TRUE(content.empty());
    client::QueryProcessesInfoRequest query;
    EXPECT_TRUE(ClientProtocolReader::ParseQueryProcessesInfoRequest(content, header, query, keyFile()));
}

TEST_F(ClientProtocolTest, ProcessRecordsAndPathsKeepTheirOrder)
{
    ASSERT_TRUE(m_writer.sendQueryProcessesInfoResponse(
        3, {{false, 10, "/bin/a", true, "-x"}, {true, 2147483648U, "/bin/b", false, ""}}));
    auto [header, content] = next();
    client::QueryProcessesInfoResponse processes;
    ASSERT_TRUE(ClientProtocolReader::ParseQueryProcessesInfoResponse(content, header, processes, keyFile()));
    ASSERT_EQ(processes.processes_size(), 2);
    EXPECT_EQ(processes.processes(0).command(), "/bin/a");
    EXPECT_TRUE(processes.processes(0).second_flag());
    EXPECT_EQ(processes.processes(1).pid(), 2147483648U);

    std::set<file_system::Path> paths;
    paths.insert("/games/z");
    paths.insert("/games/a");
    paths.insert("/games/m");
    ASSERT_TRUE(m_writer.sendRemoveCompatibilityFlagsResponse(3, paths));
    std::tie(header, content) = next();
    const auto removed = ClientProtocolReader::ParseRemoveCompatibilityFlagsResponse(content, header, keyFile());
    ASSERT_TRUE(removed.hasValue());
    std::vector<std::string> sent;
    for (const auto& path : paths) {
        sent.push_back(path.string());
    }
    EXPECT_EQ(std::vector<std::string>(removed->paths().begin(), removed->paths().end()), sent);
}

TEST_F(ClientProtocolTest, TheElevationStateTravelsAsTheSecondFlagBothWays)
{
    const process_launching::ProcessInfo elevated(process_launching::Pid(41), "/bin/game", "--x", true);
    const process_launching::ProcessInfo plain(process_launching::Pid(42), "/bin/tool", "", false);
    ASSERT_TRUE(m_writer.sendQueryProcessesInfoResponse(6, {processInfoProtoOf(elevated), processInfoProtoOf(plain)}));
    auto [header, content] = next();
    client::QueryProcessesInfoResponse processes;
    ASSERT_TRUE(ClientProtocolReader::ParseQueryProcessesInfoResponse(content, header, processes, keyFile()));
    ASSERT_EQ(processes.processes_size(), 2);
    EXPECT_TRUE(processes.processes(0).second_flag());
    EXPECT_FALSE(processes.processes(0).first_flag());
    const auto first = processInfoOf(processes.processes(0));
    const auto second = processInfoOf(processes.processes(1));
    EXPECT_EQ(first.pid(), process_launching::Pid(41));
    EXPECT_EQ(first.command(), "/bin/game");
    EXPECT_EQ(first.arguments(), "--x");
    EXPECT_TRUE(first.isElevated());
    EXPECT_FALSE(second.isElevated());
}

TEST_F(ClientProtocolTest, ARecordWithoutPidFailsToParse)
{
    const auto key = clientServiceMessageKey(keyFile());
    // One element holding every field but the pid.
    const std::string content = bytesFromHex("0A 0B 08 00 1A 01 61 20 01 2A 01 62");
    const std::string frame = internals::prepareMessageToSend(4, std::nullopt, 1, 8, content, Header::OK, "", &key);
    m_sender.sendBytes(frame.data(), static_cast<int>(frame.size()));
    auto [header, received] = next();
    const service_library::LogCapture capture;
    client::QueryProcessesInfoResponse processes;
    EXPECT_FALSE(ClientProtocolReader::ParseQueryProcessesInfoResponse(received, header, processes, keyFile()));
    EXPECT_TRUE(capture.contains("Failed parsing in 'QueryProcessesInfoResponse'."));
}

TEST_F(ClientProtocolTest, AResultWithoutWireNumberIsNotSent)
{
    const service_library::LogCapture capture;
    EXPECT_FALSE(m_writer.sendMoveAndVerifyGlobalDependencyResponse(8, MoveAndVerifyResult::ServiceNotInstalled));
    EXPECT_TRUE(capture.contains("Unrecognized MoveAndVerifyResult: 3"));
    ASSERT_TRUE(m_writer.sendMoveAndVerifyGlobalDependencyResponse(8, MoveAndVerifyResult::VerificationFailure));
    auto [header, content] = next();
    EXPECT_EQ(header.type(), 14U) << "the refused answer put nothing on the socket";
    const auto answer = ClientProtocolReader::ParseMoveAndVerifyGlobalDependencyResponse(content, header, keyFile());
    ASSERT_TRUE(answer.hasValue());
    EXPECT_EQ(answer->result(), client::MoveAndVerifyGlobalDependencyResponse_Result_VERIFICATION_FAILURE);
}

TEST_F(ClientProtocolTest, AlteredContentAndContentOfAnEmptyTypeAreRefused)
{
    ASSERT_TRUE(m_writer.sendKillProcessRequest(1, 300));
    auto [header, content] = next();
    content[1] = static_cast<char>(0xAD);
    {
        const service_library::LogCapture capture;
        EXPECT_FALSE(ClientProtocolReader::ParseKillProcessRequest(content, header, keyFile()).hasValue());
        EXPECT_TRUE(capture.contains("Failed verification in message 'KillProcessRequest'."));
    }
    const auto key = clientServiceMessageKey(keyFile());
    const std::string frame =
        internals::prepareMessageToSend(4, 2, std::nullopt, 23, std::string("\x08\x01", 2), std::nullopt, "", &key);
    m_sender.sendBytes(frame.data(), static_cast<int>(frame.size()));
    std::tie(header, content) = next();
    const service_library::LogCapture capture;
    EXPECT_FALSE(ClientProtocolReader::ParseSetUpTolvanFilesAndDirectoriesRequest(content, header, keyFile()));
    EXPECT_TRUE(capture.contains("Failed to parse message 'SetUpTolvanFilesAndDirectoriesRequest' because it has "
                                 "non-empty content (length=2)."));
}

struct KeyedFrameCase {
    const char* name;
    std::function<bool(ClientProtocolWriter&)> send;
    std::function<bool(const std::string&, const Header&, const std::string&)> parse;
};

Header requestHeader(std::uint32_t type)
{
    Header header;
    header.set_sort(4);
    header.set_type(type);
    header.set_oseq(12);
    return header;
}

using Reader = ClientProtocolReader;
const KeyedFrameCase keyedFrameCases[] = {
    {"LaunchElevatedRequest", [](auto& w) { return w.sendLaunchElevatedRequest(1, "/bin/a", "-x", "/", true, false); },
     [](auto& c, auto& h, auto& k) {
         client::LaunchElevatedRequest m;
         return Reader::ParseLaunchElevatedRequest(c, h, m, k);
     }},
    {"LaunchElevatedResponse", [](auto& w) { return w.sendLaunchElevatedResponse(1, 2); },
     [](auto& c, auto& h, auto& k) {
         client::LaunchElevatedResponse m;
         return Reader::ParseLaunchElevatedResponse(c, h, m, k);
     }},
    {"FixDirectoryPrivilegesRequest", [](auto& w) { return w.sendFixDirectoryPrivilegesRequest(1, "/srv"); },
     [](auto& c, auto& h, auto& k) {
         client::FixDirectoryPrivilegesRequest m;
         return Reader::ParseFixDirectoryPrivilegesRequest(c, h, m, k);
     }},
    {"CreateDirectoryRequest", [](auto& w) { return w.sendCreateDirectoryRequest(1, "/srv"); },
     [](auto& c, auto& h, auto& k) {
         client::CreateDirectoryRequest m;
         return Reader::ParseCreateDirectoryRequest(c, h, m, k);
     }},
    {"QueryProcessesInfoRequest",
     [](auto& w) {
         return w.sendQueryProcessesInfoRequest(1, {5, 7});
     },
     [](auto& c, auto& h, auto& k) {
         client::QueryProcessesInfoRequest m;
         return Reader::ParseQueryProcessesInfoRequest(c, h, m, k);
     }},
    {"QueryProcessesInfoResponse", [](auto& w) { return w.sendQueryProcessesInfoResponse(1, {{}}); },
     [](auto& c, auto& h, auto& k) {
         client::QueryProcessesInfoResponse m;
         return Reader::ParseQueryProcessesInfoResponse(c, h, m, k);
     }},
    {"DeleteServiceRequest", [](auto& w) { return w.sendDeleteServiceRequest(1, "svc"); },
     [](auto& c, auto& h, auto& k) {
         client::DeleteServiceRequest m;
         return Reader::ParseDeleteServiceRequest(c, h, m, k);
     }},
    {"DeleteServiceResponse", [](auto& w) { return w.sendDeleteServiceResponse(1, true); },
     [](auto& c, auto& h, auto& k) {
         client::DeleteServiceResponse m;
         return Reader::ParseDeleteServiceResponse(c, h, m, k);
     }},
    {"MoveAndVerifyGlobalDependencyRequest",
     [](auto& w) { return w.sendMoveAndVerifyGlobalDependencyRequest(1, "d", "/p", security::Signature("c2ln")); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseMoveAndVerifyGlobalDependencyRequest(c, h, k).hasValue(); }},
    {"MoveAndVerifyGlobalDependencyResponse",
     [](auto& w) { return w.sendMoveAndVerifyGlobalDependencyResponse(1, MoveAndVerifyResult::Success); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseMoveAndVerifyGlobalDependencyResponse(c, h, k).hasValue(); }},
    {"KillProcessRequest", [](auto& w) { return w.sendKillProcessRequest(1, 3); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseKillProcessRequest(c, h, k).hasValue(); }},
    {"KillProcessResponse", [](auto& w) { return w.sendKillProcessResponse(1, false); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseKillProcessResponse(c, h, k).hasValue(); }},
    {"WaitForExitRequest", [](auto& w) { return w.sendWaitForExitRequest(1, 3); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseWaitForExitRequest(c, h, k).hasValue(); }},
    {"WaitForExitResponse", [](auto& w) { return w.sendWaitForExitResponse(1, -1); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseWaitForExitResponse(c, h, k).hasValue(); }},
    {"SetUpTolvanFilesAndDirectoriesRequest", [](auto& w) { return w.sendSetUpTolvanFilesAndDirectoriesRequest(1); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseSetUpTolvanFilesAndDirectoriesRequest(c, h, k); }},
    {"SetUpTolvanFilesAndDirectoriesResponse",
     [](auto& w) { return w.sendGenericResponse(requestHeader(23), Header::OK, ""); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseSetUpTolvanFilesAndDirectoriesResponse(c, h, k); }},
    {"DeleteLockFilesRequest",
     [](auto& w) {
         return w.sendDeleteLockFilesRequest(1, {"a", "b"});
     },
     [](auto& c, auto& h, auto& k) { return Reader::ParseDeleteLockFilesRequest(c, h, k).hasValue(); }},
    {"DeleteStaleLockFilesRequest", [](auto& w) { return w.sendDeleteStaleLockFilesRequest(1); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseDeleteStaleLockFilesRequest(c, h, k); }},
    {"DeleteStaleLockFilesResponse", [](auto& w) { return w.sendGenericResponse(requestHeader(29), Header::OK, ""); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseDeleteStaleLockFilesResponse(c, h, k); }},
    {"RemoveCompatibilityFlagsRequest", [](auto& w) { return w.sendRemoveCompatibilityFlagsRequest(1); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseRemoveCompatibilityFlagsRequest(c, h, k); }},
    {"RemoveCompatibilityFlagsResponse",
     [](auto& w) { return w.sendRemoveCompatibilityFlagsResponse(1, {file_system::Path("/g")}); },
     [](auto& c, auto& h, auto& k) { return Reader::ParseRemoveCompatibilityFlagsResponse(c, h, k).hasValue(); }},
};

TEST_F(ClientProtocolTest, EveryParseAcceptsItsFrameAndRefusesOneSignedWithAnotherKey)
{
    const std::string otherKey = (m_folder / "other.pem").string();
    for (const auto& row : keyedFrameCases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.send(m_writer));
        const auto [header, content] = next();
        EXPECT_TRUE(header.has_authentication_code());
        EXPECT_TRUE(row.parse(content, header, keyFile()));
        EXPECT_FALSE(row.parse(content, header, otherKey));
    }
}

TEST_F(ClientProtocolTest, AGarbageKeyFileIsReplacedAndFramesStillVerifyEndToEnd)
{
    test_support::writeFileContents(keyFile(), "-----BEGIN RSA PRIVATE KEY-----\ngarbage\n");
    ASSERT_TRUE(m_writer.sendDeleteLockFilesRequest(4, {"game", "client"}));
    const auto [header, content] = next();
    const auto targets = ClientProtocolReader::ParseDeleteLockFilesRequest(content, header, keyFile());
    ASSERT_TRUE(targets.hasValue());
    ASSERT_EQ(targets->targets_size(), 2);
    EXPECT_EQ(targets->targets(1), "client");
}

TEST(ClientProtocolStandInTest, TheKeyedStandInAcceptsTheWritersFramesAndItsAnswersVerify)
{
    const test_support::TemporaryDirectory folder;
    const std::string keyFile = (folder / "key.pem").string();
    const auto key = clientServiceMessageKey(keyFile);
    test_support::LocalServiceStandInOptions options;
    options.clientServiceKey = key.pem();
    test_support::LocalServiceStandIn standIn(options);
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress(standIn.address(), standIn.port()));
    ASSERT_TRUE(standIn.waitForConnection(std::chrono::minutes(1)));
    ClientProtocolWriter writer(socket, keyFile);
    ASSERT_TRUE(writer.sendKillProcessRequest(31, 300));
    const auto frame = standIn.waitForFrame(4, 15, std::chrono::minutes(1));
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(frame->hmacValid);
    EXPECT_TRUE(frame->contentParsed);

    // Its generic answer is of the response type and is checked with the same key.
    ClientProtocolReader reader(socket);
    Header header;
    std::string content;
    ASSERT_EQ(reader.reader().readWholePacket(header, content, clientProtocolTimeoutSeconds),
              internals::ReadResult::MessageRead);
    EXPECT_EQ(header.type(), 16U);
    EXPECT_EQ(header.rseq(), 31U);
    EXPECT_TRUE(internals::GenericQovPbReader::validateHmac(header, content, &key, "KillProcessResponse"));
}

}  // namespace
}  // namespace tolvan::service_message_interchange
