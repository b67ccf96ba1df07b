#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvan::product_management {

template <typename Result>
Result ClientServiceManager::blockingCommand(std::chrono::milliseconds timeout, Result defaultResult,
                                             std::function<Result()> command)
{
    // Shared with the command's thread, which may outlive the wait.
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<Result> result;
    };
    const auto answer = std::make_shared<Answer>();
    std::thread([answer, command = std::move(command)] {
        Result result = command();
        const std::lock_guard lock(answer->mutex);
        answer->result = std::move(result);
        answer->arrived.notify_all();
    }).detach();
    std::unique_lock lock(answer->mutex);
    if (!answer->arrived.wait_for(lock, timeout, [&answer] { return answer->result.has_value(); })) {
        return defaultResult;
    }
    return std::move(*answer->result);
}

}  // namespace tolvan::product_management
