/*
 * Turns client actions, focus signals and queued download records into metrics events for the
 * backend. A visit() overload copies what it needs out of the action, sendEvent() wraps it in a
 * call that adds date and uuid, and sendMetrics() hands that to the shared executor, where it
 * first waits for the client to be online. Focus and blur also open and close the visit in the
 * tracker, whose id goes into the request headers. shutdown() sends one last event on an executor
 * of its own, and its outcome arrives through processData(), which must therefore be called until
 * the end has been announced.
 */
#include "client_metrics/MetricsManager.h"

#include "authentication/ClientAuthenticatedAction.h"
#include "authentication/OnlineStateMonitor.h"
#include "client_metrics/internals/MetricsSender.h"
#include "communication/Actions.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "frontend_communication/FrontendMetricsAction.h"
#include "frontend_communication/SettingChangedMetricsAction.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Utilities.h"
#include "fundamentals/Waiting.h"
#include "http/FailureAtStop.h"
#include "metrics/MetricsApi.h"
#include "metrics/UserVisitTracker.h"
#include "preferences/ConfigPreferences.h"
#include "presence/PresenceActions.h"
#include "service_library/Logger.h"
#include "user_library/PlayTaskActions.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <unordered_map>

namespace tolvan::client_metrics {

using fundamentals::AbortSignal;
using fundamentals::metrics::MetricsEventType;
using service_library::Logger;

namespace {

// Polling every 300 ms, a task looks at the online state about 200 times before its minute is
// over.
constexpr std::chrono::milliseconds metricsManagerOfflinePoll{300};
constexpr std::chrono::minutes metricsManagerOfflineWait{1};
// Within the stop's bound for the metrics step: a client that is offline as it stops does not wait long.
constexpr std::chrono::seconds metricsManagerClosingOfflineWait{1};
const std::string metricsManagerClosingType = "client_blurred";

std::string metricsManagerUuid()
{
    return fundamentals::generateUuid().toStdString();
}

std::string metricsManagerTypeName(MetricsEventType type)
{
    return fmt::format("{}", type);
}

// Waits while the client is offline and the operation goes on, at most `timeout` on the clock.
template <typename Timeout>
void metricsManagerWaitOnline(const AbortSignal& abort, const MetricsManager::Clock& clock, const Timeout& timeout)
{
    // The wait ends on coming online, on an abort or on the timeout, and does not tell which, so
    // the caller must not take its return as a sign of being online.
    fundamentals::waitWhile([&abort] { return !abort && authentication::OnlineStateMonitor::Instance().isOffline(); },
                            clock, metricsManagerOfflinePoll, timeout);
}

}  // namespace

MetricsManager::MetricsManager(scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                               presence::Presence presence, const Clock& clock)
    : m_clientInstanceId(preferences::initializeClientInstanceId()), m_focusProcessor(clock), m_clock(clock),
      m_visitTracker(std::make_shared<metrics::UserVisitTracker>(clock)), m_executor(executor),
      m_closingExecutor("Shutdown metrics executor", 1), m_sender(sender), m_presence(presence)
{
    // From here on the sender can ask for the instance and visit headers, before the first event
    // is queued.
    m_sender.addExtraHeadersProvider(metricsHeadersProvider());
    // With direct connections the slots run inside the processor's emit, so the visit is opened or
    // closed before the processor goes on to its next change.
    connect(&m_focusProcessor, &ApplicationFocusMetricsProcessor::sendClientFocused, this,
            &MetricsManager::onSendClientFocused, Qt::DirectConnection);
    connect(&m_focusProcessor, &ApplicationFocusMetricsProcessor::sendClientBlurred, this,
            &MetricsManager::onSendClientBlurred, Qt::DirectConnection);
}

MetricsManager::~MetricsManager()
{
    // The closing event's producer must not outlive what it was given.
    m_closingExecutor.shutdown();
}

std::string MetricsManager::createLoginVisitId()
{
    m_visitTracker->startVisitTracking(metricsManagerUuid());
    // The id is read back from the tracker, so the caller gets the one the tracker holds, or an
    // empty string if it holds none.
    return m_visitTracker->visitId().valueOr(std::string());
}

http::ExtraHeadersProvider MetricsManager::metricsHeadersProvider() const
{
    // The HTTP layer keeps the provider beyond the manager: it holds the tracker only weakly.
    return http::ExtraHeadersProvider(
        [id = m_clientInstanceId, weakTracker = std::weak_ptr<metrics::UserVisitTracker>(m_visitTracker)] {
            // The visit id is looked up at each call of the provider, so headers follow the visit
            // of that moment. Once the tracker is gone they are still built, with the instance id
            // and no visit id.
            const auto tracker = weakTracker.lock();
            const auto headers =
                metrics::createHeadersData(id, tracker ? tracker->visitId() : fundamentals::Optional<std::string>());
            return std::unordered_map<std::string, std::string>(headers.begin(), headers.end());
        });
}

void MetricsManager::sendMetrics(std::function<void(const AbortSignal&)> producer, const std::string& type,
                                 std::function<void(bool)> callback)
{
    // A refused event does not call the callback, so a caller must not wait for it. The flag is
    // set only in finishShutdown(); while the closing event is still under way, other events are
    // accepted.
    if (m_shutdown) {
        Logger::Info("Not sending metrics event of type {}, because client is shutting down.", type);
        return;
    }
    // The task holds the clock and the sender by reference, so both must stay alive until the
    // executor is done with it.
    const Clock& clock = m_clock;
    m_executor.runProducer(
        fmt::format("Sending '{}' metrics to backend", type),
        [producer = std::move(producer), &clock](const AbortSignal& abort) {
            // After a minute offline the producer runs all the same, and the request then succeeds
            // or fails by itself; the event is not dropped here.
            metricsManagerWaitOnline(abort, clock, metricsManagerOfflineWait);
            producer(abort);
            // The value carries no information: failure is told by an exception, which leads to
            // the error handler below.
            return true;
        },
        [type, callback](bool&&) {
            Logger::Debug("Successfully uploaded '{}' metrics to backend.", type);
            if (callback) {
                callback(true);
            }
        },
        [type, callback, &sender = m_sender](const std::exception& error) {
            // The request may be one the client's stop refused or cut, no failure of the backend's.
            http::logFailureUnlessTheStop(sender, error, fmt::format("Failed to upload '{}' metrics to backend", type),
                                          fmt::format("The '{}' metrics are not uploaded", type));
            if (callback) {
                callback(false);
            }
        });
}

// `type` only labels the task and its log lines; what is sent depends on the MetricsSender method
// that `call` picks. As `call` runs later on the executor, it must own its data and not refer to
// the action.
void MetricsManager::sendEvent(const std::string& type, EventCall call)
{
    http::AuthenticatedRequestSender& sender = m_sender;
    sendMetrics(
        [&sender, call = std::move(call)](const AbortSignal& abort) {
            internals::MetricsSender metrics(abort, sender);
            // Date and uuid are made after the online wait, so the date is that of the sending. An
            // action at 12:00:00 on a client that comes online 40 s later is dated 12:00:40.
            call(metrics, fundamentals::chrono_algorithms::iso8601Now(), metricsManagerUuid());
        },
        type, {});
}

void MetricsManager::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void MetricsManager::visit(const authentication::ClientAuthenticatedAction& action)
{
    // Only the authorization code counts as a manual login; any other method is reported as
    // automatic.
    const auto type = action.method() == authentication::AuthenticationMethod::AuthorizationCode
                          ? fundamentals::metrics::AuthorizationType::Manual
                          : fundamentals::metrics::AuthorizationType::AutoAuthorized;
    sendEvent(metricsManagerTypeName(MetricsEventType::ClientAuthorized),
              [type, presence = m_presence](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendClientAuthorizedMetricsData(date, uuid, type, presence);
              });
}

void MetricsManager::visit(const communication::ClientLaunchMetricsAction& action)
{
    sendEvent(metricsManagerTypeName(MetricsEventType::ClientLaunched),
              [type = action.launchType(), campaign = action.campaignParameters()](auto& metrics, const auto& date,
                                                                                   const auto& uuid) {
                  metrics.sendClientLaunchMetricsData(date, uuid, type, campaign);
              });
}

void MetricsManager::visit(const frontend_communication::FrontendMetricsAction& action)
{
    // An event from the page also starts visit tracking, so a later blur can be reported even if
    // no focus was.
    m_visitTracker->startVisitTracking(metricsManagerUuid());
    fundamentals::Optional<Poco::JSON::Object> data;
    // Without data the optional stays empty and the event is sent all the same.
    if (action.data().hasValue()) {
        data = action.data()->object();
    }
    // The page's own date goes out unchanged.
    sendEvent(action.eventType(), [type = action.eventType(), eventDate = action.date(),
                                   data = std::move(data)](auto& metrics, const auto&, const auto& uuid) {
        metrics.sendFrontendMetricsData(eventDate, uuid, type, data);
    });
}

void MetricsManager::visit(const frontend_communication::SettingChangedMetricsAction& action)
{
    // The check must come first, because the capture below dereferences the pointer.
    if (action.metrics().isNull()) {
        Logger::Warning("MetricsManager won't process SettingChangedMetricsAction as the parameter is null.");
        return;
    }
    // The object is copied, not the pointer, so the task has its own when it runs, whatever
    // becomes of the action.
    sendEvent(metricsManagerTypeName(MetricsEventType::SettingsChanged),
              [settings = Poco::JSON::Object(*action.metrics())](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendSettingsChangedMetricsData(date, uuid, settings);
              });
}

void MetricsManager::visit(const communication::GameInstalledMetricsAction& action)
{
    // The failure reason is passed on whether or not the installation succeeded.
    sendEvent(metricsManagerTypeName(MetricsEventType::GameInstalled),
              [key = action.key(), success = action.success(),
               reason = action.failureReason()](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendGameInstalledMetricsData(date, uuid, key, success, reason);
              });
}

void MetricsManager::visit(const communication::GameLaunchedAction& action)
{
    sendEvent(metricsManagerTypeName(MetricsEventType::GameLaunched),
              [key = action.key(), streaming = action.streamingPlatform()](auto& metrics, const auto& date,
                                                                           const auto& uuid) {
                  metrics.sendGameLaunchedMetricsData(date, uuid, key, streaming);
              });
}

void MetricsManager::visit(const external_platforms::PluginConnectedMetricsAction& action)
{
    sendEvent(metricsManagerTypeName(MetricsEventType::PlatformConnected),
              [pluginId = action.pluginId()](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendPlatformConnectedMetricsData(date, uuid, pluginId);
              });
}

void MetricsManager::visit(const presence::PresenceChangedAction& action)
{
    sendEvent(metricsManagerTypeName(MetricsEventType::UserPresenceChanged),
              [presence = action.presence()](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendUserPresenceChanged(date, uuid, presence);
              });
}

void MetricsManager::visit(const user_library::ExecutableFileLinkedAction& action)
{
    sendEvent(metricsManagerTypeName(MetricsEventType::ExecutableFileLinked),
              [key = action.key()](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendExecutableFileLinkedMetricsData(date, uuid, key);
              });
}

void MetricsManager::onSendClientFocused(const fundamentals::metrics::ClientFocusTriggerType& trigger)
{
    // Tracking starts before the event is queued, so that the headers of its request can carry a
    // visit id.
    m_visitTracker->startVisitTracking(metricsManagerUuid());
    sendEvent(metricsManagerTypeName(MetricsEventType::ClientFocused),
              [trigger](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendClientFocusMetricsData(date, uuid, trigger);
              });
}

void MetricsManager::onSendClientBlurred(const fundamentals::metrics::UserActionType& action)
{
    // The test is for an open visit, which a login or a page event may have started as well as a
    // focus. A second blur with nothing in between finds the visit ended and is dropped here.
    if (!m_visitTracker->visitId().hasValue()) {
        Logger::Warning("Won't send client blur event, because there was no client focus event.");
        return;
    }
    // The length is read now and captured by value: the task may run up to a minute later, when
    // the visit has long been ended below.
    const std::int64_t length = m_visitTracker->visitLength();
    sendEvent(metricsManagerTypeName(MetricsEventType::ClientBlurred),
              [action, length](auto& metrics, const auto& date, const auto& uuid) {
                  metrics.sendClientBlurMetricsData(date, uuid, action, length);
              });
    // Must follow the reading of the length. It also means that a client closed while blurred
    // sends no second blur: shutdown() then finds no visit.
    m_visitTracker->endVisitTracking();
}

void MetricsManager::processData()
{
    m_focusProcessor.processData();
    // Hands over the closing event's outcome, so finishShutdown() runs on the thread that calls
    // processData(). The results of m_executor are not collected here.
    m_closingExecutor.runConsumers();
    std::shared_ptr<communication::MessageQueuesRegistry::Queue<Poco::JSON::Object>> queue;
    auto& registry = communication::MessageQueuesRegistry::Instance();
    if (registry.isRegistered(communication::MessageQueueId::Metrics)) {
        // The registry gives a weak reference; the locked pointer keeps the queue alive while it
        // is emptied. If nothing is registered or the queue is gone, it stays null and the pass
        // ends.
        queue = registry.queue<Poco::JSON::Object>(communication::MessageQueueId::Metrics).lock();
    }
    if (!queue) {
        return;
    }
    // Empties the queue in one pass, one event per record: three waiting records give three
    // events. After the shutdown records are still taken out, but sendMetrics() refuses them.
    while (auto object = queue->tryPop()) {
        sendEvent(metricsManagerTypeName(MetricsEventType::ProductDownloadFinished),
                  [data = std::move(*object)](auto& metrics, const auto& date, const auto& uuid) {
                      metrics.sendCdnMetricsData(date, uuid, data);
                  });
    }
}

void MetricsManager::finishShutdown()
{
    // Set before the action is published, so an event raised in answer to it is already refused.
    // With m_withholdShutdownCompletion set, events are refused but the end is not announced.
    m_shutdown = true;
    if (!m_withholdShutdownCompletion) {
        publishAction(std::make_unique<communication::MetricsManagerShutdownAction>());
    }
}

void MetricsManager::shutdown()
{
    // The application asks once; a repeated request must not announce the end twice.
    if (m_shutdown || m_closing) {
        return;
    }
    if (!m_visitTracker->visitId().hasValue()) {
        Logger::Warning("Won't send client blur app closed metrics event, because client wasn't focused.");
        // There is nothing to send, so the end is announced before shutdown() returns, without
        // waiting for a pass of processData().
        finishShutdown();
        return;
    }
    // Read here, before the task starts, so the wait for a connection does not add to the visit's
    // length.
    const std::int64_t length = m_visitTracker->visitLength();
    http::AuthenticatedRequestSender& sender = m_sender;
    const Clock& clock = m_clock;
    // Set before the task starts and not cleared here, so a repeated call returns early while the
    // event is under way; m_shutdown takes over afterwards.
    m_closing = true;
    // The event goes past sendMetrics() and the shared executor, so events queued there do not
    // hold it up. Its handlers use `this`, which the destructor allows for by shutting this
    // executor down.
    m_closingExecutor.runProducer(
        "Sending on shutdown client blurred metrics to backend",
        [&sender, &clock, length](const AbortSignal& abort) {
            // Waits at most one second here, not the minute of ordinary events, and then tries to
            // send in either case.
            metricsManagerWaitOnline(abort, clock, metricsManagerClosingOfflineWait);
            internals::MetricsSender metrics(abort, sender);
            metrics.sendClientClosedMetricsData(fundamentals::chrono_algorithms::iso8601Now(), metricsManagerUuid(),
                                                length);
            return true;
        },
        [this](bool&&) {
            Logger::Debug("Successfully uploaded on shutdown '{}' metrics event to backend.",
                          metricsManagerClosingType);
            finishShutdown();
        },
        [this](const std::exception& error) {
            // The stop may have cut the request before its answer came, no failure of the backend's.
            http::logFailureUnlessTheStop(
                m_sender, error,
                fmt::format("Failed to upload on shutdown '{}' metrics event to backend", metricsManagerClosingType),
                fmt::format("The '{}' metrics event of the shutdown is not uploaded", metricsManagerClosingType));
            // A failed send finishes the shutdown just as a successful one does; otherwise whoever
            // waits for the shutdown action would not get it.
            finishShutdown();
        });
}

}  // namespace tolvan::client_metrics
