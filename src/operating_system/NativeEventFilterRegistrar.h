#pragma once

#include <memory>
#include <vector>

class QAbstractNativeEventFilter;

namespace tolvan::operating_system {

// Installs native event filters into the current thread's event dispatcher for its lifetime; it
// owns them. Must be destroyed on the thread that created it.
class NativeEventFilterRegistrar {
public:
    explicit NativeEventFilterRegistrar(std::vector<std::unique_ptr<QAbstractNativeEventFilter>> filters);
    ~NativeEventFilterRegistrar();
    NativeEventFilterRegistrar(const NativeEventFilterRegistrar&) = delete;
    NativeEventFilterRegistrar& operator=(const NativeEventFilterRegistrar&) = delete;

private:
    std::vector<std::unique_ptr<QAbstractNativeEventFilter>> m_filters;
};

}  // namespace tolvan::operating_system
