#pragma once

#include "app/Application.h"
#include "app/NativeEventHandlers.h"
#include "app/NativePanels.h"
#include "browser/NativeWindowListener.h"
#include "client/app/DesktopIntegration.h"
#include "client/app/EventConnector.h"
#include "client_application/ExternalEvents.h"
#include "client_application/RestartContext.h"
#include "client_application/SingleInstance.h"
#include "client_base/QtApplicationWrapper.h"
#include "fundamentals/Optional.h"
#include "resources/IconFolderProvider.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace tolvan::client_application {

// Carries the argument lists a second start hands over from the server's thread to the native
// application object, which takes them on the main thread, and brings its reply back. A list that
// arrives while no object takes them, or once the client shuts down, is refused with its reason.
// The longest a hand-off waits for the main thread to take it, however its loop turns: below the
// sender's own bound on the answer (launchArgumentsRequestTimeout).
inline constexpr std::chrono::seconds launchArgumentsTakeBound{15};
// The main loop's rhythm: the service calls' timer turns it this often.
inline constexpr std::chrono::milliseconds mainLoopTurnInterval{100};

class LaunchArgumentsRelay {
public:
    // One hand-off waiting for the main thread's reply. Shared by the server's thread and the
    // main thread.
    class PendingReply {
    public:
        // On the main thread, before acting on the arguments: false when the waiting start has
        // already been answered (the main thread came too late); the arguments are then dropped.
        bool take();
        void answer(LaunchArgumentsReply reply);

    private:
        friend class LaunchArgumentsRelay;
        enum class State { Waiting, Taken, Answered };
        // The client stops: one not taken yet is refused, one taken waits for its decision, which
        // then says that the next start goes on with what was stored.
        void clientStops();
        std::mutex m_mutex;
        std::condition_variable m_changed;
        State m_state = State::Waiting;
        bool m_clientStops = false;
        // Set before the reply is handed to the main thread, read under the mutex after.
        bool m_asksForShutdown = false;
        LaunchArgumentsReply m_reply;
    };
    using Target =
        std::function<void(const std::vector<std::string>& arguments, const std::shared_ptr<PendingReply>& reply)>;

    // `turnInterval` is the main loop's rhythm: of each wait between two of its turns at most two
    // intervals count as the client's own time, the rest is time a busy machine kept it from
    // running (or its loop was held).
    explicit LaunchArgumentsRelay(std::chrono::milliseconds turnInterval = mainLoopTurnInterval);

    // The server's thread: hands the list to the target and waits for its reply until the main
    // thread takes it, then for the decision. The main thread takes it at its loop's next turn;
    // the hand-off is refused as too busy once the loop has not turned for `timeout` (it is held:
    // a wait, a hang), and in any case after `takeBound`, within the sender's own bound:
    //   taken                                  -> wait for the decision (below)
    //   the loop turns, not taken yet          -> wait (a busy machine lets it work slowly)
    //   the loop has not turned for `timeout`  -> refused as too busy, the arguments dropped
    //   anything else (past `takeBound`)       -> refused as too busy, the arguments dropped
    // Taken, the wait for the decision counts the client's own time since the take (the loop's
    // turns, as above): a decision that waits on the store or the job list waits within their own
    // bounds, each shorter than `decisionTimeout`; only a client that makes no progress at all
    // runs through that much of its own time. `outerBound` counts from the hand-off's arrival on the
    // clock, whatever the loop does: only a client that hangs reaches it.
    //   decided                                          -> its answer
    //   the client stops (stopTaking), then decides      -> that answer, saying that the next
    //                                                       start goes on with a stored job
    //   the client's core is gone (close) undecided      -> failed: "stopped before the command was
    //                                                       carried out"
    //   `decisionTimeout` of its own time, undecided     -> undecided, naming its own time
    //   the loop starved or held, turning late or not    -> wait on, within the outer bound
    //   `outerBound` on the clock, undecided             -> undecided, naming the outer bound
    //   anything else                                    -> undecided, never a success
    LaunchArgumentsReply deliver(const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds timeout = launchArgumentsReplyTimeout,
                                 std::chrono::milliseconds decisionTimeout = launchArgumentsDecisionTimeout,
                                 std::chrono::milliseconds takeBound = launchArgumentsTakeBound,
                                 std::chrono::milliseconds outerBound = launchArgumentsDecisionOuterBound);
    // The main thread, at each turn of its loop.
    void noteLoopTurn();
    void setTarget(Target target);
    // The main thread, when the client is asked to stop: later hand-offs and those the main thread
    // has not taken yet are refused; one it took keeps waiting for its decision, which the stopping
    // core still gives (a job stored before the stop, or nothing stored), so that the answer is
    // what happens. No new command is decided from here on.
    void stopTaking();
    // The main thread, once the core is gone: every hand-off still waiting is answered now (one
    // taken and never decided failed: nothing can store its work any more), later ones are refused.
    void close();

private:
    // Refuses later hand-offs; the ones still waiting (and forgotten here with `forget`).
    std::vector<std::shared_ptr<PendingReply>> closeAndListWaiting(bool forget);
    // The client's own time so far: the sum of the waits between the loop's turns, each counted at
    // most `m_turnShare`, the wait since the last turn (or since the relay was made) included.
    std::chrono::steady_clock::duration ownTime();

    std::mutex m_mutex;
    Target m_target;
    bool m_closed = false;
    std::vector<std::weak_ptr<PendingReply>> m_pending;
    // The most of one wait between two turns that counts as the client's own time.
    const std::chrono::steady_clock::duration m_turnShare;
    // The steady clock's count at the main loop's last turn; 0 before the first.
    std::atomic<std::chrono::steady_clock::rep> m_loopTurn{0};
    // Written by the main thread at each turn, read by the servers' threads.
    std::mutex m_ownTimeMutex;
    // The last turn (the relay's making before the first) and the own time up to it.
    std::chrono::steady_clock::time_point m_lastTurn;
    std::chrono::steady_clock::duration m_ownTimeAtLastTurn{0};
};

