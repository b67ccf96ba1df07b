#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tolvan::operating_system {

// One entry of the shortcut menu some desktops show for an application: a program to start, or a
// separator (empty texts, no arguments, no icon). A plain value.
class JumpListEntry {
public:
    enum class Type : std::int32_t { Regular = 0, Separator = 1 };

    explicit JumpListEntry(Type type);
    JumpListEntry(Type type, std::string title, std::string filePath, std::vector<std::string> arguments,
                  fundamentals::Optional<std::string> iconFilename);

    Type type() const { return m_type; }
    const std::string& title() const { return m_title; }
    const std::string& filePath() const { return m_filePath; }
    const std::vector<std::string>& arguments() const { return m_arguments; }
    const fundamentals::Optional<std::string>& iconFilename() const { return m_iconFilename; }

private:
    Type m_type;
    std::string m_title;
    std::string m_filePath;
    std::vector<std::string> m_arguments;
    fundamentals::Optional<std::string> m_iconFilename;
};

}  // namespace tolvan::operating_system

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::operating_system::JumpListEntry::Type>
    : ValueNameTable<tolvan::operating_system::JumpListEntry::Type> {
    using E = tolvan::operating_system::JumpListEntry::Type;
    static constexpr std::string_view typeName = "JumpListEntry::Type";
    static constexpr ValueName<E> valueNames[] = {{E::Regular, "Regular"}, {E::Separator, "Separator"}};
};

namespace tolvan::operating_system {

std::ostream& operator<<(std::ostream& stream, const JumpListEntry::Type& type);

}  // namespace tolvan::operating_system
