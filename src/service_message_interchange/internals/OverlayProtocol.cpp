#include "service_message_interchange/internals/OverlayProtocol.h"

#include "service_library/Logger.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"

#include <Poco/Exception.h>

#include <qov_pb.pb.h>
#include <tolvan_overlay_for_client.pb.h>

namespace tolvan::service_message_interchange {

std::uint32_t overlayRequestTypeToResponseType(std::uint32_t type)
{
    namespace overlay = protocols::overlay_for_client;
    switch (type) {
    case overlay::OVERLAY_FRONTEND_INIT_DATA_REQUEST:
        return overlay::OVERLAY_FRONTEND_INIT_DATA_RESPONSE;
    case overlay::OVERLAY_TO_CLIENT_REQUEST:
        return overlay::OVERLAY_TO_CLIENT_RESPONSE;
    case overlay::CLIENT_TO_OVERLAY_REQUEST:
        return overlay::CLIENT_TO_OVERLAY_RESPONSE;
    default:
        service_library::Logger::Warning("Unknown overlay_for_client header type: {}.", type);
        return 0;
    }
}

}  // namespace tolvan::service_message_interchange

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;
namespace overlay = protocols::overlay_for_client;

OverlayProtocolWriter::OverlayProtocolWriter(Poco::Net::StreamSocket& socket)
    : GenericQovPbWriter(socket, overlay::MESSAGE_SORT)
{
}

OverlayProtocolWriter::OverlayProtocolWriter(FrameOutlet& outlet) : GenericQovPbWriter(outlet, overlay::MESSAGE_SORT) {}

bool OverlayProtocolWriter::sendAnswer(std::uint32_t sequenceNumber, std::uint32_t requestType,
                                       std::uint32_t responseType, qov::protocols::pb::Header_Code code,
                                       const std::string& content, const std::string& errorText, const char* name)
{
    if (!errorText.empty()) {
        qov::protocols::pb::Header request;
        request.set_sort(overlay::MESSAGE_SORT);
        request.set_type(requestType);
        request.set_oseq(sequenceNumber);
        return sendGenericResponse(request, code, errorText);
    }
    try {
        sendContentImpl(std::nullopt, sequenceNumber, responseType, content, code, "", nullptr);
        return true;
    } catch (const Poco::Exception& error) {
        Logger::Error("Error sending {}: {}", name, error.displayText());
    } catch (const std::exception& error) {
        Logger::Error("Error sending {}: {}", name, error.what());
    }
    return false;
}

bool OverlayProtocolWriter::sendRequest(std::uint32_t sequenceNumber, std::uint32_t type, const std::string& content,
                                        const char* name)
{
    try {
        sendContentImpl(sequenceNumber, std::nullopt, type, content, std::nullopt, "", nullptr);
        return true;
    } catch (const Poco::Exception& error) {
        Logger::Error("Error sending {}: {}", name, error.displayText());
    } catch (const std::exception& error) {
        Logger::Error("Error sending {}: {}", name, error.what());
    }
    return false;
}

bool OverlayProtocolWriter::sendOverlayFrontendInitDataResponse(std::uint32_t sequenceNumber,
                                                                qov::protocols::pb::Header_Code code,
                                                                const std::string& data, const std::string& errorText)
{
    overlay::OverlayFrontendInitDataResponse response;
    response.set_data(data);
    return sendAnswer(sequenceNumber, overlay::OVERLAY_FRONTEND_INIT_DATA_REQUEST,
                      overlay::OVERLAY_FRONTEND_INIT_DATA_RESPONSE, code, response.SerializeAsString(), errorText,
                      "OverlayFrontendInitDataResponse");
}

bool OverlayProtocolWriter::sendOverlayToClientResponse(std::uint32_t sequenceNumber,
                                                        qov::protocols::pb::Header_Code code, const std::string& data,
                                                        const std::string& errorText)
{
    overlay::OverlayToClientResponse response;
    response.set_data(data);
    return sendAnswer(sequenceNumber, overlay::OVERLAY_TO_CLIENT_REQUEST, overlay::OVERLAY_TO_CLIENT_RESPONSE, code,
                      response.SerializeAsString(), errorText, "OverlayToClientResponse");
}

bool OverlayProtocolWriter::sendClientToOverlayRequest(std::uint32_t sequenceNumber, std::uint32_t pid,
                                                       const std::string& data)
{
    overlay::ClientToOverlayRequest request;
    request.set_pid(pid);
    request.set_data(data);
    return sendRequest(sequenceNumber, overlay::CLIENT_TO_OVERLAY_REQUEST, request.SerializeAsString(),
                       "ClientToOverlayRequest");
}

bool OverlayProtocolWriter::sendOverlayFrontendInitDataRequest(std::uint32_t sequenceNumber, std::uint32_t pid)
{
    overlay::OverlayFrontendInitDataRequest request;
    request.set_pid(pid);
    return sendRequest(sequenceNumber, overlay::OVERLAY_FRONTEND_INIT_DATA_REQUEST, request.SerializeAsString(),
                       "OverlayFrontendInitDataRequest");
}

bool OverlayProtocolWriter::sendGenericResponse(const qov::protocols::pb::Header& request,
                                                qov::protocols::pb::Header_Code code, const std::string& text)
{
    return sendGenericResponseImpl(request, overlayRequestTypeToResponseType(request.type()), code, text, nullptr);
}

bool OverlayProtocolReader::ParseOverlayFrontendInitDataRequest(const qov::protocols::pb::Header& header,
                                                                const std::string& content,
                                                                overlay::OverlayFrontendInitDataRequest& message)
{
    return GenericQovPbReader::genericParse(content, header, message, "OverlayFrontendInitDataRequest", nullptr);
}

bool OverlayProtocolReader::ParseOverlayToClientRequest(const qov::protocols::pb::Header& header,
                                                        const std::string& content,
                                                        overlay::OverlayToClientRequest& message)
{
    return GenericQovPbReader::genericParse(content, header, message, "OverlayToClientRequest", nullptr);
}

}  // namespace tolvan::service_message_interchange::internals
