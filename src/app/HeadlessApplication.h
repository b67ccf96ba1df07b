#pragma once

#include "app/StopTokenExchangeWait.h"
#include "authentication/Authenticator.h"
#include "backend_apis/InternetConnectivityMonitor.h"
#include "client_metrics/MetricsManager.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "connectivity/InternetConnectivityChecker.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ReturnCode.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpClientManager.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SleepController.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace tolvan::client_application {

// The application object of a run without any window: only the services one piece of background
// work needs (HTTP with sign-in by the stored token, connectivity checks, usage metrics, the job
// list and the main database). It runs the work of a subclass once on a worker thread and ends the
// Qt event loop with the work's return code, which becomes the exit status. Main thread, except
// the token slots the HTTP manager may call from its own threads.
class HeadlessApplication : public QObject,
                            public communication::ActionMonitor,
                            public communication::ActionPublisher,
                            public communication::ActionVisitor {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds processDataInterval{100};
    static constexpr std::chrono::seconds initialApiCheckTimeout{15};

    HeadlessApplication();
    ~HeadlessApplication() override;
    HeadlessApplication(const HeadlessApplication&) = delete;
    HeadlessApplication& operator=(const HeadlessApplication&) = delete;

    // The whole run: database, configuration, the API check and the work, then the event loop
    // until the shut-down ends it. Returns the loop's exit code, the numeric return code.
    int execute();

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::MetricsManagerShutdownAction& action) override;

    // The code the shut-down was first asked for, once it was.
    const fundamentals::Optional<fundamentals::ReturnCode>& returnCode() const { return m_returnCode; }
    http::HttpClientManager& httpManager() { return m_httpManager; }
    // The clock the shut-down's bound on an exchange of a refresh token under way counts by; the
    // run's own until then. Set before execute(); it outlives the run.
    void setStopClock(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock) { m_stopClock = &clock; }

signals:
    void requestShutdown(const tolvan::fundamentals::ReturnCode& code);

public slots:
    void onShutdownRequested(const tolvan::fundamentals::ReturnCode& code);
    void processData();
    void onAccessTokenRefreshed(const tolvan::http::AuthenticationTokens& tokens);
    void onAuthSuccess(const tolvan::http::AuthenticationTokens& tokens);
    void onApiStatusChecked(const tolvan::connectivity::ApiStatus& status);
    void onAuthLost();
    void onConnectivityChecked(bool available);
    void onSignInFinished(const tolvan::authentication::AuthenticationMethod& method,
                          const tolvan::authentication::SignInResult& result);

protected:
    // The work; runs once on a worker thread of the executor.
    virtual fundamentals::ReturnCode doWork(const fundamentals::AbortSignal& abortSignal) = 0;
    // Whether the work needs a signed-in user; without one the run ends as AuthenticationRequired.
    virtual bool requiresLogin() const = 0;

private:
    void connectSignals();
    void performInitialApiStatusCheck();
    void scheduleWork();
    void initializeLogin();
    void handleAuthenticationFailure();
    void applyProcessorCounts();
    // The end of the shut-down, once the metrics manager and the exchanges of a refresh token under
    // way have ended.
    void finishShutdown();

    commandline_tolvan::CmdlineOptionsTolvan m_commandLineOptions;
    QTimer m_processDataTimer;
    scheduling::SleepController m_sleepController;
    fundamentals::PauseSignal m_pauseSignal;
    http::HttpClientManager m_httpManager;
    fundamentals::StdChronoClock<std::chrono::steady_clock> m_clock;
    authentication::Authenticator m_authenticator;
    scheduling::OperationExecutor m_executor;
    client_metrics::MetricsManager m_metricsManager;
    backend_apis::InternetConnectivityMonitor m_connectivityMonitor;
    connectivity::InternetConnectivityChecker m_connectivityChecker;
    fundamentals::Optional<fundamentals::ReturnCode> m_returnCode;
    QMetaObject::Connection m_authLostConnection;
    // From the shut-down's beginning; waited for once the metrics manager has ended.
    std::unique_ptr<StopTokenExchangeWait> m_tokenExchangeWait;
    bool m_awaitsTokenExchanges = false;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* m_stopClock = &m_clock;
};

}  // namespace tolvan::client_application
