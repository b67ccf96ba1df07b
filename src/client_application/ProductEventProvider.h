#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace tolvan::client_application {

// Facts about a product that matter only for a while.
enum class ProductEvent : std::int32_t {
    InstallationFailedDueToConnectionProblem = 0,
    DisableSyncDetected = 1,
    InstallationFailedDueToInvalidMiniManifest = 2,
    RecentlyChecked = 3,
    RecentlyDisplayedFailureNotification = 4,
    WaitingForDiffPatch = 5,
    DiffPatchStatusCheckFailed = 6,
};

}  // namespace tolvan::client_application

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::client_application::ProductEvent> : ValueNameTable<tolvan::client_application::ProductEvent> {
    using E = tolvan::client_application::ProductEvent;
    static constexpr std::string_view typeName = "ProductEvent";
    static constexpr ValueName<E> valueNames[] = {
        {E::InstallationFailedDueToConnectionProblem, "InstallationFailedDueToConnectionProblem"},
        {E::DisableSyncDetected, "DisableSyncDetected"},
        {E::InstallationFailedDueToInvalidMiniManifest, "InstallationFailedDueToInvalidMiniManifest"},
        {E::RecentlyChecked, "RecentlyChecked"},
        {E::RecentlyDisplayedFailureNotification, "RecentlyDisplayedFailureNotification"},
        {E::WaitingForDiffPatch, "WaitingForDiffPatch"},
        {E::DiffPatchStatusCheckFailed, "DiffPatchStatusCheckFailed"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::client_application {

std::ostream& operator<<(std::ostream& stream, const ProductEvent& value);

// Timed product events in one table for the whole process, in memory only: an event set for some
// minutes reads as set until its expiry on the steady clock (strictly before it), unless cleared.
// An instance speaks for one product and is cheap to make. Every operation holds the table's one
// mutex, so any thread may use any instance.
class ProductEventProvider {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    explicit ProductEventProvider(fundamentals::ProductId productId);

    void setEvent(ProductEvent event, std::chrono::minutes duration);
    bool isEventSet(ProductEvent event) const;
    void clearEvent(ProductEvent event);
    // Every event of this product.
    void clearEvents();
    static void clearEventsForAllProducts();

    // The clock the table reads; the process's steady clock unless replaced. The clock must outlive
    // its use.
    static void setClock(const Clock& clock);
    static const Clock& clock();

private:
    fundamentals::ProductId m_productId;
};

}  // namespace tolvan::client_application
