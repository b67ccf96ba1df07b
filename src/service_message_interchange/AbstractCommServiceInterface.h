#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "service_message_interchange/ProtocolDeclarations.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

Q_MOC_INCLUDE(<tolvan_overlay_for_client.pb.h>)

namespace tolvan::service_message_interchange {

// A request's sequence number as its scheduling returned it; 0: nothing was scheduled.
using SequenceNumberType = std::uint32_t;

// The client's one handle on the local communication service, as the game runner and the
// cloud-saves synchronizer hold it. Operations only schedule; every signal is emitted on the
// thread that polls the implementation.
class AbstractCommServiceInterface : public QObject {
    Q_OBJECT
public:
    using StorageLocations = std::vector<std::pair<std::string, std::string>>;

    virtual void start(const std::string& configPath, std::string_view region, std::string_view environment) = 0;
    virtual void stop(bool killService) = 0;
    virtual bool isConnected() const = 0;
    virtual SequenceNumberType
    synchronizeStorage(const StorageLocations& locations, const std::string& clientId, const std::string& clientSecret,
                       std::uint64_t installationId, protocols::communication_service::SynchronizationPolicy policy,
                       protocols::communication_service::SynchronizationModifierFlag flags) = 0;
    virtual SequenceNumberType startGameSession(process_launching::Pid pid, fundamentals::OverlaySupport overlay) = 0;
    virtual SequenceNumberType subscribeToPusherNotificationType(const std::string& topic) = 0;
    virtual void initializeOverlay(SequenceNumberType sequenceNumber, const std::string& data) = 0;
    virtual void initializeOverlayError(SequenceNumberType sequenceNumber, qov::protocols::pb::Header_Code code,
                                        const std::string& errorText) = 0;
    virtual SequenceNumberType passDataToOverlay(process_launching::Pid pid, const std::string& data) = 0;
    virtual void respondToOverlayRequest(SequenceNumberType sequenceNumber, const std::string& data) = 0;
    virtual SequenceNumberType abortCloudSync(const std::string& clientId) = 0;
    virtual void joinGame(unsigned long long inviteSenderId, const std::string& gameClientId,
                          const std::string& connect) = 0;

signals:
    void pusherMessageReceived(const std::string& type, const std::string& content,
                               const tolvan::fundamentals::Optional<unsigned long long>& id);
    void progressNotificationReceived(unsigned numerator, unsigned denominator,
                                      const tolvan::fundamentals::Optional<std::string>& clientId);
    void synchronizationSuccessReceived(const std::string& clientId);
    void synchronizationFailedReceived(
        const std::string& clientId, tolvan::service_message_interchange::CloudSyncResult failureReason,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>& conflictDetails,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>&
            quotaExceededDetails);
    void requestFailed(std::uint32_t seqNum, const std::string& requestName);
    void requestSucceeded(std::uint32_t seqNum, const std::string& requestName);
    void connected();
    void connectingFailed(const tolvan::error_handling::TracedError& error);
    void disconnected();
    void overlayFrontendInitDataRequestReceived(
        std::uint32_t sequenceNumber,
        const tolvan::protocols::overlay_for_client::OverlayFrontendInitDataRequest& request);
    void overlayToClientRequestReceived(std::uint32_t sequenceNumber,
                                        const tolvan::protocols::overlay_for_client::OverlayToClientRequest& request);
};

}  // namespace tolvan::service_message_interchange
