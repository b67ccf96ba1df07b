#include "remote_config/ClientRemoteConfigScheduler.h"

#include "backend_apis/RemoteConfigApi.h"
#include "communication/Actions.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"

#include <exception>

namespace tolvan::remote_config {

using service_library::Logger;

namespace {

std::chrono::seconds remoteConfigSyncDelaySeconds()
{
    return std::chrono::seconds(preferences::config_preferences::remoteConfigSyncDelay());
}

std::chrono::seconds remoteConfigSyncIntervalSeconds()
{
    return std::chrono::seconds(preferences::ConfigurationProvider::instance().remoteConfigSyncInterval());
}

}  // namespace

ClientRemoteConfigScheduler::ClientRemoteConfigScheduler(scheduling::OperationExecutor& executor,
                                                         http::AuthenticatedRequestSender& sender)
    : m_executor(executor), m_sender(sender)
{
    // With an interval of 0 the timer fires once after the delay (which logs that fetching is
    // off) and then waits for its stop without spinning.
    m_timer = std::make_unique<scheduling::SecondsTimer>(
        timerName, remoteConfigSyncIntervalSeconds(), [this] { scheduleRemoteConfigSync(); },
        remoteConfigSyncDelaySeconds());
    if (Logger::IsDebugEnabled()) {
        Logger::Debug("Remote config sync is configured with following parameters: delay = {} seconds, interval = {} "
                      "seconds.",
                      remoteConfigSyncDelaySeconds().count(), remoteConfigSyncIntervalSeconds().count());
    }
}

ClientRemoteConfigScheduler::~ClientRemoteConfigScheduler()
{
    // The timer stops first, so that no attempt runs while the rest goes away.
    m_timer.reset();
    m_currentOperation.reset();
    m_state->lastConfigurationText.reset();
}

void ClientRemoteConfigScheduler::scheduleRemoteConfigSync()
{
    if (remoteConfigSyncIntervalSeconds().count() == 0) {
        Logger::Info("Skipping fetching Client's remote config, because it is disabled remotely (interval is zero).");
        return;
    }
    if (m_currentOperation.hasValue() && m_executor.hasOperation(*m_currentOperation)) {
        Logger::Info("Skipping fetching Client's remote config, because it's already in progress.");
        return;
    }
    using Configuration = fundamentals::Optional<communication::ClientRemoteConfiguration>;
    http::AuthenticatedRequestSender& sender = m_sender;
    m_currentOperation = m_executor.runProducer(
        operationName,
        [state = m_state, &sender](const fundamentals::AbortSignal& abort) -> Configuration {
            backend_apis::RemoteConfigApi api(abort, sender);
            Configuration configuration = api.fetchClientRemoteConfig();
            if (!configuration.hasValue()) {
                return fundamentals::nullOpt;
            }
            if (state->lastConfigurationText.hasValue() && *state->lastConfigurationText == configuration->text) {
                return fundamentals::nullOpt;
            }
            state->lastConfigurationText = configuration->text;
            return configuration;
        },
        [this, alive = std::weak_ptr<bool>(m_alive)](Configuration&& configuration) {
            if (!configuration.hasValue()) {
                Logger::Info("Remote config successfully downloaded, but it's either empty or there are no changes. "
                             "Won't send it to frontend.");
                return;
            }
            if (alive.expired()) {
                return;
            }
            Logger::Info("Remote config successfully downloaded. Sending it to frontend.");
            publishAction(std::make_unique<communication::RemoteConfigRetrievedAction>(std::move(*configuration)));
        },
        [&sender](const std::exception& error) {
            // A fetch queued as the stop began is refused by it.
            http::logFailureUnlessTheStop(sender, error, "Failed to fetch Client's remote config",
                                          "The client's remote config was not fetched", true);
        });
}

}  // namespace tolvan::remote_config
