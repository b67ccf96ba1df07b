#include "service_message_interchange/internals/PusherProtocol.h"

#include "service_library/Logger.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"

#include <Poco/Exception.h>

#include <functional>

#include <qov_pb.pb.h>
#include <tolvan_webbroker_service.pb.h>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;
namespace broker = protocols::webbroker_service;

namespace {

template <typename Failure>
bool sendPusherFrame(Failure&& failure, const std::function<void()>& send)
{
    try {
        send();
        return true;
    } catch (const Poco::Exception& error) {
        failure(error.displayText());
    } catch (const std::exception& error) {
        failure(std::string(error.what()));
    }
    return false;
}

std::string pusherNumberText(const std::optional<std::uint64_t>& number)
{
    return number ? std::to_string(*number) : "unspecified";
}

}  // namespace

PusherProtocolWriter::PusherProtocolWriter(Poco::Net::StreamSocket& socket)
    : GenericQovPbWriter(socket, broker::MESSAGE_SORT)
{
}

PusherProtocolWriter::PusherProtocolWriter(FrameOutlet& outlet) : GenericQovPbWriter(outlet, broker::MESSAGE_SORT) {}

bool PusherProtocolWriter::sendSubscribeTopicRequest(std::uint32_t sequenceNumber, const std::string& topic)
{
    broker::SubscribeTopicRequest request;
    request.set_topic(topic);
    return sendPusherFrame(
        [&](const std::string& error) {
            Logger::Error("Error sending SubscribeTopicRequest (topic: {}, oseq: {}). {}", topic, sequenceNumber,
                          error);
        },
        [&] {
            sendContentImpl(sequenceNumber, std::nullopt, broker::SUBSCRIBE_TOPIC_REQUEST, request.SerializeAsString(),
                            std::nullopt, "", nullptr);
        });
}

bool PusherProtocolWriter::sendSubscribeTopicResponse(std::optional<std::uint32_t> answeredSequenceNumber,
                                                      const std::string& topic)
{
    broker::SubscribeTopicResponse response;
    response.set_topic(topic);
    return sendPusherFrame(
        [&](const std::string& error) {
            Logger::Error("Error sending SubscribeTopicResponse (topic: {}, oseq: {}). {}", topic,
                          pusherNumberText(answeredSequenceNumber), error);
        },
        [&] {
            sendContentImpl(std::nullopt, answeredSequenceNumber, broker::SUBSCRIBE_TOPIC_RESPONSE,
                            response.SerializeAsString(), qov::protocols::pb::Header::OK, "", nullptr);
        });
}

bool PusherProtocolWriter::sendMessageFromTopic(std::uint32_t sequenceNumber, const std::string& topic,
                                                const std::string& content, std::optional<std::uint64_t> id)
{
    broker::MessageFromTopic message;
    message.set_topic(topic);
    message.set_content(content);
    if (id) {
        message.set_id(*id);
    }
    return sendPusherFrame(
        [&](const std::string& error) {
            // The content is the backend's own text for the user: its size only.
            Logger::Error("Error sending MessageFromTopic (topic: {}, id: {}, oseq: {}, content: {} bytes). {}", topic,
                          pusherNumberText(id), sequenceNumber, content.size(), error);
        },
        [&] {
            sendContentImpl(sequenceNumber, std::nullopt, broker::MESSAGE_FROM_TOPIC, message.SerializeAsString(),
                            std::nullopt, "", nullptr);
        });
}

bool PusherProtocolReader::ParseMessageFromTopic(const qov::protocols::pb::Header& header, const std::string& content,
                                                 broker::MessageFromTopic& message)
{
    return GenericQovPbReader::genericParse(content, header, message, "MessageFromTopic", nullptr);
}

bool PusherProtocolReader::ParseSubscribeTopicResponse(const qov::protocols::pb::Header& header,
                                                       const std::string& content,
                                                       broker::SubscribeTopicResponse& message)
{
    return GenericQovPbReader::genericParse(content, header, message, "SubscribeTopicResponse", nullptr);
}

std::optional<PushMessage> decodePusherNotification(const qov::protocols::pb::Header& header,
                                                    const std::string& content)
{
    Logger::Debug("Pusher message from Communication Service received: type -- {}.", header.type());
    if (header.type() != broker::MESSAGE_FROM_TOPIC) {
        Logger::Warning("Received an unrecognized Pusher message from Communication Service: type -- {}",
                        header.type());
        return std::nullopt;
    }
    broker::MessageFromTopic message;
    if (!PusherProtocolReader::ParseMessageFromTopic(header, content, message)) {
        return std::nullopt;
    }
    PushMessage push{message.topic(), message.content(), {}};
    if (message.has_id()) {
        push.id = static_cast<unsigned long long>(message.id());
    }
    return push;
}

}  // namespace tolvan::service_message_interchange::internals
