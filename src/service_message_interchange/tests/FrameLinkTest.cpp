#include "service_message_interchange/internals/FrameHmac.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include "security/RsaKeys.h"
#include "service_library/LogCapture.h"
#include "test_support/HexBytes.h"
#include "test_support/LocalServiceStandIn.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <qov_pb.pb.h>
#include <tolvan_communication_service.pb.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace tolvan::service_message_interchange::internals {
namespace {

using qov::protocols::pb::Header;
using test_support::bytesFromHex;
using test_support::hexOf;
constexpr std::chrono::minutes frameLinkTimeout(1);

// A socket of the link connected to a stand-in, which is the peer: its codec is its own.
class FrameLinkTest : public ::testing::Test {
protected:
    FrameLinkTest() : m_socket(Poco::Net::SocketAddress(m_standIn.address(), m_standIn.port()))
    {
        EXPECT_TRUE(m_standIn.waitForConnection(frameLinkTimeout));
    }

    // Waits until the socket holds exactly the bytes the stand-in sent, so one receive takes them.
    void sendAndAwait(const std::string& bytes)
    {
        const int before = m_socket.available();
        ASSERT_TRUE(m_standIn.sendRaw(bytes));
        const auto deadline = std::chrono::steady_clock::now() + frameLinkTimeout;
        while (m_socket.available() < before + static_cast<int>(bytes.size()) &&
               std::chrono::steady_clock::now() < deadline) {
            m_socket.poll(Poco::Timespan(0, 10'000), Poco::Net::Socket::SELECT_READ);
            std::this_thread::yield();
        }
        ASSERT_EQ(m_socket.available(), before + static_cast<int>(bytes.size()));
    }

    test_support::LocalServiceStandIn m_standIn;
    Poco::Net::StreamSocket m_socket;
};

std::string notificationFrame(std::uint32_t type, const std::string& content)
{
    return prepareMessageToSend(1, std::nullopt, std::nullopt, type, content, std::nullopt, "", nullptr);
}

TEST(FrameWriterTest, AFrameIsTheHeadersLengthTheHeaderAndTheContent)
{
    EXPECT_EQ(
        hexOf(prepareMessageToSend(1, 7, std::nullopt, 49, bytesFromHex("08 92 21 10 02"), std::nullopt, "", nullptr)),
        "00 08 08 01 10 31 18 05 20 07 08 92 21 10 02");
    EXPECT_EQ(hexOf(prepareMessageToSend(2, std::nullopt, 5, 4, "", Header::OK, "e", nullptr)),
              "00 11 08 02 10 04 18 00 A0 06 05 A8 06 C8 01 B2 06 01 65");

    // A description too long for the header's two-byte length is cut until the header fits.
    const std::string frame =
        prepareMessageToSend(1, std::nullopt, 5, 0, "", Header::BAD_REQUEST, std::string(70'000, 'x'), nullptr);
    const std::size_t length = (static_cast<unsigned char>(frame[0]) << 8) | static_cast<unsigned char>(frame[1]);
    EXPECT_EQ(frame.size(), 2 + length);
    Header header;
    ASSERT_TRUE(header.ParseFromArray(frame.data() + 2, static_cast<int>(length)));
    EXPECT_LE(length, largestFrameHeader);
    EXPECT_GT(header.error_description().size(), 65'000U);
}

TEST_F(FrameLinkTest, AFrameInPiecesIsReadOnceWholeAndTwoFramesInOneReceiveOneByOne)
{
    GenericQovPbReader reader(m_socket);
    Header header;
    std::string content;
    const std::string frame = notificationFrame(53, bytesFromHex("08 03 10 04 1A 01 63"));
    sendAndAwait(frame.substr(0, 3));
    EXPECT_EQ(reader.readWholePacket(header, content, 60), ReadResult::NeedMoreData);
    sendAndAwait(frame.substr(3, 5));
    EXPECT_EQ(reader.readWholePacket(header, content, 60), ReadResult::NeedMoreData);
    sendAndAwait(frame.substr(8));
    ASSERT_EQ(reader.readWholePacket(header, content, 60), ReadResult::MessageRead);
    EXPECT_EQ(header.type(), 53U);
    EXPECT_EQ(hexOf(content), "08 03 10 04 1A 01 63");
    EXPECT_FALSE(reader.hasData());

    const std::string second = notificationFrame(54, bytesFromHex("12 01 63"));
    sendAndAwait(frame + second);
    ASSERT_EQ(reader.readWholePacket(header, content, 60), ReadResult::MessageRead);
    EXPECT_EQ(header.type(), 53U);
    EXPECT_TRUE(reader.hasData());
    ASSERT_EQ(reader.readWholePacket(header, content, 60), ReadResult::MessageRead) << "without touching the socket";
    EXPECT_EQ(header.type(), 54U);
    EXPECT_EQ(hexOf(content), "12 01 63");
    EXPECT_FALSE(reader.hasData());

    sendAndAwait(notificationFrame(54, ""));
    ASSERT_EQ(reader.readWholePacket(header, content, 60), ReadResult::MessageRead);
    EXPECT_TRUE(content.empty());
}

TEST_F(FrameLinkTest, BadHeadersCostEveryPendingByte)
{
    GenericQovPbReader reader(m_socket);
    Header header;
    std::string content;
    struct Row {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    for (const Row& row : std::vector<Row>{
             {"no type", bytesFromHex("00 02 08 01") + notificationFrame(54, bytesFromHex("12 01 63")),
              "Parse error while reading message of size 2"},
             {"4294967295 bytes announced", bytesFromHex("00 0A 08 01 10 33 18 FF FF FF FF 0F 0A"),
              "announces 4294967295 bytes of content"},
         }) {
        const service_library::LogCapture capture;
        sendAndAwait(row.bytes);
        EXPECT_EQ(reader.readWholePacket(header, content, 60), ReadResult::HeaderParseFailed) << row.what;
        EXPECT_TRUE(capture.contains(row.logged)) << row.what;
        EXPECT_FALSE(reader.hasData()) << row.what;
    }
    const service_library::LogCapture capture;
    m_standIn.closeConnection();
    EXPECT_EQ(reader.readWholePacket(header, content, 60), ReadResult::ConnectionClosed);
    EXPECT_TRUE(capture.contains("Connection closed by remote host"));
}

TEST_F(FrameLinkTest, GenericResponsesCarryTheRequestsNumberAndNoSize)
{
    GenericQovPbWriter writer(m_socket, 7);
    Header request;
    request.set_sort(7);
    request.set_type(2);
    request.set_oseq(9);
    EXPECT_TRUE(writer.sendGenericResponse(request, Header::UNAVAILABLE, "x"));
    Header notification;
    notification.set_sort(7);
    notification.set_type(2);
    EXPECT_TRUE(writer.sendGenericResponse(notification, Header::NOT_IMPLEMENTED, ""));

    const auto first = m_standIn.waitForFrame(7, 0, frameLinkTimeout);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header.rseq, 9U);
    EXPECT_EQ(first->header.code, 503);
    EXPECT_EQ(first->header.statusDetail, 1U);
    EXPECT_EQ(first->header.errorDescription, "x");
    EXPECT_FALSE(first->header.size);
    EXPECT_FALSE(first->header.oseq);
    const auto second = m_standIn.waitForFrame(7, 0, frameLinkTimeout);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->header.rseq);
    EXPECT_EQ(second->header.code, 501);
    EXPECT_FALSE(second->header.statusDetail);
    EXPECT_FALSE(second->header.errorDescription);
}

// A service that stops reading: what waits in the outlet stays within its bound, and the write that
// would pass it ends the link both ways, so the link's own reader sees the end as well.
TEST(FrameOutletTest, AServiceThatReadsNothingEndsTheLinkAtTheOutletsBound)
{
    service_library::LogCapture log;
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket link(Poco::Net::SocketAddress("127.0.0.1", server.address().port()));
    Poco::Net::StreamSocket service = server.acceptConnection();
    FrameOutlet outlet(link);
    const std::string frame = notificationFrame(7, std::string(1048576, 'c'));
    std::size_t mostWaiting = 0;
    int written = 0;
    bool ended = false;
    for (; written < 64 && !ended; ++written) {
        try {
            outlet.write(frame);
        } catch (const Poco::Net::NetException&) {
            ended = true;
        }
        mostWaiting = std::max(mostWaiting, outlet.waitingBytes());
    }
    ASSERT_TRUE(ended) << "64 frames of 1 MiB waited for a service that reads nothing";
    EXPECT_LE(mostWaiting, FrameOutlet::maxWaitingBytes);
    EXPECT_FALSE(outlet.isWaiting());
    EXPECT_TRUE(log.contains("The peer of the link reads nothing:"));
    ASSERT_TRUE(link.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ));
    char byte = 0;
    EXPECT_EQ(link.receiveBytes(&byte, 1), 0) << "the link's reader sees the end";
    // The service, reading at last, finds the end behind what the link had sent.
    std::string received;
    service.setReceiveTimeout(Poco::Timespan(60, 0));
    char chunk[65536];
    for (int got = service.receiveBytes(chunk, sizeof(chunk)); got > 0;
         got = service.receiveBytes(chunk, sizeof(chunk))) {
        received.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_GE(received.size(), frame.size());
    EXPECT_LT(received.size(), frame.size() * static_cast<std::size_t>(written));
}

TEST(FrameHmacTest, CodesAreCheckedExactlyOverTheContent)
{
    const security::RsaPrivateKey key = security::makeRsaKey(2048).first;
    Header header;
    header.set_sort(4);
    header.set_type(15);
    const std::string empty;
    {
        const service_library::LogCapture capture;
        EXPECT_FALSE(GenericQovPbReader::validateHmac(header, empty, &key, "KillProcessRequest"));
        EXPECT_TRUE(capture.contains("Failed missing 'authentication_code' in 'KillProcessRequest'."));
    }
    addHmac(empty, key, header);
    EXPECT_EQ(header.authentication_code().hmac().size(), 128U);
    EXPECT_EQ(header.authentication_code().hmac(), test_support::localServiceHmac(key.pem(), empty))
        << "the stand-in's own computation agrees";
    EXPECT_TRUE(GenericQovPbReader::validateHmac(header, empty, &key, "KillProcessRequest"));
    EXPECT_TRUE(GenericQovPbReader::parseMessageWithEmptyContent(empty, header, "KillProcessRequest", &key));

    std::string upper = header.authentication_code().hmac();
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    header.mutable_authentication_code()->set_hmac(upper);
    const service_library::LogCapture capture;
    EXPECT_FALSE(GenericQovPbReader::validateHmac(header, empty, &key, "KillProcessRequest"));
    EXPECT_TRUE(capture.contains("Failed verification in message 'KillProcessRequest'."));
}

TEST(FrameHmacTest, ContentChecksOfTheProtocolReaders)
{
    Header header;
    header.set_sort(1);
    header.set_type(53);
    header.set_size(7);
    protocols::communication_service::StorageSynchronizationProgressNotification progress;
    const service_library::LogCapture capture;
    EXPECT_FALSE(GenericQovPbReader::genericParse(bytesFromHex("08 03"), header, progress, "Progress", nullptr));
    EXPECT_TRUE(capture.contains("Failed parsing Progress because header.size()==7 and contentBuffer.size()==2"));
    EXPECT_FALSE(
        GenericQovPbReader::genericParse(bytesFromHex("08 03 10 04 1A 05 63"), header, progress, "Progress", nullptr));
    header.set_size(5);
    EXPECT_FALSE(
        GenericQovPbReader::genericParse(bytesFromHex("08 03 10 04 1A 01 63"), header, progress, "Progress", nullptr));
    EXPECT_TRUE(capture.contains("Failed parsing in 'Progress'."));
    header.set_size(7);
    ASSERT_TRUE(
        GenericQovPbReader::genericParse(bytesFromHex("08 03 10 04 1A 01 63"), header, progress, "Progress", nullptr));
    EXPECT_EQ(progress.client_id(), "c");
    header.set_size(2);
    EXPECT_FALSE(GenericQovPbReader::parseMessageWithEmptyContent(bytesFromHex("08 03"), header, "Empty", nullptr));
    EXPECT_TRUE(capture.contains("Failed to parse message 'Empty' because it has non-empty content (length=2)."));

    Header request;
    request.set_oseq(17);
    EXPECT_EQ(protobufHeaderIdentifierLogString(request), "17");
    EXPECT_EQ(protobufHeaderIdentifierLogString(Header()), "-");
}

}  // namespace
}  // namespace tolvan::service_message_interchange::internals
