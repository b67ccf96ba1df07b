#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "game_tracking/LaunchRequest.h"

#include <QObject>

#include <functional>
#include <string>

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// The executables the user linked to games (play tasks of type "Custom" of the signed-in user), and
// the launch of a play task: a custom task becomes a launch request for the game launcher, a
// built-in one a launch action of the store or of the game's platform. Links come from the file
// the user chose in the shell's dialog and are checked before anything is stored or started.
// Main thread only, but for the pruning, whose producer runs on a worker of the given executor.
// Keeps nothing between calls: the main database holds the play tasks.
class PlayTaskManager : public QObject,
                        public communication::ActionMonitor,
                        public communication::ActionPublisher,
                        public communication::ActionVisitor {
    Q_OBJECT

public:
    // The provider answers the signed-in user's id; it is asked anew by every operation.
    explicit PlayTaskManager(std::function<unsigned long long()> userIdProvider);
    ~PlayTaskManager() override;

    void handleAction(const communication::Action& action) override;

    // The shell's answer to findExecutable: the chosen file, or no path when the user cancelled.
    // Without a play-task id the file becomes the only play task of a game the user added by hand;
    // with one it goes back to the pages, which store it with the game's settings. A database
    // failure reaches the caller; nothing of the link is stored then.
    void linkExecutable(const fundamentals::GameReleaseKey& releaseKey,
                        const fundamentals::Optional<unsigned int>& playTaskId,
                        const fundamentals::Optional<std::string>& path);
    // Starts, on the executor, the removal of the linked executables of hand-added games whose
    // files are gone or may no longer be run.
    void cleanupLinkedExecutables(scheduling::OperationExecutor& executor);

    using communication::ActionVisitor::visit;
    void visit(const communication::LaunchPlayTaskAction& action) override;
    void visit(const LinkExecutableAction& action) override;
    void visit(const SelectExecutableAction& action) override;
    void visit(const RemoveExecutablesAction& action) override;

signals:
    void launchCustomPlayTaskExecutable(const tolvan::game_tracking::LaunchRequest& request);
    void findExecutable(const tolvan::fundamentals::GameReleaseKey& releaseKey,
                        const tolvan::fundamentals::Optional<unsigned int>& playTaskId);

private:
    void launchPlayTask(const communication::LaunchPlayTaskAction& action, unsigned long long userId);
    void storeLinkedExecutable(const fundamentals::GameReleaseKey& releaseKey, const std::string& path);

    std::function<unsigned long long()> m_userIdProvider;
};

}  // namespace tolvan::user_library
