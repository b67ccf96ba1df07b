#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Delegate.h>
#include <Poco/Mutex.h>

#include <memory>
#include <vector>

namespace tolvan::fundamentals {

// Re-raises every notification of one Poco event on another event of the same argument type,
// with the same sender and the same argument object, until the forwarder is destroyed. The
// forwarded notification runs on the thread that raised the source. The events must outlive the
// forwarder. Not locked: bind from one thread, and not while the forwarder is being destroyed.
class EventForwarder {
public:
    template <typename Args>
    using Event = Poco::BasicEvent<Args, Poco::FastMutex>;

    EventForwarder() = default;
    EventForwarder(const EventForwarder&) = delete;
    EventForwarder& operator=(const EventForwarder&) = delete;
    ~EventForwarder()
    {
        while (!m_dispatchers.empty()) {
            m_dispatchers.pop_back();
        }
    }

    template <typename Args>
    void bind(Event<Args>& source, Event<Args>& target)
    {
        auto dispatcher = std::make_shared<EventDispatcher<Args>>(source, target);
        m_dispatchers.push_back(std::move(dispatcher));
    }

private:
    class EventDispatcherBase {
    public:
        virtual ~EventDispatcherBase() = default;
    };

    template <typename Args>
    class EventDispatcher final : public EventDispatcherBase {
    public:
        EventDispatcher(Event<Args>& source, Event<Args>& target) : m_source(source), m_target(target)
        {
            m_source += delegate();
        }
        EventDispatcher(const EventDispatcher&) = delete;
        EventDispatcher& operator=(const EventDispatcher&) = delete;
        ~EventDispatcher() override { m_source -= delegate(); }

        void dispatch(const void* sender, Args& arguments) { m_target.notify(sender, arguments); }

    private:
        Poco::Delegate<EventDispatcher, Args, true> delegate() { return {this, &EventDispatcher::dispatch}; }

        Event<Args>& m_source;
        Event<Args>& m_target;
    };

    std::vector<std::shared_ptr<EventDispatcherBase>> m_dispatchers;
};

}  // namespace tolvan::fundamentals
