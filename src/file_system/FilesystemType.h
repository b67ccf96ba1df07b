#pragma once

// The text specifications of fmt are defined in its full header.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace tolvan::file_system {

// The type name of a file system as the operating system reports it ("ext4", "tmpfs", "apfs"...);
// empty when none was reported.
class FilesystemType {
public:
    FilesystemType() = default;
    explicit FilesystemType(std::string name) : m_name(std::move(name)) {}

    const std::string& name() const noexcept { return m_name; }
    bool empty() const noexcept { return m_name.empty(); }
    bool operator==(const FilesystemType& other) const = default;

private:
    std::string m_name;
};

}  // namespace tolvan::file_system

// Formats as its text, with the usual text specifications (fill, alignment, width, precision).
template <>
struct fmt::formatter<tolvan::file_system::FilesystemType> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::file_system::FilesystemType& type, FormatContext& context) const
    {
        return fmt::formatter<std::string_view>::format(type.name(), context);
    }
};
