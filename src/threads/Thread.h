#pragma once

#include <memory>
#include <string>

namespace tolvan::threads {

// A named thread that does not run until start() is called. The name is what debuggers and the
// log show for the thread. One start per object; join() from the thread that owns the object.
// The object must not be destroyed while its thread still runs: join it first.
class Thread {
public:
    using Function = void (*)(void* argument);

    explicit Thread(const std::string& name);
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs function(argument) on a new thread. Throws when the thread cannot be created or the
    // previous start still runs.
    void start(Function function, void* argument);

    // Waits until the thread started by start() has ended; returns at once when it never ran or has
    // been joined already.
    void join();

    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] std::string name() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

}  // namespace tolvan::threads
