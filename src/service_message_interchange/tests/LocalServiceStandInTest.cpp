#include "test_support/LocalServiceStandIn.h"
#include "test_support/FileContents.h"
#include "test_support/HexBytes.h"
#include "test_support/TestCertificates.h"

#include <gtest/gtest.h>

#include <tolvan_client_service.pb.h>
#include <tolvan_communication_service.pb.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace tolvan::test_support {
namespace {

namespace comm = protocols::communication_service;
namespace client = protocols::client_service;
constexpr std::chrono::minutes standInTimeout(1);

std::string storageRequestContent()
{
    comm::StartStorageSynchronizationRequest request;
    auto* location = request.add_locations();
    location->set_name("saves");
    location->set_path("/x");
    request.set_client_id("c");
    request.set_client_secret("");
    request.set_installation_id(7);
    return request.SerializeAsString();
}

std::string requestFrame(std::uint32_t sort, std::uint32_t type, std::uint32_t oseq, const std::string& content,
                         const std::optional<std::string>& hmac = std::nullopt)
{
    LocalServiceHeader header;
    header.sort = sort;
    header.type = type;
    header.size = static_cast<std::uint32_t>(content.size());
    header.oseq = oseq;
    header.hmac = hmac;
    return encodeLocalServiceFrame(header, content);
}

TEST(LocalServiceStandInTest, AnUnkeyedRequestIsRecordedAndAnsweredWithAGenericResponse)
{
    LocalServiceStandIn standIn;
    RawFrameClient rawClient(standIn.address(), standIn.port());
    const std::string content = storageRequestContent();
    rawClient.write(requestFrame(1, 51, 77, content));
    EXPECT_EQ(hexOf(rawClient.read(13, standInTimeout).value_or("")), "00 0B 08 01 10 34 A0 06 4D A8 06 C8 01");
    const auto frame = standIn.waitForFrame(1, 51, standInTimeout);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->contentParsed);
    EXPECT_EQ(frame->content, content);
    EXPECT_EQ(frame->header.oseq, 77U);
    EXPECT_EQ(standIn.connectionCount(), 1U);

    standIn.setAnswer(1, 51, {.code = 202});
    rawClient.write(requestFrame(1, 51, 77, content));
    EXPECT_EQ(hexOf(rawClient.read(13, standInTimeout).value_or("")), "00 0B 08 01 10 34 A0 06 4D A8 06 CA 01");

    comm::StorageSynchronizationProgressNotification progress;
    progress.set_current(3);
    progress.set_total(4);
    progress.set_client_id("c");
    ASSERT_TRUE(standIn.sendNotification(1, 53, progress.SerializeAsString()));
    EXPECT_EQ(hexOf(rawClient.read(15, standInTimeout).value_or("")), "00 06 08 01 10 35 18 07 08 03 10 04 1A 01 63");
}

TEST(LocalServiceStandInTest, SetAnswersAreDelayedDroppedRefusedOrCloseTheConnection)
{
    LocalServiceStandIn standIn;
    RawFrameClient rawClient(standIn.address(), standIn.port());
    standIn.setAnswer(1, 59, {.drop = true});
    standIn.setAnswer(1, 56, {.code = 503, .errorDescription = "busy", .delay = std::chrono::milliseconds(20)});
    rawClient.write(requestFrame(1, 59, 1, bytesFromHex("08 00 10 00")));
    rawClient.write(requestFrame(1, 56, 2, "\x0A\x01\x63"));
    // The dropped request's answer never comes: the first answer read is the delayed one's.
    const auto answer = rawClient.readFrame(standInTimeout);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first.type, 57U);
    EXPECT_EQ(answer->first.rseq, 2U);
    EXPECT_EQ(answer->first.code, 503);
    EXPECT_EQ(answer->first.errorDescription, "busy");
    EXPECT_EQ(answer->first.statusDetail, 1U);
    EXPECT_FALSE(answer->first.size);

    rawClient.write(requestFrame(1, 49, 3, "\x10\x01"));
    const auto refused = rawClient.readFrame(standInTimeout);
    ASSERT_TRUE(refused) << "a request content without its required field";
    EXPECT_EQ(refused->first.code, 400);
    EXPECT_EQ(refused->first.errorDescription, "parsing error");
    EXPECT_EQ(standIn.waitForFrame(1, 49, standInTimeout).value_or(LocalServiceFrame{}).contentParsed, false);

    standIn.setAnswer(1, 51, {.close = true});
    rawClient.write(requestFrame(1, 51, 4, storageRequestContent()));
    EXPECT_TRUE(rawClient.waitForClose(standInTimeout));
    RawFrameClient next(standIn.address(), standIn.port());
    EXPECT_TRUE(standIn.waitForConnection(standInTimeout, 2));
    next.write(requestFrame(1, 56, 5, "\x0A\x01\x63"));
    EXPECT_EQ(next.readFrame(standInTimeout).value_or(std::pair<LocalServiceHeader, std::string>{}).first.rseq, 5U);
    EXPECT_EQ(standIn.sendRequest(7, 6, bytesFromHex("0D 01 00 00 00 12 00")), 1000U);
    const auto request = next.readFrame(standInTimeout);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->first.oseq, 1000U);
    standIn.closeConnection();
    EXPECT_TRUE(next.waitForClose(standInTimeout));
}

