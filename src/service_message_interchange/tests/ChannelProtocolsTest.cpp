#include "service_message_interchange/CloudSyncDialogs.h"
#include "service_message_interchange/CommProtocolWriter.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "service_message_interchange/internals/CommProtocolReader.h"
#include "service_message_interchange/internals/OverlayProtocol.h"
#include "service_message_interchange/internals/PusherProtocol.h"

#include "communication/ActionVisitor.h"
#include "error_handling/TracedError.h"
#include "fundamentals/OverlaySupport.h"
#include "fundamentals/internals/ToEnum.h"
#include "process_launching/Pid.h"
#include "service_library/LogCapture.h"
#include "test_support/HexBytes.h"
#include "test_support/LocalServiceStandIn.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <qov_pb.pb.h>
#include <tolvan_communication_service.pb.h>
#include <tolvan_overlay_for_client.pb.h>
#include <tolvan_webbroker_service.pb.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <variant>

namespace tolvan::service_message_interchange {
namespace {

using qov::protocols::pb::Header;
using test_support::bytesFromHex;
using test_support::hexOf;
namespace comm = protocols::communication_service;
constexpr std::chrono::minutes channelTimeout(1);

// The writers on a socket whose peer is the stand-in, which reads every frame with its own codec.
class ChannelProtocolsTest : public ::testing::Test {
protected:
    ChannelProtocolsTest() : m_socket(Poco::Net::SocketAddress(m_standIn.address(), m_standIn.port())) {}

    // Fetches one frame by its sort and type. When none arrives the test is marked as failed but
    // goes on with an empty frame, so the caller can use the result without checking it.
    test_support::LocalServiceFrame frame(std::uint32_t sort, std::uint32_t type)
    {
        const auto received = m_standIn.waitForFrame(sort, type, channelTimeout);
        EXPECT_TRUE(received) << "sort " << sort << ", type " << type;
        return received.value_or(test_support::LocalServiceFrame{});
    }

