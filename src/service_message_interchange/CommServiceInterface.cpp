#include "service_message_interchange/CommServiceInterface.h"

#include "fundamentals/OverlaySupport.h"
#include "fundamentals/StdChronoClock.h"
#include "process_launching/Pid.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "service_message_interchange/internals/CommProtocolReader.h"
#include "service_message_interchange/internals/CommServiceConnection.h"
#include "service_message_interchange/internals/CommServiceEmitters.h"
#include "service_message_interchange/internals/EnvironmentSelection.h"
#include "service_message_interchange/internals/PusherProtocol.h"

#include <qov_pb.pb.h>
#include <tolvan_communication_service.pb.h>
#include <tolvan_webbroker_service.pb.h>

#include <iterator>
#include <utility>
#include <variant>

namespace tolvan::service_message_interchange {

using service_library::Logger;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds configureEnvironmentTimeout = 60000ms;
constexpr std::chrono::milliseconds storageSynchronizationTimeout = 10000ms;
constexpr std::chrono::milliseconds gameSessionTimeout = 1500ms;
constexpr std::chrono::milliseconds subscriptionTimeout = 1500ms;
constexpr std::chrono::milliseconds overlayDataTimeout = 300000ms;
constexpr std::chrono::milliseconds abortTimeout = 300000ms;
constexpr std::uint8_t commServiceResends = 10;
constexpr std::chrono::milliseconds reconnectInterval = 1500ms;
constexpr std::uint8_t reconnectAttempts = 10;

}  // namespace

CommServiceInterface::CommServiceInterface(std::uint16_t port) : m_port(port) {}

CommServiceInterface::CommServiceInterface(std::unique_ptr<internals::ServiceLauncher> launcher,
                                           authentication::UserOnlineState& onlineState, std::uint16_t port)
    : m_port(port),
      m_connection(launcher ? std::make_unique<internals::CommServiceConnection>(std::move(launcher), onlineState, port,
                                                                                 reconnectInterval, reconnectAttempts,
                                                                                 fundamentals::stdChronoClock)
                            : nullptr)
{
    if (m_connection) {
        connectSignals();
    }
}

CommServiceInterface::~CommServiceInterface()
{
    // The link's threads end before the emitters they could still queue are released.
    m_connection.reset();
}

void CommServiceInterface::connectSignals()
{
    using internals::CommServiceConnection;
    auto* link = m_connection.get();
    connect(
        link, &CommServiceConnection::connected, this,
        [this] { queueEmitter(std::make_shared<internals::ConnectedEmitter>(*this)); }, Qt::DirectConnection);
    connect(
        link, &CommServiceConnection::connectingFailed, this,
        [this](const error_handling::TracedError& error) {
            queueEmitter(std::make_shared<internals::FailedConnectingEmitter>(*this, error));
        },
        Qt::DirectConnection);
    connect(
        link, &CommServiceConnection::disconnected, this,
        [this] { queueEmitter(std::make_shared<internals::DisconnectedEmitter>(*this)); }, Qt::DirectConnection);
    connect(
        link, &CommServiceConnection::messageReceived, this,
        [this](const qov::protocols::pb::Header& header, const std::string& content) {
            onMessageReceived(header, content);
        },
        Qt::DirectConnection);
    connect(
        link, &CommServiceConnection::requestFailed, this,
        [this](std::uint32_t oseq, const std::string& name) {
            queueEmitter(std::make_shared<internals::RequestFailedEmitter>(*this, oseq, name));
        },
        Qt::DirectConnection);
    connect(
        link, &CommServiceConnection::requestSucceeded, this,
        [this](std::uint32_t oseq, const std::string& name) {
            queueEmitter(std::make_shared<internals::RequestSucceededEmitter>(*this, oseq, name));
        },
        Qt::DirectConnection);
    connect(
        link, &CommServiceConnection::overlayFrontendInitDataRequestReceived, this,
        [this](std::uint32_t oseq, const protocols::overlay_for_client::OverlayFrontendInitDataRequest& request) {
            queueEmitter(
                std::make_shared<internals::OverlayFrontendInitDataRequestReceivedEmitter>(*this, oseq, request));
        },
        Qt::DirectConnection);
    connect(
        link, &CommServiceConnection::overlayToClientRequestReceived, this,
        [this](std::uint32_t oseq, const protocols::overlay_for_client::OverlayToClientRequest& request) {
            queueEmitter(std::make_shared<internals::OverlayToClientRequestReceivedEmitter>(*this, oseq, request));
        },
        Qt::DirectConnection);
}

void CommServiceInterface::queueEmitter(std::shared_ptr<internals::CommServiceEmitter> emitter)
{
    const std::lock_guard lock(m_mutex);
    m_emitters.push_back(std::move(emitter));
}

