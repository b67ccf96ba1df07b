#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StreamingPlatform.h"
#include "scheduling/OperationExecutor.h"
#include "sql_fundamentals/PlayTask.h"
#include "ui/LauncherModeProduct.h"

#include <QObject>

#include <future>
#include <string>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::client_application {

// Gets the one game of single-game mode (a client started for one game, possibly on a cloud-
// streaming platform) ready and launches it: runs the game's installation scripts once at start-up
// when the developer setting asks for it, has the user accept the game's terms of use unless they
// already did, then waits for the start-up work and asks for the launch with the play task the core
// chose. Every failure ends in `failed`, after which the application shows the error and shuts
// down. Slots, signals and processData() run on the main thread; the two producers of its executor
// run on worker threads and share only the initial-tasks result with it.
class SingleGameModeHandler : public QObject {
    Q_OBJECT
public:
    SingleGameModeHandler(ui::LauncherModeProduct product,
                          fundamentals::Optional<fundamentals::StreamingPlatform> platform,
                          http::AuthenticatedRequestSender& sender);
    // Ends the initial tasks' wait with an error and shuts the executor down, aborting what runs, so
    // that no consumer reaches a destroyed handler.
    ~SingleGameModeHandler() override;

    // Once, right after construction: runs the installation scripts on the executor, or settles
    // the initial tasks at once when the developer setting is off.
    void startInitialTasks();

public slots:
    void handlePlayTask(const tolvan::sql_fundamentals::PlayTask& playTask);
    void evaluateEulaResponse(const tolvan::fundamentals::GameReleaseKey& key, bool accepted);
    // Runs the finished consumers and error handlers of the executor, without a time budget.
    void processData();

signals:
    void showEulaScreen(const tolvan::fundamentals::GameReleaseKey& key);
    void launchGame(const tolvan::fundamentals::GameReleaseKey& key, const tolvan::sql_fundamentals::PlayTask& playTask,
                    const tolvan::fundamentals::Optional<std::string>& gameParameters);
    void failed(const tolvan::error_handling::NonRecoverableErrorNotification& error);

private:
    void launch();
    void settleInitialTasks(std::exception_ptr error);

    const ui::LauncherModeProduct m_product;
    const fundamentals::Optional<fundamentals::StreamingPlatform> m_platform;
    // The client's sender, kept for the requests of the single game's start.
    [[maybe_unused]] http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor m_executor;
    fundamentals::Optional<sql_fundamentals::PlayTask> m_playTask;
    // Set once, on the main thread; the launch producers wait on copies of its future.
    std::promise<void> m_initialTasks;
    std::shared_future<void> m_initialTasksDone;
    bool m_initialTasksSettled = false;
};

}  // namespace tolvan::client_application
