#pragma once

#include "communication/Action.h"
#include "communication/ActionPublisher.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/PauseSignal.h"
#include "scheduling/ClientTask.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <Poco/AutoPtr.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::user_library::testing_support {

// The executor writes the names of the operations it starts to this channel.
inline const std::string operationExecutorLogChannel = "OperationExecutor";

// Holds back the answers of a stand-in route: every request that arrives is counted and then waits
// until the gate opens. The destructor opens it, so that no request outlives a failed test.
class StandInGate {
public:
    ~StandInGate() { open(); }

    // The arrival hook for BackendRoutes::onArrival.
    std::function<void(const test_support::RecordedRequest&)> hook()
    {
        return [this](const test_support::RecordedRequest&) {
            std::unique_lock lock(m_mutex);
            ++m_arrived;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        };
    }
    // False only when the requests did not arrive within ten minutes, which only a hung client takes.
    bool waitForArrivals(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(10), [this, count] { return m_arrived >= count; });
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_arrived = 0;
    bool m_open = false;
};

// A short task that only tells when it ran: the "shortTasks" sub-system runs its tasks one after
// the other, so once it has run, every task pushed before it has ended.
class ShortTasksDrainMarker : public scheduling::ClientTask {
public:
    explicit ShortTasksDrainMarker(std::string id) : m_id(std::move(id)) {}

    std::string idString() const override { return m_id; }
    scheduling::AnonymousModeReaction reactionToAnonymousMode() const override
    {
        return scheduling::AnonymousModeReaction::Continue;
    }
    scheduling::SubSystemId subSystemId() const override { return scheduling::SubSystemId::shortTasks; }
    bool isPeriodicallyScheduled() const override { return false; }
    void onAuthLost() override {}
    void abort(fundamentals::AbortReason) override {}

    // False only when the marker did not run within ten minutes.
    bool waitUntilRun()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(10), [this] { return m_ran; });
    }

protected:
    ~ShortTasksDrainMarker() override = default;
    void doWorkImpl() override
    {
        const std::lock_guard lock(m_mutex);
        m_ran = true;
        m_changed.notify_all();
    }

private:
    std::string m_id;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ran = false;
};

// A real main database, the backend stand-in behind a sender signed in as the sample user, the
// client core's "Generic runner" executor and a real sub-system controller, with the bus pumped on
// the test's thread.
class LibrarySynchronizerTest : public UserDataDatabaseTest {
protected:
    LibrarySynchronizerTest() { registry().serviceCalls(); }
    ~LibrarySynchronizerTest() override
    {
        m_executor.shutdown();
        m_controller.requestShutdown();
        registry().serviceCalls();
    }

    static communication::ClientMonitorRegistry& registry() { return communication::ClientMonitorRegistry::Instance(); }

    // Publishes the action on the bus as a controller would, then delivers it and everything it
    // causes: the executor's operations run to their end and what they publish is delivered too.
    void deliver(const communication::Action& action)
    {
        m_publisher.publishAction(action.clone());
        do {
            registry().serviceCalls();
            while (!m_executor.empty()) {
                m_executor.runConsumers(std::chrono::milliseconds(100));
            }
            registry().serviceCalls();
        } while (!m_executor.empty());
    }

    // Waits until every short task pushed so far has ended.
    void drainShortTasks()
    {
        static int markers = 0;
        Poco::AutoPtr<ShortTasksDrainMarker> marker(new ShortTasksDrainMarker("drain " + std::to_string(++markers)));
        ASSERT_EQ(m_controller.pushUniqueTask(Poco::AutoPtr<scheduling::ClientTask>(marker.get(), true)),
                  scheduling::ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(marker->waitUntilRun());
    }

    test_support::StandInClient m_client{test_support::BackendRoutes::userId};
    test_support::BackendRoutes m_routes{test_support::backendStandIn()};
    scheduling::OperationExecutor m_executor{"Generic runner", 10};
    fundamentals::PauseSignal m_pauseSignal;
    scheduling::SubSystemController m_controller{m_pauseSignal};
    communication::ActionPublisher m_publisher;
};

}  // namespace tolvan::user_library::testing_support
