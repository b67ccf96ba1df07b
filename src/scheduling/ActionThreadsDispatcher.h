#pragma once

#include "communication/ActionMonitor.h"
#include "scheduling/ActionThread.h"

#include <functional>
#include <memory>
#include <vector>

namespace tolvan::scheduling {

// An action monitor that gives every registered action thread its own copy of each accepted action
// and republishes the threads' output on the bus. Main thread only.
class ActionThreadsDispatcher : public communication::ActionMonitor {
public:
    using Filter = std::function<bool(const communication::Action&)>;

    // An empty filter accepts every action.
    explicit ActionThreadsDispatcher(Filter filter = {});
    ~ActionThreadsDispatcher() override;

    void registerThread(std::unique_ptr<ActionThread> thread);
    void startAllThreads();
    void handleAction(const communication::Action& action) override;
    void publishOutputActions();
    // Stops every thread, then joins the started ones in registration order.
    void shutdown();

private:
    std::vector<std::unique_ptr<ActionThread>> m_threads;
    Filter m_filter;
};

}  // namespace tolvan::scheduling
