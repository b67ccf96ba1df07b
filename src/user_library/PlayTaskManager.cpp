#include "user_library/PlayTaskManager.h"

#include <utility>

namespace tolvan::user_library {

PlayTaskManager::PlayTaskManager(std::function<unsigned long long()> userId) : m_userId(std::move(userId)) {}

void PlayTaskManager::linkExecutable(const fundamentals::GameReleaseKey& releaseKey,
                                     const fundamentals::Optional<unsigned int>& playTaskId,
                                     const fundamentals::Optional<std::string>& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_links.push_back({releaseKey, playTaskId, path});
}

void PlayTaskManager::cleanupLinkedExecutables(scheduling::OperationExecutor& /*executor*/)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cleanups;
}

std::vector<PlayTaskManager::LinkRequest> PlayTaskManager::linkRequests() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_links;
}

unsigned int PlayTaskManager::cleanups() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cleanups;
}

}  // namespace tolvan::user_library