void CommServiceInterface::processPendingSignals()
{
    for (;;) {
        // The whole backlog under one lock; what receivers queue meanwhile comes after it.
        decltype(m_emitters) batch;
        {
            const std::lock_guard lock(m_mutex);
            if (m_emitters.empty()) {
                return;
            }
            batch.swap(m_emitters);
        }
        // Receivers may call back in and queue more: the lock is not held while they run.
        for (std::size_t index = 0; index < batch.size(); ++index) {
            try {
                batch[index]->doEmit();
            } catch (...) {
                // A receiver that throws leaves the emitters after its own waiting, in order.
                const std::lock_guard lock(m_mutex);
                m_emitters.insert(m_emitters.begin(),
                                  std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(index) + 1),
                                  std::make_move_iterator(batch.end()));
                throw;
            }
        }
    }
}

void CommServiceInterface::serviceCalls()
{
    processPendingSignals();
    if (m_connection) {
        m_connection->clearTimedOutRequests();
    }
}

void CommServiceInterface::onMessageReceived(const qov::protocols::pb::Header& header, const std::string& content)
{
    switch (header.sort()) {
    case protocols::communication_service::MESSAGE_SORT:
        onCommunicationServiceMessageReceived(header, content);
        break;
    case protocols::webbroker_service::MESSAGE_SORT:
        onPusherMessageReceived(header, content);
        break;
    default:
        Logger::Warning("Received an unrecognized adhoc message from Communication Service: sort -- {}, type -- {}",
                        header.sort(), header.type());
        break;
    }
}

void CommServiceInterface::onCommunicationServiceMessageReceived(const qov::protocols::pb::Header& header,
                                                                 const std::string& content)
{
    auto notification = internals::decodeCommServiceNotification(header, content);
    if (!notification) {
        return;
    }
    if (auto* progress = std::get_if<internals::StorageSynchronizationProgress>(&*notification)) {
        queueEmitter(std::make_shared<internals::ProgressNotificationEmitter>(
            *this, progress->numerator, progress->denominator, std::move(progress->clientId)));
    } else if (auto* success = std::get_if<internals::StorageSynchronizationSuccess>(&*notification)) {
        queueEmitter(std::make_shared<internals::SynchronizationSuccessEmitter>(*this, std::move(success->clientId)));
    } else if (auto* failure = std::get_if<internals::StorageSynchronizationFailure>(&*notification)) {
        queueEmitter(std::make_shared<internals::SynchronizationFailureEmitter>(
            *this, std::move(failure->clientId), failure->result, std::move(failure->conflictDetails),
            std::move(failure->quotaExceededDetails)));
    }
}

void CommServiceInterface::onPusherMessageReceived(const qov::protocols::pb::Header& header, const std::string& content)
{
    auto push = internals::decodePusherNotification(header, content);
    if (push) {
        queueEmitter(std::make_shared<internals::PusherMessageEmitter>(*this, std::move(push->topic),
                                                                       std::move(push->content), std::move(push->id)));
    }
}

void CommServiceInterface::start(const std::string& configPath, std::string_view region, std::string_view environment)
{
    bool logNotInstalled = false;
    {
        const std::lock_guard lock(m_mutex);
        m_starts.push_back({configPath, std::string(region), std::string(environment)});
        logNotInstalled = !m_connection && !m_notInstalledLogged;
        m_notInstalledLogged = m_notInstalledLogged || logNotInstalled;
    }
    if (!m_connection) {
        if (logNotInstalled) {
            Logger::Info("The Communication Service is not installed, so it is not started.");
        }
        return;
    }
    if (!configPath.empty()) {
        setupCommServiceConfiguration(configPath, region, environment);
    }
    m_connection->start();
    if (region.empty() || environment.empty()) {
        return;
    }
    m_connection->queueConfigureEnvironmentRequest(internals::regionFromText(region),
                                                   internals::environmentTypeFromText(environment),
                                                   configureEnvironmentTimeout, commServiceResends);
}

void CommServiceInterface::stop(bool killService)
{
    {
        const std::lock_guard lock(m_mutex);
        m_stops.push_back(killService);
    }
    if (m_connection) {
        m_connection->stop(killService);
    }
}

bool CommServiceInterface::isConnected() const
{
    return m_connection && m_connection->isConnected();
}

SequenceNumberType
CommServiceInterface::synchronizeStorage(const StorageLocations& locations, const std::string& clientId,
                                         const std::string& clientSecret, std::uint64_t installationId,
                                         protocols::communication_service::SynchronizationPolicy policy,
                                         protocols::communication_service::SynchronizationModifierFlag flags)
{
    return m_connection ? m_connection->queueStartStorageSynchronizationRequest(
                              locations, clientId, clientSecret, installationId, policy, flags,
                              storageSynchronizationTimeout, commServiceResends)
                        : 0;
}

