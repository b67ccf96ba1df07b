/*
 * Stamps each value with its creation time and later measures its age against that stamp. The
 * shorter constructors delegate to the one that takes a clock, so the stamp is set in one place.
 */
#include "website_data_content/InstallationData.h"

#include "fundamentals/StdChronoClock.h"

#include <ostream>

namespace tolvan::website_data {

namespace {

// 3,600,000,000 microseconds are 3,600 seconds, one hour.
constexpr std::chrono::microseconds installationDataLifetime(3600000000LL);

}  // namespace

InstallationData::InstallationData() : InstallationData(fundamentals::ProductId()) {}

InstallationData::InstallationData(const fundamentals::ProductId& productId)
    : InstallationData(productId, fundamentals::systemChronoClock)
{
}

InstallationData::InstallationData(const fundamentals::ProductId& productId,
                                   const fundamentals::SimpleClock<std::chrono::system_clock>& clock)
    : availableLanguages(productId, fundamentals::nullOpt), m_productId(productId),
      m_createdAt(std::chrono::time_point_cast<std::chrono::microseconds>(clock.now()))
{
}

InstallationData::~InstallationData() = default;

bool InstallationData::isExpired() const
{
    return isExpired(fundamentals::systemChronoClock);
}

bool InstallationData::isExpired(const fundamentals::SimpleClock<std::chrono::system_clock>& clock) const
{
    // The reading is cut to microseconds like the stamp. A clock set back gives a negative age,
    // which does not count as expired.
    return std::chrono::time_point_cast<std::chrono::microseconds>(clock.now()) - m_createdAt >
           installationDataLifetime;
}

std::ostream& operator<<(std::ostream& stream, const InstallationData::Result& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::website_data
