#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Delegate.h>

namespace TolvanClient {

// A job's subscription to one event of its task, dropped when the binding goes.
class TaskEventBinding {
public:
    virtual ~TaskEventBinding() = default;
};

template <typename Event, typename Delegate>
class TaskEventBindingOf : public TaskEventBinding {
public:
    TaskEventBindingOf(Event& event, const Delegate& delegate) : m_event(event), m_delegate(delegate)
    {
        m_event += m_delegate;
    }
    ~TaskEventBindingOf() override { m_event -= m_delegate; }
    TaskEventBindingOf(const TaskEventBindingOf&) = delete;
    TaskEventBindingOf& operator=(const TaskEventBindingOf&) = delete;

private:
    Event& m_event;
    Delegate m_delegate;
};

}  // namespace TolvanClient
