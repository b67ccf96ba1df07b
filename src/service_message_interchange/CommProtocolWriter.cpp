#include "service_message_interchange/CommProtocolWriter.h"

#include "fundamentals/OverlaySupport.h"
#include "process_launching/Pid.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CloudSyncDialogs.h"

#include <Poco/Exception.h>

#include <qov_pb.pb.h>
#include <tolvan_communication_service.pb.h>

namespace tolvan::service_message_interchange {

using service_library::Logger;
namespace comm = protocols::communication_service;

std::uint32_t commServiceRequestTypeToResponseType(std::uint32_t type)
{
    switch (type) {
    case comm::START_GAME_SESSION_REQUEST:
        return comm::START_GAME_SESSION_RESPONSE;
    case comm::START_STORAGE_SYNCHRONIZATION_REQUEST:
        return comm::START_STORAGE_SYNCHRONIZATION_RESPONSE;
    case comm::ABORT_STORAGE_SYNCHRONIZATION_REQUEST:
        return comm::ABORT_STORAGE_SYNCHRONIZATION_RESPONSE;
    case comm::CONFIGURE_ENVIRONMENT_REQUEST:
        return comm::CONFIGURE_ENVIRONMENT_RESPONSE;
    default:
        Logger::Warning("Unknown communication_service header type: {}.", type);
        return 0;
    }
}

CommProtocolWriter::CommProtocolWriter(Poco::Net::StreamSocket& socket) : GenericQovPbWriter(socket, comm::MESSAGE_SORT)
{
}

CommProtocolWriter::CommProtocolWriter(internals::FrameOutlet& outlet) : GenericQovPbWriter(outlet, comm::MESSAGE_SORT)
{
}

template <typename Failure>
bool CommProtocolWriter::send(std::optional<std::uint32_t> oseq, std::uint32_t type, const std::string& content,
                              Failure&& failure)
{
    try {
        sendContentImpl(oseq, std::nullopt, type, content, std::nullopt, "", nullptr);
        return true;
    } catch (const Poco::Exception& error) {
        failure(error.displayText());
    } catch (const std::exception& error) {
        failure(std::string(error.what()));
    }
    return false;
}

bool CommProtocolWriter::sendStartGameSessionRequest(std::uint32_t sequenceNumber, process_launching::Pid pid,
                                                     fundamentals::OverlaySupport overlaySupport)
{
    comm::StartGameSessionRequest request;
    request.set_game_pid(static_cast<std::uint32_t>(pid.value()));
    switch (overlaySupport) {
    case fundamentals::OverlaySupport::NotAvailable:
        request.set_overlay_support(comm::StartGameSessionRequest::OVERLAY_SUPPORT_NOT_AVAILABLE);
        break;
    case fundamentals::OverlaySupport::Disabled:
        request.set_overlay_support(comm::StartGameSessionRequest::OVERLAY_SUPPORT_DISABLED);
        break;
    case fundamentals::OverlaySupport::Enabled:
        request.set_overlay_support(comm::StartGameSessionRequest::OVERLAY_SUPPORT_ENABLED);
        break;
    default:
        // Never a known value by accident: the service applies the schema's default.
        Logger::Warning("Unknown OverlaySupport value: {}. Using default as specified in the protocol.",
                        static_cast<std::int32_t>(overlaySupport));
        break;
    }
    return send(sequenceNumber, comm::START_GAME_SESSION_REQUEST, request.SerializeAsString(),
                [](const std::string& error) { Logger::Error("Error sending StartOverlaySessionRequest: {}", error); });
}

bool CommProtocolWriter::sendStartStorageSynchronizationRequest(
    std::uint32_t sequenceNumber, const std::vector<Location>& locations, const std::string& clientId,
    const std::string& clientSecret, std::uint64_t installationId, comm::SynchronizationPolicy policy,
    comm::SynchronizationModifierFlag flags)
{
    comm::StartStorageSynchronizationRequest request;
    for (const auto& [name, path] : locations) {
        auto* location = request.add_locations();
        location->set_name(name);
        location->set_path(path);
    }
    request.set_client_id(clientId);
    request.set_client_secret(clientSecret);
    request.set_installation_id(installationId);
    request.set_policy(policy);
    request.set_modifier_flags(static_cast<std::uint32_t>(flags));
    return send(sequenceNumber, comm::START_STORAGE_SYNCHRONIZATION_REQUEST, request.SerializeAsString(),
                [&clientId](const std::string& error) {
                    Logger::Error("Error sending StartStorageSynchronizationRequest for clientId {} with error {}.",
                                  clientId, error);
                });
}

bool CommProtocolWriter::sendAbortStorageSynchronizationRequest(std::uint32_t sequenceNumber,
                                                                const std::string& clientId)
{
    comm::AbortStorageSynchronizationRequest request;
    request.set_client_id(clientId);
    return send(
        sequenceNumber, comm::ABORT_STORAGE_SYNCHRONIZATION_REQUEST, request.SerializeAsString(),
        [](const std::string& error) { Logger::Error("Error sending AbortStorageSynchronizationRequest: {}", error); });
}

bool CommProtocolWriter::sendConfigureEnvironmentRequest(std::uint32_t sequenceNumber, comm::Region region,
                                                         comm::EnvironmentType environment)
{
    comm::ConfigureEnvironmentRequest request;
    request.set_environment(environment);
    request.set_region(region);
    return send(
        sequenceNumber, comm::CONFIGURE_ENVIRONMENT_REQUEST, request.SerializeAsString(),
        [](const std::string& error) { Logger::Error("Error sending ConfigureEnvironmentRequest: {}", error); });
}

bool CommProtocolWriter::sendGameJoinRequestNotification(std::uint64_t inviteSenderId, const std::string& gameClientId,
                                                         const std::string& connect)
{
    comm::GameJoinRequestNotification notification;
    notification.set_invite_sender_id(inviteSenderId);
    notification.set_connection_string(connect);
    notification.set_client_id(gameClientId);
    return send(
        std::nullopt, comm::GAME_JOIN_REQUEST_NOTIFICATION, notification.SerializeAsString(),
        [](const std::string& error) { Logger::Error("Error sending GameJoinRequestNotification: {}", error); });
}

bool CommProtocolWriter::sendStorageSynchronizationProgressNotification(const std::string& clientId,
                                                                        std::uint32_t numerator,
                                                                        std::uint32_t denominator)
{
    comm::StorageSynchronizationProgressNotification notification;
    notification.set_current(numerator);
    notification.set_total(denominator);
    notification.set_client_id(clientId);
    return send(std::nullopt, comm::STORAGE_SYNCHRONIZATION_PROGRESS_NOTIFICATION, notification.SerializeAsString(),
                [](const std::string& error) {
                    Logger::Error("Error sending StorageSynchronizationProgressNotification: {}", error);
                });
}

bool CommProtocolWriter::sendStorageSynchronizationSuccessNotification(const std::string& clientId)
{
    comm::StorageSynchronizationSuccessNotification notification;
    notification.set_client_id(clientId);
    return send(std::nullopt, comm::STORAGE_SYNCHRONIZATION_SUCCESS_NOTIFICATION, notification.SerializeAsString(),
                [](const std::string& error) {
                    Logger::Error("Error sending StorageSynchronizationSuccessNotification: {}", error);
                });
}

bool CommProtocolWriter::sendStorageSynchronizationFailureNotification(
    const std::string& clientId,
    const std::optional<comm::StorageSynchronizationFailureNotification_FailureReason>& reason,
    const std::optional<ConflictDetails>& conflict, const std::optional<QuotaExceededDetails>& quota)
{
    comm::StorageSynchronizationFailureNotification notification;
    notification.set_client_id(clientId);
    if (reason) {
        notification.set_failure_reason(*reason);
    }
    if (conflict) {
        notification.mutable_conflict_details()->set_local_time(conflict->localTime);
        notification.mutable_conflict_details()->set_remote_time(conflict->remoteTime);
    }
    if (quota) {
        auto* details = notification.mutable_quota_exceeded_details();
        details->set_quota_bytes(quota->quota);
        details->set_quota_used_bytes(quota->quotaUsed);
        details->set_to_upload_bytes(quota->toUpload);
        details->set_additional_bytes(quota->additional);
    }
    return send(std::nullopt, comm::STORAGE_SYNCHRONIZATION_FAILURE_NOTIFICATION, notification.SerializeAsString(),
                [](const std::string& error) {
                    Logger::Error("Error sending StorageSynchronizationFailureNotification: {}", error);
                });
}

bool CommProtocolWriter::sendGenericResponse(const qov::protocols::pb::Header& request,
                                             qov::protocols::pb::Header_Code code, const std::string& text)
{
    return sendGenericResponseImpl(request, commServiceRequestTypeToResponseType(request.type()), code, text, nullptr);
}

}  // namespace tolvan::service_message_interchange
