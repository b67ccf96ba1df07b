#pragma once

#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include <cstdint>
#include <string>

namespace tolvan::protocols::overlay_for_client {
class OverlayFrontendInitDataRequest;
class OverlayToClientRequest;
}  // namespace tolvan::protocols::overlay_for_client

namespace tolvan::service_message_interchange {

// The answer type of an overlay request type; 0 (logged) for any other type.
std::uint32_t overlayRequestTypeToResponseType(std::uint32_t type);

}  // namespace tolvan::service_message_interchange

namespace tolvan::service_message_interchange::internals {

// Writes the overlay channel's frames (sort 7) through the communication service's connection:
// the client's answers and its pushes to an overlay. No key; the JSON texts are never logged.
// Made for one send on the connection's reactor thread.
class OverlayProtocolWriter : public GenericQovPbWriter {
public:
    explicit OverlayProtocolWriter(Poco::Net::StreamSocket& socket);
    explicit OverlayProtocolWriter(FrameOutlet& outlet);

    // With an error text the answer is a header alone carrying the code and the text.
    bool sendOverlayFrontendInitDataResponse(std::uint32_t sequenceNumber, qov::protocols::pb::Header_Code code,
                                             const std::string& data, const std::string& errorText);
    bool sendOverlayToClientResponse(std::uint32_t sequenceNumber, qov::protocols::pb::Header_Code code,
                                     const std::string& data, const std::string& errorText);
    bool sendClientToOverlayRequest(std::uint32_t sequenceNumber, std::uint32_t pid, const std::string& data);
    // The overlay's side of the exchange, for the stand-ins and tests.
    bool sendOverlayFrontendInitDataRequest(std::uint32_t sequenceNumber, std::uint32_t pid);

    bool sendGenericResponse(const qov::protocols::pb::Header& request, qov::protocols::pb::Header_Code code,
                             const std::string& text) override;

private:
    bool sendAnswer(std::uint32_t sequenceNumber, std::uint32_t requestType, std::uint32_t responseType,
                    qov::protocols::pb::Header_Code code, const std::string& content, const std::string& errorText,
                    const char* name);
    bool sendRequest(std::uint32_t sequenceNumber, std::uint32_t type, const std::string& content, const char* name);
};

// The parse operations of the overlay's requests (no key).
struct OverlayProtocolReader {
    static bool
    ParseOverlayFrontendInitDataRequest(const qov::protocols::pb::Header& header, const std::string& content,
                                        protocols::overlay_for_client::OverlayFrontendInitDataRequest& message);
    static bool ParseOverlayToClientRequest(const qov::protocols::pb::Header& header, const std::string& content,
                                            protocols::overlay_for_client::OverlayToClientRequest& message);
};

}  // namespace tolvan::service_message_interchange::internals
