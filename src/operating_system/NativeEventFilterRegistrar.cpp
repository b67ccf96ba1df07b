/*
 * Ties a set of native event filters to one object's lifetime: the dispatcher gets plain pointers,
 * so the filters are taken out of it before they are destroyed.
 */
#include "operating_system/NativeEventFilterRegistrar.h"

#include "service_library/Logger.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>

namespace tolvan::operating_system {

NativeEventFilterRegistrar::NativeEventFilterRegistrar(std::vector<std::unique_ptr<QAbstractNativeEventFilter>> filters)
    : m_filters(std::move(filters))
{
    service_library::Logger::Debug("Registering {} native event filters.", m_filters.size());
    // Null when the thread has no dispatcher yet; the filters are then kept but not installed
    // later.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        for (const auto& filter : m_filters) {
            dispatcher->installNativeEventFilter(filter.get());
        }
    }
}

NativeEventFilterRegistrar::~NativeEventFilterRegistrar()
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        for (const auto& filter : m_filters) {
            dispatcher->removeNativeEventFilter(filter.get());
        }
    }
    // Destroys the filters last to first, an order the vector's own destructor does not promise.
    while (!m_filters.empty()) {
        m_filters.pop_back();
    }
}

}  // namespace tolvan::operating_system