SequenceNumberType CommServiceInterface::startGameSession(process_launching::Pid pid,
                                                          fundamentals::OverlaySupport overlay)
{
    return m_connection
               ? m_connection->queueStartGameSessionRequest(pid, overlay, gameSessionTimeout, commServiceResends)
               : 0;
}

SequenceNumberType CommServiceInterface::subscribeToPusherNotificationType(const std::string& topic)
{
    {
        const std::lock_guard lock(m_mutex);
        m_subscriptions.push_back(topic);
    }
    m_subscribed.notify_all();
    return m_connection ? m_connection->queueSubscribeTopicRequest(topic, subscriptionTimeout, commServiceResends) : 0;
}

void CommServiceInterface::initializeOverlay(SequenceNumberType sequenceNumber, const std::string& data)
{
    if (m_connection) {
        m_connection->queueOverlayFrontendInitDataResponse(sequenceNumber, qov::protocols::pb::Header::OK, data, "");
    } else {
        recordOverlaySend({OverlaySend::Kind::InitData, sequenceNumber, {}, qov::protocols::pb::Header::OK, data});
    }
}

void CommServiceInterface::initializeOverlayError(SequenceNumberType sequenceNumber,
                                                  qov::protocols::pb::Header_Code code, const std::string& errorText)
{
    if (m_connection) {
        m_connection->queueOverlayFrontendInitDataResponse(sequenceNumber, code, "", errorText);
    } else {
        recordOverlaySend({OverlaySend::Kind::InitError, sequenceNumber, {}, code, errorText});
    }
}

SequenceNumberType CommServiceInterface::passDataToOverlay(process_launching::Pid pid, const std::string& data)
{
    if (!m_connection) {
        recordOverlaySend({OverlaySend::Kind::Data, 0, pid, qov::protocols::pb::Header::OK, data});
        return 0;
    }
    return m_connection->queueClientToOverlayRequest(pid, data, overlayDataTimeout, commServiceResends);
}

void CommServiceInterface::respondToOverlayRequest(SequenceNumberType sequenceNumber, const std::string& data)
{
    if (m_connection) {
        m_connection->queueOverlayToClientResponse(sequenceNumber, qov::protocols::pb::Header::OK, data, "");
    } else {
        recordOverlaySend({OverlaySend::Kind::Response, sequenceNumber, {}, qov::protocols::pb::Header::OK, data});
    }
}

void CommServiceInterface::recordOverlaySend(OverlaySend send)
{
    const std::lock_guard lock(m_mutex);
    m_overlaySends.push_back(std::move(send));
}

std::vector<CommServiceInterface::OverlaySend> CommServiceInterface::overlaySends() const
{
    const std::lock_guard lock(m_mutex);
    return m_overlaySends;
}

SequenceNumberType CommServiceInterface::abortCloudSync(const std::string& clientId)
{
    return m_connection
               ? m_connection->queueAbortStorageSynchronizationRequest(clientId, abortTimeout, commServiceResends)
               : 0;
}

void CommServiceInterface::joinGame(unsigned long long inviteSenderId, const std::string& gameClientId,
                                    const std::string& connect)
{
    {
        const std::lock_guard lock(m_mutex);
        m_joins.push_back({inviteSenderId, gameClientId, connect});
    }
    if (m_connection) {
        m_connection->queueGameJoinRequestNotification(inviteSenderId, gameClientId, connect);
    }
}

std::vector<CommServiceInterface::StartRequest> CommServiceInterface::startRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_starts;
}

std::vector<bool> CommServiceInterface::stopRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_stops;
}

std::vector<CommServiceInterface::JoinGameRequest> CommServiceInterface::joinGameRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_joins;
}

std::vector<std::string> CommServiceInterface::subscriptionRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_subscriptions;
}

bool CommServiceInterface::waitForSubscriptionRequestsForTesting(std::size_t count,
                                                                 std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_subscribed.wait_for(lock, timeout, [this, count] { return m_subscriptions.size() >= count; });
}

void CommServiceInterface::queueConnectedForTesting()
{
    queueEmitter(std::make_shared<internals::ConnectedEmitter>(*this));
}

void CommServiceInterface::queueDisconnectedForTesting()
{
    queueEmitter(std::make_shared<internals::DisconnectedEmitter>(*this));
}

void CommServiceInterface::queuePusherMessageForTesting(const std::string& type, const std::string& content,
                                                        const fundamentals::Optional<unsigned long long>& id)
{
    queueEmitter(std::make_shared<internals::PusherMessageEmitter>(*this, type, content, id));
}

}  // namespace tolvan::service_message_interchange
