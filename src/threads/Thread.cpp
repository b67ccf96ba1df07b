#include "threads/Thread.h"

#include "error_handling/TracedError.h"
#include "threads/internals/WorkerWrapper.h"

#include <Poco/Thread.h>

#include <array>
#include <cstdint>

#include <pthread.h>

namespace tolvan::threads {

struct Thread::Implementation {
    explicit Implementation(const std::string& name) : thread(name) {}

    ~Implementation()
    {
        // The runnables below must outlive the system thread that runs them.
        if (joinable) {
            thread.join();
        }
    }

    // Frees the next slot for a start: refuses a running thread and a fourth start, and joins the
    // previous start so that its system thread is released.
    std::unique_ptr<Poco::Runnable>& nextSlot()
    {
        if (thread.isRunning()) {
            throw error_handling::UndefinedBehaviorError("Thread '" + thread.getName() +
                                                         "' was started while it still runs.");
        }
        if (startCount >= workers.size()) {
            throw error_handling::UndefinedBehaviorError("Thread '" + thread.getName() +
                                                         "' cannot be started more than three times.");
        }
        if (joinable) {
            thread.join();
            joinable = false;
        }
        return workers[startCount];
    }

    void startOn(std::unique_ptr<Poco::Runnable> runnable)
    {
        auto& slot = nextSlot();
        slot = std::move(runnable);
        ++startCount;
        thread.start(*slot);
        joinable = true;
    }

    Poco::Thread thread;
    // Destroyed last first, before the thread.
    std::array<std::unique_ptr<Poco::Runnable>, maxStarts> workers;
    std::uint8_t startCount = 0;
    // Started and not yet joined: the system thread may be joined exactly once.
    bool joinable = false;
};

Thread::Thread(const std::string& name) : implementation_(std::make_unique<Implementation>(name)) {}

Thread::~Thread() = default;

void Thread::start(Function function, void* argument)
{
    implementation_->startOn(std::make_unique<internals::WorkerWrapper>(function, argument, name()));
}

void Thread::start(Poco::Runnable& runnable)
{
    implementation_->startOn(std::make_unique<internals::WorkerWrapper>(runnable, name()));
}

void Thread::addWorker(std::unique_ptr<Poco::Runnable>&& worker)
{
    implementation_->startOn(std::move(worker));
}

void Thread::join()
{
    if (implementation_->joinable) {
        implementation_->thread.join();
        implementation_->joinable = false;
    }
}

bool Thread::isRunning() const
{
    return implementation_->thread.isRunning();
}

std::string Thread::name() const
{
    return implementation_->thread.getName();
}

void setThreadName(std::thread& thread, const std::string& name)
{
    constexpr std::size_t maxLength = 15;
    std::string shortName = name.substr(0, maxLength);
    if (name.size() > maxLength) {
        // Never cut a UTF-8 sequence in two.
        while (!shortName.empty() && (static_cast<unsigned char>(name[shortName.size()]) & 0xC0U) == 0x80U) {
            shortName.pop_back();
        }
    }
    pthread_setname_np(thread.native_handle(), shortName.c_str());
}

}  // namespace tolvan::threads
