#pragma once

#include "fundamentals/EnumTraits.h"

#include "fundamentals/ToString.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::scheduling {

// The kinds of job the job queue runs.
enum class JobType : std::int32_t {
    LegacyProductSync = 0,
    ExtrasDownload = 2,
    ProductInstall = 3,
    ProductUpdate = 4,
    CloudSavesBackup = 5,
};

}  // namespace tolvan::scheduling

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::scheduling::JobType> : ValueNameTable<tolvan::scheduling::JobType> {
    using E = tolvan::scheduling::JobType;
    static constexpr std::string_view typeName = "JobType";
    static constexpr ValueName<E> valueNames[] = {
        {E::LegacyProductSync, "LegacyProductSync"}, {E::ExtrasDownload, "ExtrasDownload"},
        {E::ProductInstall, "ProductInstall"},       {E::ProductUpdate, "ProductUpdate"},
        {E::CloudSavesBackup, "CloudSavesBackup"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals::string_algorithms {

// The value name of the job type.
inline std::string toString(const tolvan::scheduling::JobType& type)
{
    return enum_traits::EnumTraits<tolvan::scheduling::JobType>::toValueName(type);
}

}  // namespace tolvan::fundamentals::string_algorithms

namespace tolvan::scheduling {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const JobType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::scheduling
