#include "service_message_interchange/internals/CommServiceConnection.h"

#include "fundamentals/OverlaySupport.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "process_launching/Pid.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CommProtocolWriter.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/OverlayProtocol.h"
#include "service_message_interchange/internals/PusherProtocol.h"

#include <fmt/format.h>

#include <qov_pb.pb.h>
#include <tolvan_communication_service.pb.h>
#include <tolvan_overlay_for_client.pb.h>
#include <tolvan_webbroker_service.pb.h>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;
namespace comm = protocols::communication_service;
namespace overlay = protocols::overlay_for_client;
using qov::protocols::pb::Header;

namespace {

// The frame writer of any package, answering with type 0.
class SortedGenericWriter : public GenericQovPbWriter {
public:
    SortedGenericWriter(FrameOutlet& outlet, std::uint32_t sort) : GenericQovPbWriter(outlet, sort) {}
};

template <typename Writer>
std::unique_ptr<Writer> requestErrorWriter(FrameOutlet& outlet, const Header& request)
{
    if constexpr (std::is_same_v<Writer, OverlayProtocolWriter>) {
        (void)request;
        return std::make_unique<OverlayProtocolWriter>(outlet);
    } else {
        return std::make_unique<SortedGenericWriter>(outlet, request.sort());
    }
}

}  // namespace

CommServiceConnection::Validator CommServiceConnection::defaultResponseValidator(const std::string& name)
{
    return [name](const Header& header, const std::string&) {
        if (header.code() == Header::OK || header.code() == Header::ACCEPTED) {
            Logger::Info("'{}' [rseq: {}] was successful.", name, header.rseq());
            return true;
        }
        Logger::Warning("'{}' [rseq: {}] failed with code: {}", name, header.rseq(), static_cast<int>(header.code()));
        problem_reporter::legacy::ProblemReporter::Instance().errorResponseFromCommunicationService(
            name, static_cast<unsigned>(header.code()),
            header.has_error_description() ? header.error_description() : "(unspecified)");
        return false;
    };
}

CommServiceConnection::Validator CommServiceConnection::subscribeTopicResponseValidator(const std::string& topic)
{
    return [topic, base = defaultResponseValidator("SubscribeTopicRequest")](const Header& header,
                                                                             const std::string& content) {
        if (!base(header, content)) {
            return false;
        }
        protocols::webbroker_service::SubscribeTopicResponse response;
        if (!response.ParseFromString(content)) {
            Logger::Error("Could not parse SubscribeTopicResponse [rseq: {}]!", header.rseq());
            return false;
        }
        if (response.topic() != topic) {
            Logger::Error("SubscribeTopicResponse [rseq: {}] contained a different topic ({}) than expected ({})!",
                          header.rseq(), response.topic(), topic);
            return false;
        }
        return true;
    };
}

std::uint32_t CommServiceConnection::queueStartGameSessionRequest(process_launching::Pid pid,
                                                                  fundamentals::OverlaySupport overlaySupport,
                                                                  std::chrono::milliseconds timeout,
                                                                  std::uint8_t attempts)
{
    return queueGenericMessage(
        "StartGameSessionRequest",
        [this, pid, overlaySupport](std::uint32_t oseq) {
            return CommProtocolWriter(outlet()).sendStartGameSessionRequest(oseq, pid, overlaySupport);
        },
        defaultResponseValidator("StartGameSessionRequest"), timeout, attempts);
}

std::uint32_t CommServiceConnection::queueStartStorageSynchronizationRequest(
    const std::vector<Location>& locations, const std::string& clientId, const std::string& clientSecret,
    std::uint64_t installationId, comm::SynchronizationPolicy policy, comm::SynchronizationModifierFlag modifierFlags,
    std::chrono::milliseconds timeout, std::uint8_t attempts)
{
    return queueGenericMessage(
        "StartStorageSynchronizationRequest",
        [this, locations, clientId, clientSecret, installationId, policy, modifierFlags](std::uint32_t oseq) {
            return CommProtocolWriter(outlet()).sendStartStorageSynchronizationRequest(
                oseq, locations, clientId, clientSecret, installationId, policy, modifierFlags);
        },
        defaultResponseValidator("StartStorageSynchronizationRequest"), timeout, attempts);
}

std::uint32_t CommServiceConnection::queueAbortStorageSynchronizationRequest(const std::string& clientId,
                                                                             std::chrono::milliseconds timeout,
                                                                             std::uint8_t attempts)
{
    return queueGenericMessage(
        "AbortStorageSynchronizationRequest",
        [this, clientId](std::uint32_t oseq) {
            return CommProtocolWriter(outlet()).sendAbortStorageSynchronizationRequest(oseq, clientId);
        },
        defaultResponseValidator("AbortStorageSynchronizationRequest"), timeout, attempts);
}

std::uint32_t CommServiceConnection::queueConfigureEnvironmentRequest(comm::Region region,
                                                                      comm::EnvironmentType environmentType,
                                                                      std::chrono::milliseconds timeout,
                                                                      std::uint8_t attempts)
{
    return queueGenericMessage(
        "ConfigureEnvironmentRequest",
        [this, region, environmentType](std::uint32_t oseq) {
            return CommProtocolWriter(outlet()).sendConfigureEnvironmentRequest(oseq, region, environmentType);
        },
        defaultResponseValidator("ConfigureEnvironmentRequest"), timeout, attempts);
}

