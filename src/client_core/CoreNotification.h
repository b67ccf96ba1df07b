#pragma once

#include "client_core/ListenerBase.h"

#include <Poco/Notification.h>

#include <functional>
#include <utility>

namespace TolvanClient {

// One call on a listener interface, carried from any thread to the main thread by the
// CoreNotificationQueue. Reference counted: it starts with one reference, which enqueue takes over.
class CoreNotificationBase : public Poco::Notification {
public:
    // Makes the call when the listener object implements the notification's interface; does
    // nothing otherwise.
    virtual void dispatchIfApplicable(ListenerBase& listener) = 0;

protected:
    ~CoreNotificationBase() override;
};

// A notification for one listener interface. Its function carries its own copies of the call's
// arguments, so the producer's objects may go away at once.
template <typename Listener>
class CoreNotification final : public CoreNotificationBase {
public:
    using Function = std::function<void(Listener*)>;

    explicit CoreNotification(Function function) : m_function(std::move(function)) {}

    void dispatchIfApplicable(ListenerBase& listener) override
    {
        if (auto* target = dynamic_cast<Listener*>(&listener)) {
            m_function(target);
        }
    }

private:
    ~CoreNotification() override = default;

    Function m_function;
};

// A new notification for the listener interface whose function is `function`.
template <typename Listener, typename Function>
CoreNotificationBase* makeCoreNotification(Function&& function)
{
    return new CoreNotification<Listener>(
        typename CoreNotification<Listener>::Function(std::forward<Function>(function)));
}

}  // namespace TolvanClient
