#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Delegate.h>
#include <Poco/EventArgs.h>
#include <Poco/SharedPtr.h>

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvan::client::app {

// Carries the client-core proxy's events to the handlers of the native application object. Each
// connection subscribes a dispatcher to one event; the dispatcher calls its handler on the raising
// thread, before the raise returns, with a copy of the event's record (a shared request stays
// shared, since only its pointer is copied). There is no thread hop: the proxy raises on the main
// thread, so the handlers run there.
//
// The connector never unsubscribes: it must outlive the events it is connected to. The proxy with
// its events ends with the application object, before the connector.
class EventConnector {
public:
    class EventDispatcherBase {
    public:
        virtual ~EventDispatcherBase() = default;
    };

    // One connection: the argument is copied for the handler (records travel as values).
    template <typename T>
    class EventDispatcher : public EventDispatcherBase {
    public:
        using Value = std::remove_const_t<T>;
        using Handler = std::function<void(Value)>;

        explicit EventDispatcher(Handler handler) : m_handler(std::move(handler)) {}

        void dispatch(const void*, T& argument)
        {
            if (m_handler) {
                m_handler(Value(argument));
            }
        }

    private:
        Handler m_handler;
    };

    // Events without an argument.
    class SignalDispatcher : public EventDispatcherBase {
    public:
        explicit SignalDispatcher(std::function<void()> handler) : m_handler(std::move(handler)) {}

        void dispatch(const void*, Poco::EventArgs&)
        {
            if (m_handler) {
                m_handler();
            }
        }

    private:
        std::function<void()> m_handler;
    };

    EventConnector() = default;
    EventConnector(const EventConnector&) = delete;
    EventConnector& operator=(const EventConnector&) = delete;

    template <typename T>
    void connect(Poco::BasicEvent<T>& event, typename EventDispatcher<T>::Handler handler)
    {
        auto* dispatcher = new EventDispatcher<T>(std::move(handler));
        m_dispatchers.push_back(Poco::SharedPtr<EventDispatcherBase>(dispatcher));
        event += Poco::delegate(dispatcher, &EventDispatcher<T>::dispatch);
    }

    void connect(Poco::BasicEvent<Poco::EventArgs>& event, std::function<void()> handler)
    {
        auto* dispatcher = new SignalDispatcher(std::move(handler));
        m_dispatchers.push_back(Poco::SharedPtr<EventDispatcherBase>(dispatcher));
        event += Poco::delegate(dispatcher, &SignalDispatcher::dispatch);
    }

    std::size_t connectionCount() const { return m_dispatchers.size(); }

private:
    std::vector<Poco::SharedPtr<EventDispatcherBase>> m_dispatchers;
};

}  // namespace tolvan::client::app