std::uint32_t CommServiceConnection::queueGameJoinRequestNotification(std::uint64_t inviteSenderId,
                                                                      const std::string& gameClientId,
                                                                      const std::string& connect)
{
    return queueGenericMessage(
        "GameJoinRequestNotification",
        [this, inviteSenderId, gameClientId, connect](std::uint32_t) {
            return CommProtocolWriter(outlet()).sendGameJoinRequestNotification(inviteSenderId, gameClientId, connect);
        },
        {}, std::chrono::milliseconds(0), 0);
}

std::uint32_t CommServiceConnection::queueSubscribeTopicRequest(const std::string& topic,
                                                                std::chrono::milliseconds timeout,
                                                                std::uint8_t attempts)
{
    return queueGenericMessage(
        "SubscribeTopicRequest",
        [this, topic](std::uint32_t oseq) {
            return PusherProtocolWriter(outlet()).sendSubscribeTopicRequest(oseq, topic);
        },
        subscribeTopicResponseValidator(topic), timeout, attempts);
}

std::uint32_t CommServiceConnection::queueClientToOverlayRequest(process_launching::Pid pid, const std::string& data,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::uint8_t attempts)
{
    return queueGenericMessage(
        "ClientToOverlayRequest",
        [this, pid, data](std::uint32_t oseq) {
            return OverlayProtocolWriter(outlet()).sendClientToOverlayRequest(
                oseq, static_cast<std::uint32_t>(pid.value()), data);
        },
        defaultResponseValidator("ClientToOverlayRequest"), timeout, attempts);
}

std::uint32_t CommServiceConnection::queueOverlayFrontendInitDataResponse(std::uint32_t rseq, Header::Code code,
                                                                          const std::string& data,
                                                                          const std::string& errorText)
{
    return queueGenericMessage(
        "OverlayFrontendInitDataResponse",
        [this, rseq, code, data, errorText](std::uint32_t) {
            return OverlayProtocolWriter(outlet()).sendOverlayFrontendInitDataResponse(rseq, code, data, errorText);
        },
        {}, std::chrono::milliseconds(0), 0);
}

std::uint32_t CommServiceConnection::queueOverlayToClientResponse(std::uint32_t rseq, Header::Code code,
                                                                  const std::string& data, const std::string& errorText)
{
    return queueGenericMessage(
        "OverlayToClientResponse",
        [this, rseq, code, data, errorText](std::uint32_t) {
            return OverlayProtocolWriter(outlet()).sendOverlayToClientResponse(rseq, code, data, errorText);
        },
        {}, std::chrono::milliseconds(0), 0);
}

void CommServiceConnection::handleRequest(const Header& header, const std::string& content)
{
    if (header.sort() == overlay::MESSAGE_SORT) {
        if (header.type() == overlay::OVERLAY_TO_CLIENT_REQUEST) {
            handleOverlayToClientRequest(header, content);
            return;
        }
        if (header.type() == overlay::OVERLAY_FRONTEND_INIT_DATA_REQUEST) {
            handleOverlayFrontendInitDataRequest(header, content);
            return;
        }
        Logger::Warning("Could not handle a request from overlay with sort -- {}, type -- {}, oseq -- {}.",
                        header.sort(), header.type(), header.oseq());
    } else {
        Logger::Warning("Could not handle a request with sort -- {}, type -- {}, oseq -- {}.", header.sort(),
                        header.type(), header.oseq());
    }
    const std::string name = fmt::format("[sort -- {}, type -- {}]", header.sort(), header.type());
    handleGenericRequestError<GenericQovPbWriter>(header, name, name, "unknown request", Header::NOT_IMPLEMENTED);
}

void CommServiceConnection::handleOverlayFrontendInitDataRequest(const Header& header, const std::string& content)
{
    overlay::OverlayFrontendInitDataRequest request;
    if (OverlayProtocolReader::ParseOverlayFrontendInitDataRequest(header, content, request)) {
        const std::lock_guard lock(m_mutex);
        post([this, oseq = header.oseq(), request] { emit overlayFrontendInitDataRequestReceived(oseq, request); });
        return;
    }
    handleGenericRequestError<OverlayProtocolWriter>(header, "OverlayFrontendInitDataRequest",
                                                     "OverlayFrontendInitDataResponse", "parsing error",
                                                     Header::BAD_REQUEST);
}

void CommServiceConnection::handleOverlayToClientRequest(const Header& header, const std::string& content)
{
    overlay::OverlayToClientRequest request;
    if (OverlayProtocolReader::ParseOverlayToClientRequest(header, content, request)) {
        const std::lock_guard lock(m_mutex);
        post([this, oseq = header.oseq(), request] { emit overlayToClientRequestReceived(oseq, request); });
        return;
    }
    handleGenericRequestError<OverlayProtocolWriter>(header, "OverlayToClientRequest", "OverlayToClientResponse",
                                                     "parsing error", Header::BAD_REQUEST);
}

template <typename Writer>
void CommServiceConnection::handleGenericRequestError(const Header& header, const std::string& requestName,
                                                      const std::string& responseName, const std::string& errorText,
                                                      Header::Code code)
{
    Logger::Warning("Failed to handle {} ({}), queuing error response.", requestName, errorText);
    queueGenericMessage(
        responseName,
        [this, request = header, description = requestName + ": " + errorText, code](std::uint32_t) {
            return requestErrorWriter<Writer>(outlet(), request)->sendGenericResponse(request, code, description);
        },
        {}, std::chrono::milliseconds(0), 0);
}

}  // namespace tolvan::service_message_interchange::internals
