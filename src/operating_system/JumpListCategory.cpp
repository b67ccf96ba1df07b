/*
 * Builds up one category of a jump list, refusing what does not fit before the list changes. Both
 * addEntry overloads end in the same checks, while separators take a path of their own, since
 * those checks let only regular entries through.
 */
#include "operating_system/JumpListCategory.h"

#include "error_handling/TracedError.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace tolvan::operating_system {

using error_handling::TracedError;

JumpListCategory::JumpListCategory(Type type) : m_type(type) {}

void JumpListCategory::addEntry(JumpListEntry entry)
{
    if (entry.type() != JumpListEntry::Type::Regular) {
        throw TracedError("Only regular tasks may be added using addEntry(JumpListEntry).");
    }
    // Separators are compared too, and their title is empty: once one is in the list, a regular
    // entry with an empty title counts as taken.
    const bool taken = std::any_of(m_entries.begin(), m_entries.end(),
                                   [&](const JumpListEntry& existing) { return existing.title() == entry.title(); });
    if (taken) {
        throw TracedError(fmt::format("Entry with title '{}' already exists in category '{}'.", entry.title(), m_type));
    }
    // Moved only now, since the error message above still reads the title.
    m_entries.push_back(std::move(entry));
}

void JumpListCategory::addEntry(std::string title, std::string filePath, std::vector<std::string> arguments,
                                fundamentals::Optional<std::string> iconFilename)
{
    addEntry(JumpListEntry(JumpListEntry::Type::Regular, std::move(title), std::move(filePath), std::move(arguments),
                           std::move(iconFilename)));
}

JumpListCategory& JumpListCategory::addSeparator()
{
    if (m_type != Type::Tasks) {
        throw TracedError("Separators are only allowed in 'Tasks' category.");
    }
    // Separators skip the title check, so several may stand in one category.
    m_entries.emplace_back(JumpListEntry::Type::Separator);
    return *this;
}

std::ostream& operator<<(std::ostream& stream, const JumpListCategory::Type& type)
{
    return fundamentals::enum_traits::writeTo(stream, type);
}

}  // namespace tolvan::operating_system
