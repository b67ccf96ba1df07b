#pragma once

#include "content_system/AvailableProductLanguages.h"
#include "content_system/eula/EulaLocations.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"

#include <Poco/URI.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace tolvan::website_data {

// What the install dialog shows of a product before an installation: title, icon, version,
// estimated sizes per language, languages, licence locations and the outcome of the fetch. The
// fetcher fills it once, setting the result last; after that it is only copied. The client keeps
// it for one hour. A plain value.
class InstallationData {
public:
    enum class Result : std::uint8_t {
        Undefined = 0,
        BuildSelectionError = 1,
        ContentSystemError = 2,
        NoMatchingDepots = 3,
        Aborted = 4,
        Success = 5,
    };

    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    // Size and compressed size.
    using Sizes = std::pair<std::uint64_t, std::uint64_t>;

    // For the empty product id.
    InstallationData();
    // Nothing known yet, result Undefined, created now (by the clock given).
    explicit InstallationData(const fundamentals::ProductId& productId);
    InstallationData(const fundamentals::ProductId& productId,
                     const fundamentals::SimpleClock<std::chrono::system_clock>& clock);
    InstallationData(const InstallationData&) = default;
    InstallationData(InstallationData&&) = default;
    InstallationData& operator=(const InstallationData&) = default;
    InstallationData& operator=(InstallationData&&) = default;
    ~InstallationData();

    // The key under which the client's cache files the value.
    fundamentals::ProductId getId() const { return m_productId; }
    const fundamentals::ProductId& productId() const { return m_productId; }

    // More than one hour since creation (exactly one hour is not expired).
    bool isExpired() const;
    bool isExpired(const fundamentals::SimpleClock<std::chrono::system_clock>& clock) const;

    Poco::URI icon;
    std::string title;
    std::string versionName;
    std::map<fundamentals::language::Language, Sizes> sizesPerLanguage;
    content_system::AvailableProductLanguages availableLanguages;
    // The downloadable contents the build offers with the product.
    std::set<fundamentals::GameReleaseKey> downloadableContents;
    content_system::eula::EulaLocations eulaLocations;
    // The build offers one installation language while the product details list more.
    bool inGameLanguages = false;
    // The build carries the tag "needs_simple_path".
    bool simplePath = false;

    Result result() const { return m_result; }
    void setResult(Result result) { m_result = result; }
    TimePoint createdAt() const { return m_createdAt; }

private:
    fundamentals::ProductId m_productId;
    Result m_result = Result::Undefined;
    TimePoint m_createdAt;
};

}  // namespace tolvan::website_data

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::website_data::InstallationData::Result>
    : ValueNameTable<tolvan::website_data::InstallationData::Result> {
    using E = tolvan::website_data::InstallationData::Result;
    static constexpr std::string_view typeName = "InstallationData::Result";
    static constexpr ValueName<E> valueNames[] = {{E::Undefined, "Undefined"},
                                                  {E::BuildSelectionError, "BuildSelectionError"},
                                                  {E::ContentSystemError, "ContentSystemError"},
                                                  {E::NoMatchingDepots, "NoMatchingDepots"},
                                                  {E::Aborted, "Aborted"},
                                                  {E::Success, "Success"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::website_data {
std::ostream& operator<<(std::ostream& stream, const InstallationData::Result& value);
}
