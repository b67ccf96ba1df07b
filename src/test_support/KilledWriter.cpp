/*
 * Forks a child that repeats a caller's write until SIGKILL ends it, and finds the files in a
 * folder that hold a given text. A pipe links the two processes: the child sends one byte before
 * each call, and the parent counts the bytes to decide when to kill. Both functions keep no state
 * between calls.
 */
#include "test_support/KilledWriter.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvan::test_support {

pid_t killWriterDuringCall(const std::function<void()>& write, int calls)
{
    int word[2];
    if (::pipe(word) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(word[0]);
        ::close(word[1]);
        return -1;
    }
    if (child == 0) {
        ::close(word[0]);
        while (true) {
            const char tick = 1;
            // The byte goes out before the call: with `calls` 3, the third byte arrives when two
            // calls are complete and the third is about to begin.
            if (::write(word[1], &tick, 1) != 1) {
                std::_Exit(1);
            }
            write();
        }
    }
    ::close(word[1]);
    int heard = 0;
    while (heard < calls) {
        // Only a bound against a child stuck for good (a lock another thread of this process held
        // when it forked): the child's word, not time, decides when the kill comes.
        pollfd waiting{word[0], POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 120000);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char tick = 0;
        const ssize_t count = ::read(word[0], &tick, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the pipe: the parent closed its own writing end, so a child that ends
        // early shows here at once.
        if (count != 1) {
            break;
        }
        ++heard;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(word[0]);
    return heard == calls && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? child : -1;
}

std::vector<std::string> filesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream content;
        // An empty file leaves `content` empty, so only an empty `text` would match it.
        content << file.rdbuf();
        if (content.str().find(text) != std::string::npos) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

}  // namespace tolvan::test_support
