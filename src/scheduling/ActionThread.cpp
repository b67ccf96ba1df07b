/*
 * Carries actions to worker threads and their results back. handleAction() queues a clone of an
 * accepted action on each thread, whose processors run over it in registration order; what they
 * publish waits in m_output until publishOutputActions() moves it to the bus. Processors have to
 * be registered before the start, as the worker walks their list without a lock.
 */
#include "scheduling/ActionThread.h"

#include "scheduling/ActionThreadsDispatcher.h"
#include "service_library/Logger.h"

namespace tolvan::scheduling {

ActionThreadProcessor::ActionThreadProcessor(ActionThread& thread) : m_thread(thread) {}

ActionThreadProcessor::~ActionThreadProcessor() = default;

void ActionThreadProcessor::publishAction(std::unique_ptr<communication::Action> action)
{
    m_thread.publishAction(std::move(action));
}

ActionThread::ActionThread(std::string name) : QueueThread(std::move(name)) {}

ActionThread::~ActionThread()
{
    // Stopped here, not in the base destructor: by then m_output and m_processors, which the
    // running thread uses, would be destroyed.
    stopAndJoin();
}

void ActionThread::registerProcessor(ActionThreadProcessor& processor)
{
    m_processors.push_back(&processor);
}

void ActionThread::publishAction(std::unique_ptr<communication::Action> action)
{
    m_output.emplace(std::move(action));
}

void ActionThread::processOutput()
{
    // Runs until the queue is empty, so an action queued meanwhile goes out in the same call.
    while (auto action = m_output.tryPop()) {
        m_publisher.publishAction(std::move(*action));
    }
}

void ActionThread::processOne(std::unique_ptr<communication::Action>& action)
{
    for (auto* processor : m_processors) {
        processor->execute(*action);
    }
}

void ActionThread::init()
{
    for (auto* processor : m_processors) {
        processor->init();
    }
}

void ActionThread::processData()
{
    for (auto* processor : m_processors) {
        processor->processData();
    }
}

ActionThreadsDispatcher::ActionThreadsDispatcher(Filter filter) : m_filter(std::move(filter)) {}

ActionThreadsDispatcher::~ActionThreadsDispatcher() = default;

void ActionThreadsDispatcher::registerThread(std::unique_ptr<ActionThread> thread)
{
    m_threads.push_back(std::move(thread));
}

void ActionThreadsDispatcher::startAllThreads()
{
    for (auto& thread : m_threads) {
        thread->start();
    }
}

void ActionThreadsDispatcher::handleAction(const communication::Action& action)
{
    if (m_filter && !m_filter(action)) {
        return;
    }
    // A throw ends the loop: if the second of three clones fails, only the first thread has the
    // action.
    try {
        for (auto& thread : m_threads) {
            thread->push(action.clone());
        }
    } catch (const std::exception& error) {
        service_library::Logger::Error("Cloning action failed: {}", error.what());
    }
}

void ActionThreadsDispatcher::publishOutputActions()
{
    for (auto& thread : m_threads) {
        thread->processOutput();
    }
}

void ActionThreadsDispatcher::shutdown()
{
    // All threads are told to stop before the first join, so they wind down side by side.
    for (auto& thread : m_threads) {
        thread->shutdown();
    }
    for (auto& thread : m_threads) {
        thread->join();
    }
}

}  // namespace tolvan::scheduling