    test_support::LocalServiceStandIn m_standIn;
    Poco::Net::StreamSocket m_socket;
};

// Builds the header a decoder gets along with the content. The type is what tells the decoder
// which message to expect, and the size is the content's length in bytes.
Header notificationHeader(std::uint32_t sort, std::uint32_t type, const std::string& content)
{
    Header header;
    header.set_sort(sort);
    header.set_type(type);
    header.set_size(static_cast<std::uint32_t>(content.size()));
    return header;
}

// The expected bytes are protobuf's wire format: a tag byte is the field number times 8 plus the
// wire type. So 08 is field 1 as a varint, 12 is field 2 with a length, and 0D is field 1 as four
// fixed bytes. A change of field number or type in a message shows up here.
TEST_F(ChannelProtocolsTest, TheClientsRequestsToTheCommunicationServiceAreWrittenByteForByte)
{
    CommProtocolWriter writer(m_socket);
    ASSERT_TRUE(
        writer.sendStartGameSessionRequest(11, process_launching::Pid(4242), fundamentals::OverlaySupport::Enabled));
    auto session = frame(1, 49);
    EXPECT_EQ(session.header.oseq, 11U);
    // The process id 4242 is 33 * 128 + 18, so as a varint it is 92 21: the low seven bits (18)
    // with the continuation bit set, then 33.
    EXPECT_EQ(hexOf(session.content), "08 92 21 10 02");
    EXPECT_TRUE(session.contentParsed);
    {
        // A value outside the enumeration still sends the request, but logs it and leaves the
        // overlay field out. The capture has to exist before the call to see the message.
        const service_library::LogCapture capture;
        ASSERT_TRUE(writer.sendStartGameSessionRequest(12, process_launching::Pid(4242),
                                                       static_cast<fundamentals::OverlaySupport>(3)));
        EXPECT_TRUE(capture.contains("Unknown OverlaySupport value: 3. Using default as specified in the protocol."));
    }
    // The second frame of this sort and type, as the first was taken above. Only the process id is
    // left; the 10 02 of the first request is absent.
    EXPECT_EQ(hexOf(frame(1, 49).content), "08 92 21");

    ASSERT_TRUE(writer.sendConfigureEnvironmentRequest(13, comm::REGION_WORLD_WIDE, comm::ENVIRONMENT_PREPROD));
    // The closing 10 00 shows that a field set to zero is written out and not dropped.
    EXPECT_EQ(hexOf(frame(1, 59).content), "08 02 10 00");
    ASSERT_TRUE(writer.sendStartStorageSynchronizationRequest(
        14, {}, "c", "s", 7, comm::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, comm::SYNCHRONIZATION_MODIFIER_NONE));
    // The empty second argument adds no bytes. "c" and "s" are fields 2 and 3, the 7 is eight
    // fixed bytes with the lowest first (tag 21), and the last two enumeration values are written
    // although they are zero.
    EXPECT_EQ(hexOf(frame(1, 51).content), "12 01 63 1A 01 73 21 07 00 00 00 00 00 00 00 28 00 30 00");
    ASSERT_TRUE(writer.sendAbortStorageSynchronizationRequest(15, "c"));
    EXPECT_EQ(hexOf(frame(1, 56).content), "0A 01 63");
    ASSERT_TRUE(writer.sendGameJoinRequestNotification(5, "xy", "abc"));
    const auto join = frame(1, 62);
    // The order of the arguments is not the order of the fields: "xy", passed first, goes out last
    // as field 3, and "abc" is field 2. Both are strings, so only these bytes would reveal a swap.
    EXPECT_EQ(hexOf(join.content), "09 05 00 00 00 00 00 00 00 12 03 61 62 63 1A 02 78 79");
    // A notification awaits no response, so it carries no request number.
    EXPECT_FALSE(join.header.oseq);
    EXPECT_FALSE(join.header.hmac);

    Header request;
    request.set_sort(1);
    request.set_type(51);
    request.set_oseq(21);
    ASSERT_TRUE(writer.sendGenericResponse(request, Header::OK, ""));
    // The response goes out under the request's type plus one, 52 for 51, and returns the
    // request's oseq of 21 as its rseq, by which the requester finds the request it belongs to.
    EXPECT_EQ(frame(1, 52).header.rseq, 21U);
}

// Follows each notification from the writer through the socket into the decoder, then feeds the
// decoder contents that the writer calls above do not produce.
TEST_F(ChannelProtocolsTest, TheServicesNotificationsDecodeIntoWhatTheLinkHandsOn)
{
    CommProtocolWriter writer(m_socket);
    ASSERT_TRUE(writer.sendStorageSynchronizationProgressNotification("c", 3, 4));
    const auto progressFrame = frame(1, 53);
    // The header is built from the received content, so the decoder's result depends on the type
    // given here and on the bytes that travelled.
    const auto progress = internals::decodeCommServiceNotification(notificationHeader(1, 53, progressFrame.content),
                                                                   progressFrame.content);
    ASSERT_TRUE(progress && std::holds_alternative<internals::StorageSynchronizationProgress>(*progress));
    const auto& values = std::get<internals::StorageSynchronizationProgress>(*progress);
    EXPECT_EQ(values.numerator, 3U);
    EXPECT_EQ(values.denominator, 4U);
    EXPECT_EQ(values.clientId, fundamentals::Optional<std::string>("c"));

    using FailureNotification = comm::StorageSynchronizationFailureNotification;
    // No failure reason is given, only conflict details, to see both what is left out on the wire
    // and what the decoder puts in its place.
    ASSERT_TRUE(writer.sendStorageSynchronizationFailureNotification("c", std::nullopt, ConflictDetails{100, 200},
                                                                     std::nullopt));
    const auto failureFrame = frame(1, 55);
    // Field 3, the reason, is absent. Field 4 is a nested message of 0A (10) bytes: 100 and 200,
    // each a tag and four fixed bytes with the lowest first (64 and C8).
    EXPECT_EQ(hexOf(failureFrame.content), "12 01 63 22 0A 0D 64 00 00 00 15 C8 00 00 00");
    // Created before decoding, because the fallback for an absent reason is logged while the
    // notification is decoded.
    const service_library::LogCapture capture;
    const auto failure =
        internals::decodeCommServiceNotification(notificationHeader(1, 55, failureFrame.content), failureFrame.content);
    ASSERT_TRUE(failure && std::holds_alternative<internals::StorageSynchronizationFailure>(*failure));
    const auto& failed = std::get<internals::StorageSynchronizationFailure>(*failure);
    EXPECT_EQ(failed.clientId, "c");
    EXPECT_EQ(failed.result, CloudSyncResult::UndefinedFailure);
    EXPECT_TRUE(capture.contains("No cloud sync failure reason was received. Defaulting to 2"));
    EXPECT_EQ(failed.conflictDetails, fundamentals::Optional<ConflictDetails>(ConflictDetails{100, 200}));
    EXPECT_FALSE(failed.quotaExceededDetails);

    // The four numbers differ from each other, so two fields swapped in the writer or the decoder
    // could not go unnoticed. The last is zero, which must come back as a value and not as an
    // absent field.
    ASSERT_TRUE(
        writer.sendStorageSynchronizationFailureNotification("c", FailureNotification::FAILURE_REASON_QUOTA_EXCEEDED,
                                                             std::nullopt, QuotaExceededDetails{1000, 900, 200, 0}));
    const auto quotaFrame = frame(1, 55);
    const auto quota =
        internals::decodeCommServiceNotification(notificationHeader(1, 55, quotaFrame.content), quotaFrame.content);
    ASSERT_TRUE(quota);
    // No check of the alternative is needed first: std::get throws if the notification decoded
    // into another kind, and the test fails.
    const auto& exceeded = std::get<internals::StorageSynchronizationFailure>(*quota);
    EXPECT_EQ(exceeded.result, CloudSyncResult::QuotaExceeded);
    EXPECT_EQ(exceeded.quotaExceededDetails,
              fundamentals::Optional<QuotaExceededDetails>(QuotaExceededDetails{1000, 900, 200, 0}));

    ASSERT_TRUE(writer.sendStorageSynchronizationSuccessNotification("c"));
    const auto successFrame = frame(1, 54);
    const auto success =
        internals::decodeCommServiceNotification(notificationHeader(1, 54, successFrame.content), successFrame.content);
    ASSERT_TRUE(success);
    EXPECT_EQ(std::get<internals::StorageSynchronizationSuccess>(*success).clientId, "c");

    // The bytes 18 07 set field 3, the reason, to 7, which the enumeration lacks. The notification
    // is still accepted and ends in the same result as one without a reason.
    const std::string reason7 = bytesFromHex("12 01 63 18 07");
    const auto unknownReason = internals::decodeCommServiceNotification(notificationHeader(1, 55, reason7), reason7);
    ASSERT_TRUE(unknownReason);
    EXPECT_EQ(std::get<internals::StorageSynchronizationFailure>(*unknownReason).result,
              CloudSyncResult::UndefinedFailure);
    // Holds both progress numbers, 3 and 4, but no client id. The decoder returns nothing, so
    // progress that cannot be assigned to a client is not handed on.
    const std::string noClient = bytesFromHex("08 03 10 04");
    EXPECT_FALSE(internals::decodeCommServiceNotification(notificationHeader(1, 53, noClient), noClient));
    const std::string state = bytesFromHex("08 03");
    EXPECT_FALSE(internals::decodeCommServiceNotification(notificationHeader(1, 58, state), state))
        << "a type the client does not read";
}

TEST_F(ChannelProtocolsTest, OverlayAnswersCarryDataOrAnErrorTextAlone)
{
    internals::OverlayProtocolWriter writer(m_socket);
    ASSERT_TRUE(writer.sendClientToOverlayRequest(5, 1234, "{}"));
    const auto push = frame(7, 6);
    // 1234 is 04D2 in hexadecimal and goes out as four fixed bytes, lowest first. The text "{}"
    // follows as field 2 with its length of 2.
    EXPECT_EQ(hexOf(push.content), "0D D2 04 00 00 12 02 7B 7D");
    EXPECT_EQ(push.header.oseq, 5U);

    // Data and an error text are both passed along with an error code. Only the error text may go
    // out: the content stays empty, and the header has no size at all, not a size of zero.
    ASSERT_TRUE(writer.sendOverlayToClientResponse(9, Header::INTERNAL_ERROR, "{\"a\":1}", "e"));
    const auto failed = frame(7, 5);
    EXPECT_EQ(failed.header.rseq, 9U);
    EXPECT_EQ(failed.header.code, 500);
    EXPECT_EQ(failed.header.errorDescription, "e");
    EXPECT_TRUE(failed.content.empty());
    EXPECT_FALSE(failed.header.size);

    ASSERT_TRUE(writer.sendOverlayFrontendInitDataResponse(10, Header::OK, "", ""));
    const auto empty = frame(7, 3);
    // A successful answer with empty data still writes field 1 with length 0, so its content is
    // two bytes long and differs from that of an error answer, which has none.
    EXPECT_EQ(hexOf(empty.content), "0A 00");
    EXPECT_EQ(empty.header.rseq, 10U);
    EXPECT_EQ(empty.header.code, 200);
    ASSERT_TRUE(writer.sendOverlayFrontendInitDataResponse(11, Header::BAD_REQUEST, "", "bad"));
    EXPECT_EQ(frame(7, 3).header.errorDescription, "bad");
    ASSERT_TRUE(writer.sendOverlayFrontendInitDataRequest(12, 1234));
    EXPECT_EQ(hexOf(frame(7, 2).content), "0D D2 04 00 00");

    for (const std::uint32_t type : {1U, 3U, 7U}) {
        // A new capture for each type, so that the message logged for one type cannot satisfy the
        // check for the next.
        const service_library::LogCapture capture;
        // 0 stands for "no response type". A response type such as 3 or 7 is refused just like a
        // number that is no request.
        EXPECT_EQ(overlayRequestTypeToResponseType(type), 0U);
        EXPECT_TRUE(capture.contains("Unknown overlay_for_client header type: " + std::to_string(type) + "."));
    }
    // A known request type maps to the number after it.
    EXPECT_EQ(overlayRequestTypeToResponseType(2), 3U);
    EXPECT_EQ(overlayRequestTypeToResponseType(6), 7U);
    const service_library::LogCapture capture;
    // 53 is the progress notification, which nobody answers, so it has no response type either.
    EXPECT_EQ(commServiceRequestTypeToResponseType(53), 0U);
    EXPECT_TRUE(capture.contains("Unknown communication_service header type: 53."));
    EXPECT_EQ(commServiceRequestTypeToResponseType(49), 50U);
    EXPECT_EQ(commServiceRequestTypeToResponseType(59), 60U);
}

TEST_F(ChannelProtocolsTest, PushSubscriptionsAndMessagesFromTopics)
{
    internals::PusherProtocolWriter writer(m_socket);
    ASSERT_TRUE(writer.sendSubscribeTopicRequest(3, "abc"));
    const auto subscription = frame(2, 3);
    EXPECT_EQ(hexOf(subscription.content), "0A 03 61 62 63");
    EXPECT_EQ(subscription.header.oseq, 3U);
    ASSERT_TRUE(writer.sendSubscribeTopicResponse(3, "abc"));
    EXPECT_EQ(frame(2, 4).header.rseq, 3U);

    // The two messages differ only in their id, none against 0, to show that an id of zero is not
    // taken for an absent one.
    ASSERT_TRUE(writer.sendMessageFromTopic(4, "library", "{}", std::nullopt));
    ASSERT_TRUE(writer.sendMessageFromTopic(5, "library", "{}", 0));
    // Both frames have the same sort and type, so they can only be told apart by order: the one
    // without an id was sent first and is fetched first.
    const auto withoutId = frame(2, 5);
    const auto withZero = frame(2, 5);
    const auto first =
        internals::decodePusherNotification(notificationHeader(2, 5, withoutId.content), withoutId.content);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->topic, "library");
    EXPECT_EQ(first->content, "{}");
    EXPECT_FALSE(first->id);
    const auto second =
        internals::decodePusherNotification(notificationHeader(2, 5, withZero.content), withZero.content);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, fundamentals::Optional<unsigned long long>(0ULL));

