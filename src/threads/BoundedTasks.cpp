/*
 * Calls a function once for each index below a count, spread over a bounded number of threads that
 * include the calling one. The threads draw blocks of indexes from one shared counter, so a slow
 * block holds up only its own thread, and the call returns when all have finished.
 */
#include "threads/BoundedTasks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvan::threads {

namespace {

// The threads are numbered from 0, this one last.
void forEachIndexOnThreads(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                           std::size_t threadLimit, std::size_t block)
{
    // A block of 0 would never move the counter on, and would divide by zero below.
    block = std::max<std::size_t>(1, block);
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t thread) {
        for (std::size_t start = next.fetch_add(block); start < count; start = next.fetch_add(block)) {
            for (std::size_t index = start; index < std::min(count, start + block); ++index) {
                body(thread, index);
            }
        }
    };
    const std::size_t blocks = (count + block - 1) / block;
    // 130 indexes in blocks of 64 make 3 blocks, so a limit of 8 gives 2 helpers beside the
    // caller. No indexes give no helpers.
    const std::size_t helpers = std::min(blocks, std::max<std::size_t>(1, threadLimit)) - (blocks > 0 ? 1 : 0);
    std::vector<std::jthread> workers;
    workers.reserve(helpers);
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        try {
            workers.emplace_back(work, helper);
        } catch (const std::system_error&) {
            // The threads already running and the caller take the remaining blocks, so a refused
            // thread costs only speed.
            break;
        }
    }
    // The helpers are joined when the vector goes, before the counter and the function they refer
    // to.
    work(helpers);
}

constexpr std::size_t fileLookMostThreads = 8;
constexpr std::size_t fileLookBlock = 64;

}  // namespace

void forEachIndexSideBySide(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t threadLimit,
                            std::size_t block)
{
    forEachIndexOnThreads(
        count, [&body](std::size_t, std::size_t index) { body(index); }, threadLimit, block);
}

std::size_t fileLookThreads()
{
    // 16 cores give 8 threads, and 0 gives 1.
    return std::max<std::size_t>(1, std::min<std::size_t>(fileLookMostThreads, usableCores()));
}

void forEachFileLookSideBySide(std::size_t count, const std::function<void(std::size_t)>& body)
{
    forEachIndexSideBySide(count, body, fileLookThreads(), fileLookBlock);
}

void forEachFileLookOnThreads(std::size_t count, std::size_t threads,
                              const std::function<void(std::size_t, std::size_t)>& body)
{
    forEachIndexOnThreads(count, body, threads, fileLookBlock);
}

}  // namespace tolvan::threads
