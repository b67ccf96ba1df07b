#pragma once

#include "fundamentals/Optional.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvan::protocols::webbroker_service {
class MessageFromTopic;
class SubscribeTopicResponse;
}  // namespace tolvan::protocols::webbroker_service

namespace tolvan::service_message_interchange::internals {

// Writes the push channel's frames (sort 2): the client's subscriptions, and the service's answers
// and messages for the stand-ins and tests. Keeps the base's generic answer (type 0). No key.
// Made for one send on the connection's reactor thread.
class PusherProtocolWriter : public GenericQovPbWriter {
public:
    explicit PusherProtocolWriter(Poco::Net::StreamSocket& socket);
    explicit PusherProtocolWriter(FrameOutlet& outlet);

    bool sendSubscribeTopicRequest(std::uint32_t sequenceNumber, const std::string& topic);
    bool sendSubscribeTopicResponse(std::optional<std::uint32_t> answeredSequenceNumber, const std::string& topic);
    bool sendMessageFromTopic(std::uint32_t sequenceNumber, const std::string& topic, const std::string& content,
                              std::optional<std::uint64_t> id);
};

// The parse operations of the push channel (no key).
struct PusherProtocolReader {
    static bool ParseMessageFromTopic(const qov::protocols::pb::Header& header, const std::string& content,
                                      protocols::webbroker_service::MessageFromTopic& message);
    static bool ParseSubscribeTopicResponse(const qov::protocols::pb::Header& header, const std::string& content,
                                            protocols::webbroker_service::SubscribeTopicResponse& message);
};

// One message published on a subscribed topic, as the link hands it on.
struct PushMessage {
    std::string topic;
    std::string content;
    fundamentals::Optional<unsigned long long> id;
};

// A push-channel notification (sort 2); empty for one that does not parse and for any type but a
// message from a topic (logged).
std::optional<PushMessage> decodePusherNotification(const qov::protocols::pb::Header& header,
                                                    const std::string& content);

}  // namespace tolvan::service_message_interchange::internals
