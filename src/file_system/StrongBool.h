#pragma once

namespace tolvan::file_system {

// A yes/no parameter with a name of its own, so that calls read IncludeHidden(true) and two such
// parameters cannot be swapped.
template <typename Tag>
class StrongBool {
public:
    constexpr explicit StrongBool(bool value) noexcept : m_value(value) {}
    constexpr explicit operator bool() const noexcept { return m_value; }
    constexpr bool operator==(const StrongBool&) const noexcept = default;

private:
    bool m_value;
};

}  // namespace tolvan::file_system
