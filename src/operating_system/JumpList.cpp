/*
 * Collects categories by type in memory, while publishing and removing do nothing.
 */
#include "operating_system/JumpList.h"

#include "error_handling/TracedError.h"

#include <fmt/format.h>

namespace tolvan::operating_system {

JumpList::JumpList(std::string applicationId, IconDirectories iconDirectories)
    : m_applicationId(std::move(applicationId)), m_iconDirectories(std::move(iconDirectories))
{
}

JumpListCategory& JumpList::addCategory(JumpListCategory::Type type)
{
    // The type serves as both key and constructor argument. An existing category stays untouched,
    // and references to elements of an unordered_map survive later insertions.
    const auto [position, inserted] = m_categories.try_emplace(type, type);
    if (!inserted) {
        throw error_handling::TracedError(
            fmt::format("Category with type '{}' already exists in this jump list.", type));
    }
    return position->second;
}

// This platform has no jump lists to publish.
void JumpList::create() {}

void JumpList::remove() {}

}  // namespace tolvan::operating_system
