#pragma once

#include "communication/Action.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionPublisherInterface.h"
#include "fundamentals/ConcurrentQueue.h"
#include "scheduling/QueueThread.h"

#include <memory>
#include <vector>

namespace tolvan::scheduling {

class ActionThread;

// Runs on an action thread: sees every action the thread receives and publishes into the thread's
// output queue. Must outlive the thread.
class ActionThreadProcessor : public communication::ActionPublisherInterface {
public:
    explicit ActionThreadProcessor(ActionThread& thread);
    ~ActionThreadProcessor() override;

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override;

    virtual void init() = 0;
    virtual void execute(const communication::Action& action) = 0;
    virtual void processData() = 0;

private:
    ActionThread& m_thread;
};

// A queue thread of actions: hands each action to its processors on its own thread and keeps what
// they publish until the main thread moves it onto the action bus (processOutput()).
class ActionThread : public QueueThread<std::unique_ptr<communication::Action>>,
                     public communication::ActionPublisherInterface {
public:
    explicit ActionThread(std::string name);
    ~ActionThread() override;

    // Before start() only.
    void registerProcessor(ActionThreadProcessor& processor);

    using ActionPublisherInterface::publishAction;
    // Any thread: queues the action for the main thread.
    void publishAction(std::unique_ptr<communication::Action> action) override;
    // Main thread: publishes the queued output on the bus, oldest first.
    void processOutput();

protected:
    void processOne(std::unique_ptr<communication::Action>& action) override;
    void init() override;
    void processData() override;

private:
    fundamentals::ConcurrentQueue<std::unique_ptr<communication::Action>> m_output;
    std::vector<ActionThreadProcessor*> m_processors;
    communication::ActionPublisher m_publisher;
};

}  // namespace tolvan::scheduling
