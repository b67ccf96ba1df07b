#pragma once

#include <Poco/Runnable.h>

#include <string>

namespace tolvan::threads::internals {

// Runs a plain function or a runnable on a started thread and keeps every exception from leaving
// it: failures are logged with the thread's name and the thread ends normally.
class WorkerWrapper : public Poco::Runnable {
public:
    using Function = void (*)(void* argument);

    WorkerWrapper(Poco::Runnable& runnable, std::string threadName);
    WorkerWrapper(Function function, void* argument, std::string threadName);

    void run() override;

private:
    Poco::Runnable* m_runnable;
    Function m_function = nullptr;
    void* m_argument = nullptr;
    std::string m_threadName;
};

}  // namespace tolvan::threads::internals
