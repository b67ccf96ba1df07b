/*
 * Keeps expiry times per product and event in one process-wide map and answers whether an event is
 * still running. Instances hold just a product id, so two providers for the same product see each
 * other's events. Setting writes the current time plus a duration, and reading compares that
 * expiry with the current time. No timer removes expired entries: they stay until they are
 * overwritten or cleared.
 */
#include "client_application/ProductEventProvider.h"

#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"

#include <fmt/chrono.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace tolvan::client_application {

namespace {

using service_library::Logger;
using ProductEventExpiries = std::map<ProductEvent, std::chrono::steady_clock::time_point>;

// The process-wide table and the mutex that guards it.
struct ProductEventTable {
    std::mutex mutex;
    std::map<fundamentals::ProductId, ProductEventExpiries> events;
};

// The static local is made on first use, and the language makes that thread-safe.
ProductEventTable& productEventTable()
{
    static ProductEventTable table;
    return table;
}

// Holds a pointer and not a clock, so it can be swapped atomically without the table's mutex.
std::atomic<const ProductEventProvider::Clock*>& productEventClock()
{
    static std::atomic<const ProductEventProvider::Clock*> clock{&fundamentals::stdChronoClock};
    return clock;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const ProductEvent& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

ProductEventProvider::ProductEventProvider(fundamentals::ProductId productId) : m_productId(std::move(productId)) {}

// Setting an event again replaces its expiry, even with an earlier one. Set at minute 10 for 5
// minutes, it reads as set up to minute 15 and as unset from then on; a duration of zero reads as
// unset at once.
void ProductEventProvider::setEvent(ProductEvent event, std::chrono::minutes duration)
{
    Logger::Info("Setting product event {event} for product '{id}' for {time:%Mmin}.", fmt::arg("event", event),
                 fmt::arg("id", m_productId), fmt::arg("time", duration));
    ProductEventTable& table = productEventTable();
    const std::lock_guard lock(table.mutex);
    const auto now = clock().now();
    table.events[m_productId][event] = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
}

bool ProductEventProvider::isEventSet(ProductEvent event) const
{
    const auto now = clock().now();
    ProductEventTable& table = productEventTable();
    const std::lock_guard lock(table.mutex);
    // A lookup with find, unlike operator[], adds no empty entry for a product that was merely
    // asked about.
    const auto product = table.events.find(m_productId);
    if (product == table.events.end()) {
        return false;
    }
    const auto entry = product->second.find(event);
    return entry != product->second.end() && now < entry->second;
}

void ProductEventProvider::clearEvent(ProductEvent event)
{
    Logger::Info("Clearing product event {event} for product '{id}'.", fmt::arg("event", event),
                 fmt::arg("id", m_productId));
    ProductEventTable& table = productEventTable();
    const std::lock_guard lock(table.mutex);
    const auto product = table.events.find(m_productId);
    if (product != table.events.end()) {
        // Erasing an event that is not there does nothing; the product's map stays, even when it
        // becomes empty.
        product->second.erase(event);
    }
}

void ProductEventProvider::clearEvents()
{
    Logger::Info("Clearing all product events for product '{}'.", m_productId);
    ProductEventTable& table = productEventTable();
    const std::lock_guard lock(table.mutex);
    table.events.erase(m_productId);
}

void ProductEventProvider::clearEventsForAllProducts()
{
    Logger::Info("Clearing product events for all products.");
    ProductEventTable& table = productEventTable();
    const std::lock_guard lock(table.mutex);
    table.events.clear();
}

void ProductEventProvider::setClock(const Clock& clock)
{
    // Stores the address alone. Expiries already in the table are kept and are from now on
    // compared with the new clock's time.
    productEventClock() = &clock;
}

const ProductEventProvider::Clock& ProductEventProvider::clock()
{
    return *productEventClock().load();
}

}  // namespace tolvan::client_application