    const service_library::LogCapture capture;
    // Type 4 is the response to a subscription and not a message from a topic, so the decoder
    // returns nothing and logs the type.
    EXPECT_FALSE(internals::decodePusherNotification(notificationHeader(2, 4, ""), ""));
    EXPECT_TRUE(capture.contains("Received an unrecognized Pusher message from Communication Service: type -- 4"));
}

// Hands each reader content it must refuse. A refusal means returning false and logging the name
// of the message, and both are checked.
TEST(ChannelReadersTest, TruncatedOrWronglyTypedContentIsRefused)
{
    // The name serves twice: as the text expected in the log and as the label of a failed check.
    struct Row {
        const char* name;
        const char* hex;
        std::function<bool(const Header&, const std::string&)> parse;
    };
    // Contents are refused for different reasons: a length that promises more bytes than follow, a
    // nested message with only part of its fields, or a field with another wire type than
    // expected. A new reader can be covered by adding a row.
    const std::vector<Row> rows = {
        {"StorageSynchronizationProgressNotification", "08 03 10 04 1A 05 63",
         [](const Header& header, const std::string& content) {
             // 1A 05 announces five bytes for field 3, but only one, 63, follows.
             comm::StorageSynchronizationProgressNotification message;
             return internals::CommProtocolReader::ParseStorageSynchronizationProgressNotification(header, content,
                                                                                                   message);
         }},
        {"StorageSynchronizationSuccessNotification", "12 01",
         [](const Header& header, const std::string& content) {
             comm::StorageSynchronizationSuccessNotification message;
             return internals::CommProtocolReader::ParseStorageSynchronizationSuccessNotification(header, content,
                                                                                                  message);
         }},
        {"StorageSynchronizationFailureNotification", "12 01 63 22 05 0D 64 00 00 00",
         [](const Header& header, const std::string& content) {
             // All lengths are right here. The nested message of five bytes holds the first
             // number, 100, but not the second, so half of the conflict details is refused as
             // well.
             comm::StorageSynchronizationFailureNotification message;
             return internals::CommProtocolReader::ParseStorageSynchronizationFailureNotification(header, content,
                                                                                                  message);
         }},
        {"OverlayFrontendInitDataRequest", "08 D2 09",
         [](const Header& header, const std::string& content) {
             // 08 D2 09 is 1234 as a varint. The writer sends this field as four fixed bytes under
             // the tag 0D, so the right number in the wrong wire type does not count.
             protocols::overlay_for_client::OverlayFrontendInitDataRequest message;
             return internals::OverlayProtocolReader::ParseOverlayFrontendInitDataRequest(header, content, message);
         }},
        {"OverlayToClientRequest", "0D D2 04 00 00 12 05 7B",
         [](const Header& header, const std::string& content) {
             protocols::overlay_for_client::OverlayToClientRequest message;
             return internals::OverlayProtocolReader::ParseOverlayToClientRequest(header, content, message);
         }},
        {"MessageFromTopic", "0A 01 74 10 01",
         [](const Header& header, const std::string& content) {
             // The topic "t" is in order, but 10 01 gives field 2 as a number.
             protocols::webbroker_service::MessageFromTopic message;
             return internals::PusherProtocolReader::ParseMessageFromTopic(header, content, message);
         }},
        {"SubscribeTopicResponse", "08 01",
         [](const Header& header, const std::string& content) {
             protocols::webbroker_service::SubscribeTopicResponse message;
             return internals::PusherProtocolReader::ParseSubscribeTopicResponse(header, content, message);
         }},
    };
    for (const Row& row : rows) {
        const std::string content = bytesFromHex(row.hex);
        const service_library::LogCapture capture;
        // Sort 1 and type 0 go to every reader, also those of the overlay and the pusher, because
        // each row calls its reader directly. The size matches the content, so the bytes
        // themselves are what is refused.
        EXPECT_FALSE(row.parse(notificationHeader(1, 0, content), content)) << row.name;
        EXPECT_TRUE(capture.contains(std::string("Failed parsing in '") + row.name + "'.")) << row.name;
    }
}

