#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::user_library {

// Play tasks of other platforms and the executables the user linked to games. Launching through it
// is not served yet; it records the links asked for and the clean-ups started.
class PlayTaskManager {
public:
    struct LinkRequest {
        fundamentals::GameReleaseKey releaseKey;
        fundamentals::Optional<unsigned int> playTaskId;
        fundamentals::Optional<std::string> path;
    };

    explicit PlayTaskManager(std::function<unsigned long long()> userId);

    void linkExecutable(const fundamentals::GameReleaseKey& releaseKey,
                        const fundamentals::Optional<unsigned int>& playTaskId,
                        const fundamentals::Optional<std::string>& path);
    void cleanupLinkedExecutables(scheduling::OperationExecutor& executor);

    std::vector<LinkRequest> linkRequests() const;
    unsigned int cleanups() const;

private:
    std::function<unsigned long long()> m_userId;
    mutable std::mutex m_mutex;
    std::vector<LinkRequest> m_links;
    unsigned int m_cleanups = 0;
};

}  // namespace tolvan::user_library
