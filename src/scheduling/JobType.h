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

// Only the type's name for failure messages: the job type has no value names for the formatter, so
// "{}" writes its number (the form log lines carry); `toString` and the stream give the name.
template <>
struct EnumTraits<tolvan::scheduling::JobType> {
    static constexpr std::string_view typeName = "JobType";
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals::string_algorithms {

// The name of the job type; a number that is no job type throws the strict enumeration error.
inline std::string toString(const tolvan::scheduling::JobType& type)
{
    using tolvan::scheduling::JobType;
    switch (type) {
    case JobType::LegacyProductSync:
        return "LegacyProductSync";
    case JobType::ExtrasDownload:
        return "ExtrasDownload";
    case JobType::ProductInstall:
        return "ProductInstall";
    case JobType::ProductUpdate:
        return "ProductUpdate";
    case JobType::CloudSavesBackup:
        return "CloudSavesBackup";
    }
    enum_traits::throwUnrecognisedEnumerator(type);
}

}  // namespace tolvan::fundamentals::string_algorithms

namespace tolvan::scheduling {

// Stream output: the name, as `toString` gives it.
inline std::ostream& operator<<(std::ostream& stream, const JobType& value)
{
    return fundamentals::enum_traits::internals::writeText(stream, fundamentals::string_algorithms::toString(value));
}

}  // namespace tolvan::scheduling