class KeyedStandInTest : public ::testing::Test {
protected:
    KeyedStandInTest() : m_key(readFileContents(TestCertificates::trusted().leafKeyFile())) {}

    const std::string m_key;
};

TEST_F(KeyedStandInTest, OnlyAClientServiceFrameWithTheRightCodeIsAnswered)
{
    LocalServiceStandInOptions options;
    options.clientServiceKey = m_key;
    LocalServiceStandIn standIn(options);
    RawFrameClient rawClient(standIn.address(), standIn.port());
    client::KillProcessRequest kill;
    kill.set_pid(300);
    const std::string content = kill.SerializeAsString();

    std::string flipped = content;
    flipped[1] = static_cast<char>(flipped[1] ^ 0x01);
    rawClient.write(requestFrame(4, 15, 1, flipped, localServiceHmac(m_key, content)));
    // An unknown field 2 before the known one: written again it comes last, so its code differs.
    const std::string unknownFirst = bytesFromHex("10 01") + content;
    rawClient.write(requestFrame(4, 15, 2, unknownFirst, localServiceHmac(m_key, unknownFirst)));
    rawClient.write(requestFrame(4, 15, 3, content));
    rawClient.write(requestFrame(4, 15, 4, content, localServiceHmac(m_key, content)));

    const auto answer = rawClient.readFrame(standInTimeout);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first.rseq, 4U) << "the first three are never answered";
    EXPECT_EQ(answer->first.type, 16U);
    EXPECT_EQ(answer->first.hmac, localServiceHmac(m_key, ""));
    EXPECT_EQ(answer->first.hmac.value_or("").size(), 128U);
    const auto frames = standIn.received();
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_FALSE(frames[0].hmacValid);
    EXPECT_FALSE(frames[1].hmacValid);
    EXPECT_FALSE(frames[2].hmacValid) << "no code at all";
    EXPECT_TRUE(frames[3].hmacValid);

    // The communication service's own sorts are never keyed, also on a keyed stand-in.
    rawClient.write(requestFrame(1, 56, 5, "\x0A\x01\x63"));
    const auto unkeyed = rawClient.readFrame(standInTimeout);
    ASSERT_TRUE(unkeyed);
    EXPECT_EQ(unkeyed->first.rseq, 5U);
    EXPECT_FALSE(unkeyed->first.hmac);
}

TEST(LocalServiceStandInTest, BadHeadersEndTheirConnectionAndTheNextClientIsServed)
{
    LocalServiceStandIn standIn;
    {
        RawFrameClient garbage(standIn.address(), standIn.port());
        garbage.write(bytesFromHex("00 03 FF FF FF"));
        EXPECT_TRUE(garbage.waitForClose(standInTimeout));
    }
    {
        RawFrameClient huge(standIn.address(), standIn.port());
        huge.write(bytesFromHex("00 0A 08 01 10 33 18 FF FF FF FF 0F"));
        EXPECT_TRUE(huge.waitForClose(standInTimeout));
    }
    ASSERT_TRUE(standIn.waitForRefusedConnections(2, standInTimeout));
    EXPECT_EQ(standIn.refusedConnections()[0], "unparsable header of 3 bytes");
    EXPECT_EQ(standIn.refusedConnections()[1], "header announcing 4294967295 bytes");
    RawFrameClient third(standIn.address(), standIn.port());
    // One frame in pieces is read whole.
    const std::string frame = requestFrame(1, 56, 8, "\x0A\x01\x63");
    third.write(frame.substr(0, 1));
    third.write(frame.substr(1, 4));
    third.write(frame.substr(5));
    const auto answer = third.readFrame(standInTimeout);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first.rseq, 8U);
    EXPECT_EQ(standIn.connectionCount(), 3U);
}

TEST(LocalServiceStandInTest, OnlyLoopbackAddressesAreServed)
{
    LocalServiceStandInOptions options;
    options.address = "127.0.0.2";
    LocalServiceStandIn second(options);
    EXPECT_NE(second.port(), 0);
    for (const char* address : {"10.0.0.1", "0.0.0.0", "localhost", "128.0.0.1"}) {
        options.address = address;
        EXPECT_THROW(LocalServiceStandIn{options}, std::invalid_argument) << address;
    }
}

}  // namespace
}  // namespace tolvan::test_support
