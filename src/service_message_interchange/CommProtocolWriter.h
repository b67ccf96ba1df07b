#pragma once

#include "service_message_interchange/ProtocolDeclarations.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::service_message_interchange {

class ConflictDetails;
class QuotaExceededDetails;

// The answer type of one of the client's request types to the communication service; 0 (logged)
// for any other type.
std::uint32_t commServiceRequestTypeToResponseType(std::uint32_t type);

// Writes the communication service's messages (sort 1) on the connection's socket: the client's
// requests and notification, and the service's own notifications for the stand-ins and tests.
// Each operation catches network errors, logs its line and returns false. Frames are logged with
// their type, numbers and sizes only; the client secret and the contents never are. Made for one
// send on the connection's reactor thread.
class CommProtocolWriter : public internals::GenericQovPbWriter {
public:
    using Location = std::pair<std::string, std::string>;

    explicit CommProtocolWriter(Poco::Net::StreamSocket& socket);
    // Through the link's outlet: the link's own writes never wait for the service.
    explicit CommProtocolWriter(internals::FrameOutlet& outlet);

    bool sendStartGameSessionRequest(std::uint32_t sequenceNumber, process_launching::Pid pid,
                                     fundamentals::OverlaySupport overlaySupport);
    bool sendStartStorageSynchronizationRequest(std::uint32_t sequenceNumber, const std::vector<Location>& locations,
                                                const std::string& clientId, const std::string& clientSecret,
                                                std::uint64_t installationId,
                                                protocols::communication_service::SynchronizationPolicy policy,
                                                protocols::communication_service::SynchronizationModifierFlag flags);
    bool sendAbortStorageSynchronizationRequest(std::uint32_t sequenceNumber, const std::string& clientId);
    bool sendConfigureEnvironmentRequest(std::uint32_t sequenceNumber, protocols::communication_service::Region region,
                                         protocols::communication_service::EnvironmentType environment);
    bool sendGameJoinRequestNotification(std::uint64_t inviteSenderId, const std::string& gameClientId,
                                         const std::string& connect);
    bool sendStorageSynchronizationProgressNotification(const std::string& clientId, std::uint32_t numerator,
                                                        std::uint32_t denominator);
    bool sendStorageSynchronizationSuccessNotification(const std::string& clientId);
    bool sendStorageSynchronizationFailureNotification(
        const std::string& clientId,
        const std::optional<protocols::communication_service::StorageSynchronizationFailureNotification_FailureReason>&
            reason,
        const std::optional<ConflictDetails>& conflict, const std::optional<QuotaExceededDetails>& quota);

    bool sendGenericResponse(const qov::protocols::pb::Header& request, qov::protocols::pb::Header_Code code,
                             const std::string& text) override;

private:
    // Sends the content; false after `failure` was logged with the error's text.
    template <typename Failure>
    bool send(std::optional<std::uint32_t> oseq, std::uint32_t type, const std::string& content, Failure&& failure);
};

}  // namespace tolvan::service_message_interchange
