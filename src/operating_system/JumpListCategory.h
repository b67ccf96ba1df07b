#pragma once

#include "operating_system/JumpListEntry.h"

namespace tolvan::operating_system {

// A titled group of jump-list entries in the order of adding; titles are unique within it and
// separators are only allowed among the tasks. Used by one thread.
class JumpListCategory {
public:
    enum class Type : std::int32_t { Recent = 0, Tasks = 1 };

    explicit JumpListCategory(Type type);

    Type type() const { return m_type; }
    const std::vector<JumpListEntry>& entries() const { return m_entries; }

    // Throws TracedError for an entry that is not regular or whose title is taken.
    void addEntry(JumpListEntry entry);
    void addEntry(std::string title, std::string filePath, std::vector<std::string> arguments,
                  fundamentals::Optional<std::string> iconFilename);
    // Throws TracedError outside the Tasks category.
    JumpListCategory& addSeparator();

private:
    Type m_type;
    std::vector<JumpListEntry> m_entries;
};

}  // namespace tolvan::operating_system

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::operating_system::JumpListCategory::Type>
    : ValueNameTable<tolvan::operating_system::JumpListCategory::Type> {
    using E = tolvan::operating_system::JumpListCategory::Type;
    static constexpr std::string_view typeName = "JumpListCategory::Type";
    static constexpr ValueName<E> valueNames[] = {{E::Recent, "Recent"}, {E::Tasks, "Tasks"}};
};

namespace tolvan::operating_system {

std::ostream& operator<<(std::ostream& stream, const JumpListCategory::Type& type);

}  // namespace tolvan::operating_system
