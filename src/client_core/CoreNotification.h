#pragma once

#include "client_core/ListenerBase.h"
#include "client_core/internals/CoreNotificationPool.h"

#include <Poco/Notification.h>

#include <functional>
#include <utility>

namespace TolvanClient {

// One call on a listener interface, carried from any thread to the main thread by the
// CoreNotificationQueue. Reference counted: it starts with one reference, which enqueue takes over.
class CoreNotificationBase : public Poco::Notification {
public:
    // From the notifications' own pool: see internals/CoreNotificationPool.h.
    static void* operator new(std::size_t size) { return internals::core_notification_pool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept
    {
        internals::core_notification_pool::deallocate(block, size);
    }

    // Drops the queue's reference after the dispatch. It is nearly always the last one: then the
    // notification goes without release()'s atomic read-modify-write, which costs more than its
    // call. A holder of the only reference can be raced by nobody, since only holders add ones.
    void releaseDispatched() const noexcept
    {
        if (referenceCount() == 1) {
            delete this;
        } else {
            release();
        }
    }

    // Makes the call when the listener object implements the notification's interface; does
    // nothing otherwise.
    virtual void dispatchIfApplicable(ListenerBase& listener) = 0;

    // The same call split in two, so that the queue finds a listener's interface once per batch
    // rather than once per notification (the search through a listener's many interfaces costs
    // more than the call itself):
    // - the same key for every notification of one listener interface;
    virtual const void* listenerInterface() const = 0;
    // - the listener object as that interface, nullptr when it does not implement it;
    virtual void* listenerAsInterface(ListenerBase& listener) const = 0;
    // - the call on what listenerAsInterface returned for a notification of the same interface.
    virtual void dispatchTo(void* interface) = 0;

protected:
    ~CoreNotificationBase() override;
};

// A notification for one listener interface. Its function carries its own copies of the call's
// arguments, so the producer's objects may go away at once.
namespace internals {
// One object per listener interface, whose address is the interface's key.
template <typename Listener>
inline constexpr char coreListenerInterfaceKey = 0;
}  // namespace internals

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

    const void* listenerInterface() const override { return &internals::coreListenerInterfaceKey<Listener>; }
    void* listenerAsInterface(ListenerBase& listener) const override { return dynamic_cast<Listener*>(&listener); }
    void dispatchTo(void* interface) override { m_function(static_cast<Listener*>(interface)); }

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
