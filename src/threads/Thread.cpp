#include "threads/Thread.h"

#include <Poco/Thread.h>

namespace tolvan::threads {

struct Thread::Implementation {
    explicit Implementation(const std::string& name) : thread(name) {}
    Poco::Thread thread;
    // Started and not yet joined: the system thread may be joined exactly once.
    bool joinable = false;
};

Thread::Thread(const std::string& name) : implementation_(std::make_unique<Implementation>(name)) {}

Thread::~Thread() = default;

void Thread::start(Function function, void* argument)
{
    implementation_->thread.start(function, argument);
    implementation_->joinable = true;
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

}  // namespace tolvan::threads
