/*
 * Gives all copies of a sink one shared state whose flag, guarded by a mutex, lets a single
 * decision through to the receiver. If the last copy goes while the flag is still unset, the
 * state's destructor delivers the fallback.
 */
#include "client_application/CommandDecision.h"

#include <mutex>

namespace tolvan::client_application {

struct CommandDecisionSink::State {
    State(Receiver receiving, CommandDecision fallback)
        : receiver(std::move(receiving)), unanswered(std::move(fallback))
    {
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        // No lock is taken: the destructor runs once no copy is left that could still claim.
        if (!decided) {
            receiver(unanswered);
        }
    }

    // True the first time only.
    bool claim()
    {
        const std::lock_guard lock(mutex);
        if (decided) {
            return false;
        }
        decided = true;
        return true;
    }

    Receiver receiver;
    CommandDecision unanswered;
    std::mutex mutex;
    bool decided = false;
};

CommandDecisionSink::CommandDecisionSink(Receiver receiver, CommandDecision unanswered)
    : m_state(receiver ? std::make_shared<State>(std::move(receiver), std::move(unanswered)) : nullptr)
{
}

void CommandDecisionSink::decide(CommandDecision decision) const
{
    // The claim releases the mutex before the receiver runs, so a receiver may call decided() on
    // the same sink without deadlock.
    if (m_state && m_state->claim()) {
        m_state->receiver(decision);
    }
}

bool CommandDecisionSink::decided() const
{
    if (!m_state) {
        return false;
    }
    const std::lock_guard lock(m_state->mutex);
    return m_state->decided;
}

CommandDecisionSink CommandDecisionSink::through(std::function<CommandDecision(const CommandDecision&)> transform,
                                                 CommandDecision unanswered) const
{
    // The captured copy keeps the outer state alive, so the outer fallback cannot fire while the
    // new sink is pending.
    const CommandDecisionSink outer = *this;
    return CommandDecisionSink([outer, transform = std::move(transform)](
                                   const CommandDecision& decision) { outer.decide(transform(decision)); },
                               std::move(unanswered));
}

}  // namespace tolvan::client_application