TEST(CloudSyncVocabularyTest, NamesPredicatesAndActions)
{
    using enum_traits = fundamentals::enum_traits::EnumTraits<CloudSyncConflictResolution>;
    // Names are matched with their exact case, and the enumerations differ in style: resolutions
    // begin with a small letter, contexts with a capital. A name that does not match gives an
    // empty result.
    EXPECT_FALSE(enum_traits::tryFromValueName("Local"));
    EXPECT_EQ(enum_traits::tryFromValueName("local"), fundamentals::Optional(CloudSyncConflictResolution::local));
    using contexts = fundamentals::enum_traits::EnumTraits<CloudSyncContext>;
    EXPECT_EQ(contexts::tryFromValueName("GameStart"), fundamentals::Optional(CloudSyncContext::GameStart));
    EXPECT_EQ(contexts::tryFromValueName("Retry"), fundamentals::Optional(CloudSyncContext::Retry));
    EXPECT_FALSE(contexts::tryFromValueName("retry"));
    EXPECT_EQ(fundamentals::internals::ToEnum<QuotaExceededResponse>{}("cancelSync"),
              QuotaExceededResponse::cancelSync);
    // Unlike tryFromValueName, this conversion throws for an unknown name, so its callers have to
    // expect an exception.
    EXPECT_THROW(fundamentals::internals::ToEnum<QuotaExceededResponse>{}("CancelSync"), error_handling::TracedError);

    // A disabled sync is no failure although nothing was synchronised; an aborted one and a lost
    // connection are.
    EXPECT_FALSE(isSyncResultFailure(CloudSyncResult::SyncDisabled));
    EXPECT_FALSE(isSyncResultFailure(CloudSyncResult::Success));
    EXPECT_TRUE(isSyncResultFailure(CloudSyncResult::Aborted));
    EXPECT_TRUE(isSyncResultFailure(CloudSyncResult::CommunicationServiceDisconnected));
    EXPECT_TRUE(isSyncResultAborted(CloudSyncResult::Aborted));
    EXPECT_TRUE(isSyncResultDisabled(CloudSyncResult::SyncDisabled));
    EXPECT_TRUE(isSyncFull(comm::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING));
    // The value counts as a whole and not bit by bit: 4 is a full sync, while 5, the same with the
    // lowest bit added, is not. A test of the single bit would accept both. Likewise, restoring
    // missing files no longer counts as full once pushing is turned off.
    EXPECT_TRUE(isSyncFull(static_cast<comm::SynchronizationModifierFlag>(4)));
    EXPECT_FALSE(isSyncFull(static_cast<comm::SynchronizationModifierFlag>(5)));
    EXPECT_FALSE(
        isSyncFull(comm::SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH | comm::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING));

    // 14 has no name in the enumeration. The conversion must throw and name the type and the
    // number; if it returns, the line after it reports the failure.
    try {
        (void)fundamentals::enum_traits::EnumTraits<CloudSyncResult>::toValueName(static_cast<CloudSyncResult>(14));
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what())
                      .find("Unrecognised conversion of the strong enumeration type CloudSyncResult(14) to its weak "
                            "type mapping."),
                  std::string::npos)
            << error.what();
    }

    // The action is built with an empty third argument, the time of the last success, and four
    // different numbers, so the clone shows whether every part was carried over and in the right
    // order.
    const fundamentals::GameReleaseKey key(fundamentals::ProductId("1207"));
    const ShowCloudSyncQuotaExceededAction quota(key, CloudSyncContext::Uninstall, {},
                                                 QuotaExceededDetails{1, 2, 3, 4});
    const auto clone = quota.clone();
    // The cast to a reference throws if clone() returned an action of another type, which fails
    // the test.
    const auto& copied = dynamic_cast<const ShowCloudSyncQuotaExceededAction&>(*clone);
    EXPECT_FALSE(copied.lastCloudSyncSuccess());
    EXPECT_EQ(copied.context(), CloudSyncContext::Uninstall);
    EXPECT_EQ(copied.quotaExceededDetails(),
              fundamentals::Optional<QuotaExceededDetails>(QuotaExceededDetails{1, 2, 3, 4}));
    struct Visitor : communication::ActionVisitor {
        int conflicts = 0;
        void visit(const ShowCloudSyncConflictAction& action) override
        {
            // Adds 1 for an action with conflict details and 10 for one without, so a single
            // number tells how often and with what the visitor was called.
            conflicts += action.conflictDetails() ? 1 : 10;
        }
    } visitor;
    ShowCloudSyncConflictAction(key, ConflictDetails{1, 2}).execute(visitor);
    // Exactly 1 means one visit with the details present; 0 would mean no visit, 2 two visits and
    // 10 a visit without details.
    EXPECT_EQ(visitor.conflicts, 1);
}

}  // namespace
}  // namespace tolvan::service_message_interchange