// The native application object of the interactive client: it builds and starts the application
// object from the command line, takes the commands of later starts, services the application
// every 0.1 s on the Qt event loop, which is the main loop, and tears everything down in order
// once the shut-down chain has completed. SIGTERM, SIGINT and SIGHUP ask for that chain. Main thread.
class TolvanApp : public QObject {
    Q_OBJECT

public:
    TolvanApp();
    ~TolvanApp() override;

    // The running instance's launch-argument server and the relay its handler delivers to; the
    // socket file is removed when the client is asked to terminate. Before initializeApplication.
    void attachLaunchArguments(LaunchArgumentsRelay& relay, LaunchArgumentsServer* server);
    // Called with the application object right after it is built, before it starts.
    void setApplicationCreated(std::function<void(Application&)> created) { m_applicationCreated = std::move(created); }

    // The whole interactive run; returns when it is over.
    // With a host factory the main view shows its pages in windows of the embedded browser, whose
    // engine the process entry has started; without one the client runs windowless.
    void initializeApplication(std::unique_ptr<client_base::QtApplicationWrapper> qtApplication,
                               const ui::MainView::BrowserHostFactory& browserHostFactory = {});

    void serviceCalls();
    void terminate();
    bool isApplicationInitialized() const { return m_application != nullptr; }
    void handleRequestShutdown();
    bool isShutdownRequested() const { return m_shutdownRequested; }
    void setShutdownRequested(bool requested) { m_shutdownRequested = requested; }
    void handleCheckForUpdates();
    // Why the client stopped on an error of its own, in words for its terminal ("the connection to
    // the communication service was lost"); empty when it ended as asked.
    const std::string& stopReason() const { return m_stopReason; }
    void onApplicationInitialized();
    void onShutdown();
    void onRestartClientEvent(const RestartContext& context);
    void onFailedToInitialize();

    // The window system's news, each ignored until the application object exists.
    void trayStateChanged(bool minimizedToTray);
    void applicationFocusStateChanged(bool focused);
    void handleSleep();
    void handleWakeUp();
    void draggableRegionPressed(const std::string& frameName);
    void showSettingsWindowRequest();

    // A second start's argument list and what it turns into; the decision about its command goes
    // to the sink, at once (refused, with the reason, when the arguments do not parse or the
    // command cannot be run) or once the core has decided (an install once its job is stored).
    void handleArguments(const std::vector<std::string>& arguments, const CommandDecisionSink& decision);
    // The same, returning what was decided by the time it returns (a plain acceptance otherwise).
    LaunchArgumentsReply handleArguments(const std::vector<std::string>& arguments);
    // The same, answering the waiting start: an install of a product the client has not installed
    // waits for the store's word on the product's type first, and downloadable content is refused.
    void answerArguments(const std::vector<std::string>& arguments,
                         const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply);
    // False when the event could not reach the core (the core is not constructed).
    bool handleExternalEvent(std::unique_ptr<ExternalEvent> event);
    // The link as given (its host names the command, in its case); call only with a valid URL.
    // What became of it: held until the first page has loaded, taken or refused.
    CommandDecision handleExternalUrl(const std::string& url);
    void onContentPageLoaded();

    // Whether the client's content page has loaded once.
    bool appInitialized() const { return m_appInitialized; }
    // The native work for the core: panels, folders, game requests, the error window.
    NativeEventHandlers& nativeHandlers() { return m_nativeHandlers; }
    // Its launch handling runs when initializeApplication starts.
    client::app::DesktopIntegration* desktopIntegration() const { return m_desktopIntegration.get(); }
    Application* application() const { return m_application.get(); }
    const std::vector<std::string>& arguments() const { return m_arguments; }
    const fundamentals::Optional<std::string>& externalUrl() const { return m_externalUrl; }

private:
    void connectEvents();
    void pumpStartUp();
    void installTerminationSignals();
    void onTerminationSignal();
    // Answers every hand-off still waiting and stops serving them (once nothing decides any more).
    void closeLaunchArguments();

    void connectApplicationSignals();

    browser::NativeWindowListener m_windowListener;
    HeadlessNativePanels m_panels;
    NativeEventHandlers m_nativeHandlers;
    std::unique_ptr<client::app::DesktopIntegration> m_desktopIntegration;
    resources::IconFolderProvider m_resourceProvider;
    std::unique_ptr<client::app::EventConnector> m_eventConnector;
    std::unique_ptr<Application> m_application;
    bool m_shutdownRequested = false;
    bool m_appInitialized = false;
    fundamentals::Optional<RestartContext> m_restartContext;
    std::vector<std::string> m_arguments;
    fundamentals::Optional<std::string> m_externalUrl;
    QTimer* m_serviceCallsTimer = nullptr;
    // The start-up pumping step that runs, and whether the main loop runs: what the end of the
    // shut-down chain quits.
    QEventLoop* m_pumpingStep = nullptr;
    bool m_inMainLoop = false;
    QSocketNotifier* m_signalNotifier = nullptr;
    // The start was told to ignore hang-ups: SIGHUP is left ignored.
    bool m_hangUpsIgnored = false;
    LaunchArgumentsRelay* m_relay = nullptr;
    LaunchArgumentsServer* m_server = nullptr;
    std::function<void(Application&)> m_applicationCreated;
    std::string m_stopReason;
};

}  // namespace tolvan::client_application
