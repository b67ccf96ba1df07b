#pragma once

#include "client_core/ListenerBase.h"

#include <cstddef>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

namespace TolvanClient {

class CoreNotificationQueue;

namespace internals {

// What one kind of notification does with the callable it holds: one constant table per listener
// interface and callable type, so that a notification is one pointer and the callable's bytes.
struct CoreNotificationOperations {
    // The same key for every notification of one listener interface.
    const void* listenerInterface;
    // The bytes the callable takes where notifications of this kind lie side by side: a multiple
    // of a pointer's size, at most coreNotificationInlineSize.
    std::size_t storedSize;
    // The listener object as that interface, nullptr when it does not implement it.
    void* (*asInterface)(ListenerBase& listener);
    // The call on what asInterface returned.
    void (*call)(void* callable, void* interface);
    // Delivers `count` notifications of this kind whose callables lie side by side from `first`,
    // storedSize bytes apart, to each of the targets (what asInterface returned) in turn, and
    // destroys each after its calls. A listener call that throws is logged and the others still
    // run. The calls of a run are made in one loop that knows the callable's type, so that a
    // notification costs about one call of its listener.
    void (*dispatchRun)(void* first, std::size_t count, void* const* targets, std::size_t targetCount) noexcept;
    // Moves the callable to uninitialised storage and ends the one moved from; nullptr when copying
    // its storedSize bytes does the same.
    void (*relocate)(void* to, void* from) noexcept;
    void (*copy)(void* to, const void* from);
    // nullptr when there is nothing to destroy.
    void (*destroy)(void* callable) noexcept;
};

// One object per listener interface, whose address is the interface's key.
template <typename Listener>
inline constexpr char coreListenerInterfaceKey = 0;

// A callable up to this size is held in the notification itself; a larger one on the heap.
inline constexpr std::size_t coreNotificationInlineSize = 56;

// Logs a listener call that threw; `error` is nullptr for an exception of unknown type. A failure
// to log is swallowed: the batch must go on.
void reportCoreListenerFailure(const std::exception* error) noexcept;

template <typename Function>
inline constexpr bool
    coreNotificationHeldInline = sizeof(Function) <= coreNotificationInlineSize &&
                                 alignof(Function) <= alignof(void*) && std::is_nothrow_move_constructible_v<Function>;

template <typename Listener, typename Function>
struct CoreNotificationCallable {
    static constexpr bool heldInline = coreNotificationHeldInline<Function>;
    // A callable on the heap moves with its pointer.
    static constexpr bool bytesRelocate = !heldInline || std::is_trivially_copyable_v<Function>;
    static constexpr bool nothingToDestroy = heldInline && std::is_trivially_destructible_v<Function>;
    static constexpr std::size_t storedSize =
        heldInline ? (sizeof(Function) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*) : sizeof(Function*);

    static Function& held(void* storage) noexcept
    {
        if constexpr (heldInline) {
            return *std::launder(static_cast<Function*>(storage));
        } else {
            return **static_cast<Function**>(storage);
        }
    }
    static const Function& held(const void* storage) noexcept { return held(const_cast<void*>(storage)); }

    template <typename Argument>
    static void make(void* storage, Argument&& function)
    {
        if constexpr (heldInline) {
            ::new (storage) Function(std::forward<Argument>(function));
        } else {
            *static_cast<Function**>(storage) = new Function(std::forward<Argument>(function));
        }
    }

    static void* asInterface(ListenerBase& listener) { return dynamic_cast<Listener*>(&listener); }
    static void call(void* storage, void* interface) { held(storage)(static_cast<Listener*>(interface)); }
    static void dispatchRun(void* first, std::size_t count, void* const* targets, std::size_t targetCount) noexcept
    {
        auto* storage = static_cast<unsigned char*>(first);
        for (std::size_t index = 0; index < count; ++index, storage += storedSize) {
            Function& function = held(storage);
            for (std::size_t target = 0; target < targetCount; ++target) {
                // One failing listener call must not cost the rest of the batch, above all not the
                // shut-down notification, without which the core is never deleted.
                try {
                    function(static_cast<Listener*>(targets[target]));
                } catch (const std::exception& error) {
                    reportCoreListenerFailure(&error);
                } catch (...) {
                    reportCoreListenerFailure(nullptr);
                }
            }
            if constexpr (!nothingToDestroy) {
                destroy(storage);
            }
        }
    }
    static void relocate(void* to, void* from) noexcept
    {
        Function& source = held(from);
        ::new (to) Function(std::move(source));
        source.~Function();
    }
    static void copy(void* to, const void* from) { make(to, held(from)); }
    static void destroy(void* storage) noexcept
    {
        if constexpr (heldInline) {
            held(storage).~Function();
        } else {
            delete *static_cast<Function**>(storage);
        }
    }

