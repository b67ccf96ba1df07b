/*
 * Builds jump-list entries by moving the given values into place, and writes their type to streams
 * through the enum's name table.
 */
#include "operating_system/JumpListEntry.h"

#include <ostream>

namespace tolvan::operating_system {

JumpListEntry::JumpListEntry(Type type) : m_type(type) {}

// Nothing is checked here: the type and the texts are stored as given.
JumpListEntry::JumpListEntry(Type type, std::string title, std::string filePath, std::vector<std::string> arguments,
                             fundamentals::Optional<std::string> iconFilename)
    : m_type(type), m_title(std::move(title)), m_filePath(std::move(filePath)), m_arguments(std::move(arguments)),
      m_iconFilename(std::move(iconFilename))
{
}

std::ostream& operator<<(std::ostream& stream, const JumpListEntry::Type& type)
{
    return fundamentals::enum_traits::writeTo(stream, type);
}

}  // namespace tolvan::operating_system
