#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Delegate.h>
#include <Poco/Mutex.h>

#include <memory>
#include <vector>

namespace tolvan::fundamentals {

// Registers member-function handlers on Poco events and unregisters every one of them, last bound
// first, when the binder is destroyed. The events must outlive the binder. Not locked: bind from
// one thread, and not while the binder is being destroyed; notifications may come from any thread.
class EventHandlerBinder {
public:
    template <typename Args>
    using Event = Poco::BasicEvent<Args, Poco::FastMutex>;

    EventHandlerBinder() = default;
    EventHandlerBinder(const EventHandlerBinder&) = delete;
    EventHandlerBinder& operator=(const EventHandlerBinder&) = delete;
    ~EventHandlerBinder()
    {
        while (!m_dispatchers.empty()) {
            m_dispatchers.pop_back();
        }
    }

    template <typename Receiver, typename Args>
    void bind(Event<Args>& event, Poco::Delegate<Receiver, Args, false> delegate)
    {
        auto dispatcher = std::make_unique<EventDispatcher<Receiver, Args>>(event, std::move(delegate));
        m_dispatchers.push_back(std::move(dispatcher));
    }

private:
    class EventDispatcherBase {
    public:
        virtual ~EventDispatcherBase() = default;
    };

    template <typename Receiver, typename Args>
    class EventDispatcher final : public EventDispatcherBase {
    public:
        EventDispatcher(Event<Args>& event, Poco::Delegate<Receiver, Args, false> delegate)
            : m_event(event), m_delegate(std::move(delegate))
        {
            m_event += m_delegate;
        }
        EventDispatcher(const EventDispatcher&) = delete;
        EventDispatcher& operator=(const EventDispatcher&) = delete;
        // Removes the event's copy of the delegate (same receiver, same member function).
        ~EventDispatcher() override { m_event -= m_delegate; }

    private:
        Event<Args>& m_event;
        Poco::Delegate<Receiver, Args, false> m_delegate;
    };

    std::vector<std::unique_ptr<EventDispatcherBase>> m_dispatchers;
};

}  // namespace tolvan::fundamentals
