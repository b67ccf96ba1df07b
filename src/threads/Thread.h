#pragma once

#include <memory>
#include <string>
#include <thread>

namespace Poco {
class Runnable;
}

namespace tolvan::threads {

// A named thread that does not run until it is started. The name is what debuggers and the log show
// for the thread. One object can be started at most three times (each start after the previous one
// has ended); the runnables of all starts stay alive until the object is destroyed. Exceptions of a
// started function or runnable are logged and never end the process. Start and join from the thread
// that owns the object; destroying the object joins a thread that still runs.
class Thread {
public:
    using Function = void (*)(void* argument);
    static constexpr unsigned maxStarts = 3;

    explicit Thread(const std::string& name);
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs function(argument) on the thread. Throws when the thread cannot be created, the previous
    // start still runs or the object has been started three times already.
    void start(Function function, void* argument);
    // The same with a runnable that the caller keeps alive until the thread has ended.
    void start(Poco::Runnable& runnable);
    // Runs the given runnable, now owned by the thread object, without catching its exceptions.
    void addWorker(std::unique_ptr<Poco::Runnable>&& worker);

    // Waits until the running start has ended; returns at once when it never ran or has been joined
    // already.
    void join();

    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] std::string name() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

// Gives a std::thread the name that system tools show for it (the first 15 bytes, cut at a
// character boundary, as Linux keeps no more).
void setThreadName(std::thread& thread, const std::string& name);

}  // namespace tolvan::threads