    static constexpr CoreNotificationOperations operations{&coreListenerInterfaceKey<Listener>,
                                                           storedSize,
                                                           &asInterface,
                                                           &call,
                                                           &dispatchRun,
                                                           bytesRelocate ? nullptr : &relocate,
                                                           &copy,
                                                           nothingToDestroy ? nullptr : &destroy};
};

}  // namespace internals

// One call on a listener interface, carried from any thread to the main thread by the
// CoreNotificationQueue. A value: the queue packs notifications side by side, runs of one kind
// behind one header, and delivers a batch in a few tight loops, without a heap block, a reference
// count or a virtual destructor per notification. Its callable carries its own copies of the
// call's arguments, so the producer's objects may go away at once; like a std::function's, it
// must be copyable. Empty once moved from.
class CoreNotificationBase {
public:
    CoreNotificationBase(const CoreNotificationBase& other);
    CoreNotificationBase(CoreNotificationBase&& other) noexcept;
    CoreNotificationBase& operator=(const CoreNotificationBase& other);
    CoreNotificationBase& operator=(CoreNotificationBase&& other) noexcept;
    ~CoreNotificationBase() { reset(); }

    // Makes the call when the listener object implements the notification's interface; does
    // nothing otherwise, nor when the notification is empty.
    void dispatchIfApplicable(ListenerBase& listener);

protected:
    CoreNotificationBase() noexcept = default;

    // Called by the derived constructor once its callable stands in the storage.
    void holdCallable(const internals::CoreNotificationOperations& operations) noexcept { m_operations = &operations; }
    void* storage() noexcept { return m_storage; }

private:
    friend class CoreNotificationQueue;

    void reset() noexcept
    {
        if (m_operations != nullptr && m_operations->destroy != nullptr) {
            m_operations->destroy(m_storage);
        }
        m_operations = nullptr;
    }
    // Moves the callable of `from` to `to` (storedSize bytes of uninitialised storage).
    static void relocateCallable(const internals::CoreNotificationOperations& operations, void* to, void* from) noexcept
    {
        if (operations.relocate != nullptr) {
            operations.relocate(to, from);
        } else {
            __builtin_memcpy(to, from, operations.storedSize);
        }
    }
    // Takes over the callable of `other`, which is left empty; this one holds none.
    void takeOver(CoreNotificationBase& other) noexcept
    {
        if (other.m_operations != nullptr) {
            relocateCallable(*other.m_operations, m_storage, other.m_storage);
            m_operations = other.m_operations;
            other.m_operations = nullptr;
        }
    }

    // nullptr when empty.
    const internals::CoreNotificationOperations* m_operations = nullptr;
    alignas(void*) unsigned char m_storage[internals::coreNotificationInlineSize];
};

// A notification for one listener interface; its callable takes a Listener*.
template <typename Listener>
class CoreNotification final : public CoreNotificationBase {
public:
    template <typename Function,
              typename = std::enable_if_t<!std::is_base_of_v<CoreNotificationBase, std::decay_t<Function>>>>
    explicit CoreNotification(Function&& function)
    {
        using Callable = internals::CoreNotificationCallable<Listener, std::decay_t<Function>>;
        Callable::make(storage(), std::forward<Function>(function));
        holdCallable(Callable::operations);
    }
};

// A new notification for the listener interface whose call is `function`.
template <typename Listener, typename Function>
CoreNotification<Listener> makeCoreNotification(Function&& function)
{
    return CoreNotification<Listener>(std::forward<Function>(function));
}

inline CoreNotificationBase::CoreNotificationBase(CoreNotificationBase&& other) noexcept
{
    takeOver(other);
}

inline CoreNotificationBase& CoreNotificationBase::operator=(CoreNotificationBase&& other) noexcept
{
    if (this != &other) {
        reset();
        takeOver(other);
    }
    return *this;
}

inline CoreNotificationBase::CoreNotificationBase(const CoreNotificationBase& other)
{
    if (other.m_operations != nullptr) {
        other.m_operations->copy(m_storage, other.m_storage);
        m_operations = other.m_operations;
    }
}

inline CoreNotificationBase& CoreNotificationBase::operator=(const CoreNotificationBase& other)
{
    if (this != &other) {
        CoreNotificationBase copied(other);
        *this = std::move(copied);
    }
    return *this;
}

inline void CoreNotificationBase::dispatchIfApplicable(ListenerBase& listener)
{
    if (m_operations == nullptr) {
        return;
    }
    if (void* target = m_operations->asInterface(listener)) {
        m_operations->call(m_storage, target);
    }
}

}  // namespace TolvanClient
