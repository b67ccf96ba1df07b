#pragma once

#include "scheduling/ClientTask.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::scheduling::testing_support {

// A one-shot signal that a test thread can wait for, with a generous time-out.
class SchedulingTestLatch {
public:
    void open()
    {
        std::call_once(m_once, [this] { m_promise.set_value(); });
    }
    bool waitFor(std::chrono::seconds timeout = std::chrono::seconds(60)) const
    {
        return m_future.wait_for(timeout) == std::future_status::ready;
    }
    bool isOpen() const { return waitFor(std::chrono::seconds(0)); }

private:
    std::once_flag m_once;
    std::promise<void> m_promise;
    std::shared_future<void> m_future = m_promise.get_future().share();
};

// A task whose work, reaction and identity the test chooses; it records what happened to it.
class SchedulingTestTask : public ClientTask {
public:
    SchedulingTestTask(std::string name, fundamentals::ProductId product, SubSystemId subSystem,
                       AnonymousModeReaction reaction = AnonymousModeReaction::Continue)
        : m_name(std::move(name)), m_product(std::move(product)), m_subSystem(subSystem), m_reaction(reaction)
    {
    }

    std::function<void()> work;
    // What it says when asked beside a task of its id (false and none: refused as in progress).
    bool runsAgain = false;
    std::function<bool(const ClientTask&)> replaces;
    std::atomic<bool> ran{false};
    std::atomic<int> aborts{0};
    std::atomic<int> authLosses{0};
    std::atomic<fundamentals::AbortReason> lastAbortReason{fundamentals::AbortReason::None};
    std::thread::id workThread;

    fundamentals::ProductId productId() const override { return m_product; }
    std::string idString() const override { return m_name; }
    AnonymousModeReaction reactionToAnonymousMode() const override { return m_reaction; }
    SubSystemId subSystemId() const override { return m_subSystem; }
    bool isPeriodicallyScheduled() const override { return false; }
    void onAuthLost() override { ++authLosses; }
    bool runsAgainWhenAskedDuringItsRun() const override { return runsAgain; }
    bool replacesQueued(const ClientTask& queued) const override { return replaces && replaces(queued); }
    void abort(fundamentals::AbortReason reason) override
    {
        lastAbortReason = reason;
        ++aborts;
    }

protected:
    void doWorkImpl() override
    {
        workThread = std::this_thread::get_id();
        ran = true;
        if (work) {
            work();
        }
    }

private:
    std::string m_name;
    fundamentals::ProductId m_product;
    SubSystemId m_subSystem;
    AnonymousModeReaction m_reaction;
};

}  // namespace tolvan::scheduling::testing_support
