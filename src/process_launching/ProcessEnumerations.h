#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "fundamentals/EnumTraits.h"

namespace tolvan::process_launching {

// Whether a program is to run with administrator rights.
enum class ElevationMode : std::int32_t {
    Elevate = 0,
    ElevateAllowSystemImpersonation = 1,
    DontChange = 2,
    Deelevate = 3,
};

// What kind of thing a start description names.
enum class ProcessType : std::int32_t {
    Normal = 0,
    Document = 1,
    MsiInstaller = 2,
    Shell = 3,
};

// The exit codes that count as success, as a set of bits.
enum class SuccessRanges : std::uint32_t {
    None = 0,
    LessThanZero = 1,
    Zero = 2,
    GreaterThanZero = 4,
};

constexpr SuccessRanges operator|(SuccessRanges left, SuccessRanges right) noexcept
{
    return static_cast<SuccessRanges>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

constexpr SuccessRanges operator&(SuccessRanges left, SuccessRanges right) noexcept
{
    return static_cast<SuccessRanges>(static_cast<std::uint32_t>(left) & static_cast<std::uint32_t>(right));
}

// Whether `exitCode` lies in one of the ranges of `ranges`.
constexpr bool isSuccessfulExitCode(SuccessRanges ranges, std::int32_t exitCode) noexcept
{
    return ((ranges & SuccessRanges::LessThanZero) != SuccessRanges::None && exitCode < 0) ||
           ((ranges & SuccessRanges::Zero) != SuccessRanges::None && exitCode == 0) ||
           ((ranges & SuccessRanges::GreaterThanZero) != SuccessRanges::None && exitCode > 0);
}

}  // namespace tolvan::process_launching

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<process_launching::ElevationMode> : ValueNameTable<process_launching::ElevationMode> {
    using E = process_launching::ElevationMode;
    static constexpr std::string_view typeName = "ElevationMode";
    static constexpr ValueName<E> valueNames[] = {
        {E::Elevate, "Elevate"},
        {E::ElevateAllowSystemImpersonation, "ElevateAllowSystemImpersonation"},
        {E::DontChange, "DontChange"},
        {E::Deelevate, "Deelevate"},
    };
};

template <>
struct EnumTraits<process_launching::ProcessType> : ValueNameTable<process_launching::ProcessType> {
    using E = process_launching::ProcessType;
    static constexpr std::string_view typeName = "ProcessType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Normal, "Normal"},
        {E::Document, "Document"},
        {E::MsiInstaller, "MSI Installer"},
        {E::Shell, "Shell"},
    };
};

// The name of a set joins the names of its bits with "|"; bits outside the three are ignored and
// a set without any of them is "None".
template <>
struct EnumTraits<process_launching::SuccessRanges> {
    static constexpr std::string_view typeName = "SuccessRanges";
    static std::string toValueName(const process_launching::SuccessRanges& value);
    static Optional<process_launching::SuccessRanges> tryFromValueName(const std::string_view& text);
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::process_launching {

std::ostream& operator<<(std::ostream& stream, const ElevationMode& value);
std::ostream& operator<<(std::ostream& stream, const ProcessType& value);
std::ostream& operator<<(std::ostream& stream, const SuccessRanges& value);

}  // namespace tolvan::process_launching
