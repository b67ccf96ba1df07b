#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include <fmt/format.h>

namespace tolvan::process_launching {

// The identifier of a process of the machine. 0 stands for "no process".
// A distinct type so that a process id is never mixed up with another number; it formats and
// streams exactly as the integer does. Cheap to copy; usable from any thread.
class Pid {
public:
    using ValueType = std::int32_t;

    constexpr Pid() noexcept = default;
    constexpr explicit Pid(ValueType value) noexcept : value_(value) {}

    [[nodiscard]] constexpr ValueType value() const noexcept { return value_; }
    [[nodiscard]] constexpr bool isNone() const noexcept { return value_ == 0; }

    friend constexpr bool operator==(Pid, Pid) noexcept = default;
    friend constexpr auto operator<=>(Pid, Pid) noexcept = default;

    friend std::ostream& operator<<(std::ostream& stream, Pid pid) { return stream << pid.value_; }

private:
    ValueType value_ = 0;
};

}  // namespace tolvan::process_launching

template <>
struct std::hash<tolvan::process_launching::Pid> {
    std::size_t operator()(tolvan::process_launching::Pid pid) const noexcept
    {
        return std::hash<tolvan::process_launching::Pid::ValueType>{}(pid.value());
    }
};

// Writes the pid as its integer, honouring every integer format specification.
template <>
struct fmt::formatter<tolvan::process_launching::Pid> : fmt::formatter<tolvan::process_launching::Pid::ValueType> {
    template <typename FormatContext>
    auto format(tolvan::process_launching::Pid pid, FormatContext& context) const
    {
        return fmt::formatter<tolvan::process_launching::Pid::ValueType>::format(pid.value(), context);
    }
};
