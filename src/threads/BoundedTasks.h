#pragma once

#include "threads/UsableCores.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace tolvan::threads {

// Runs every task on at most `threadLimit` threads, by default as many as the process has usable
// cores (never more than there are tasks), and waits for all of them. The results come back in
// task order; when tasks failed, the failure of the first one in task order is thrown once every
// task has ended, so a failing task never cuts the others short. Blocking; call it from a worker
// thread.
template <typename T>
std::vector<T> runBoundedTasks(const std::vector<std::function<T()>>& tasks, std::size_t threadLimit = usableCores())
{
    std::vector<std::optional<T>> results(tasks.size());
    std::vector<std::exception_ptr> failures(tasks.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < tasks.size(); index = next++) {
            try {
                results[index].emplace(tasks[index]());
            } catch (...) {
                failures[index] = std::current_exception();
            }
        }
    };
    const std::size_t threadCount = std::min<std::size_t>(tasks.size(), std::max<std::size_t>(1, threadLimit));
    {
        std::vector<std::jthread> workers;
        workers.reserve(threadCount);
        for (std::size_t index = 0; index < threadCount; ++index) {
            workers.emplace_back(work);
        }
    }
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    std::vector<T> ordered;
    ordered.reserve(tasks.size());
    for (auto& result : results) {
        ordered.push_back(std::move(*result));
    }
    return ordered;
}

}  // namespace tolvan::threads
