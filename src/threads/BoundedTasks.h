#pragma once

#include "threads/UsableCores.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tolvan::threads {

// Calls `body` for every index below `count`, in blocks of `block` indices, on at most
// `threadLimit` threads (this one among them, never more than there are blocks), and returns once
// every call has ended. A thread that cannot be started leaves its share to the others. `body`
// must not throw: a caller keeps its outcomes (and failures) by index.
void forEachIndexSideBySide(std::size_t count, const std::function<void(std::size_t)>& body,
                            std::size_t threadLimit = usableCores(), std::size_t block = 1);

// As forEachIndexSideBySide, for calls of a few system calls each about one file of many (a
// status, a look at its first bytes): on at most eight threads, each taking 64 indices at a time,
// so that the hand-over costs little beside the calls and the disk is not asked by more threads
// than help.
void forEachFileLookSideBySide(std::size_t count, const std::function<void(std::size_t)>& body);
// How many threads forEachFileLookSideBySide uses at most: up to eight, never more than the usable
// cores.
std::size_t fileLookThreads();
// As forEachFileLookSideBySide on at most `threads` threads (a count the caller took from
// fileLookThreads() once: the usable cores may change meanwhile), telling each call which thread
// makes it (a number below `threads`, the same for every call on one thread), so that each thread
// can work with state of its own (folders it keeps open) that no other thread touches.
void forEachFileLookOnThreads(std::size_t count, std::size_t threads,
                              const std::function<void(std::size_t thread, std::size_t index)>& body);

// Runs every task on at most `threadLimit` threads, by default as many as the process has usable
// cores (never more than there are tasks), and waits for all of them. The results come back in
// task order; when tasks failed, the failure of the first one in task order is thrown once every
// task has ended, so a failing task never cuts the others short. Blocking; call it from a worker
// thread, which runs tasks too.
template <typename T>
std::vector<T> runBoundedTasks(const std::vector<std::function<T()>>& tasks, std::size_t threadLimit = usableCores())
{
    std::vector<std::optional<T>> results(tasks.size());
    std::vector<std::exception_ptr> failures(tasks.size());
    forEachIndexSideBySide(
        tasks.size(),
        [&](std::size_t index) {
            try {
                results[index].emplace(tasks[index]());
            } catch (...) {
                failures[index] = std::current_exception();
            }
        },
        threadLimit);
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
