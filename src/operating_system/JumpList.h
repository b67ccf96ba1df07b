#pragma once

#include "operating_system/JumpListCategory.h"

#include <string>
#include <unordered_map>

namespace tolvan::operating_system {

// The shortcut menu of an application: at most one category per type. Publishing and removing it
// have no effect on this platform. Used by one thread.
class JumpList {
public:
    using IconDirectories = std::unordered_map<JumpListCategory::Type, std::string>;

    JumpList(std::string applicationId, IconDirectories iconDirectories);

    const std::string& applicationId() const { return m_applicationId; }
    const std::unordered_map<JumpListCategory::Type, JumpListCategory>& categories() const { return m_categories; }
    const IconDirectories& iconDirectories() const { return m_iconDirectories; }

    // The new, empty category, valid while the list lives; throws TracedError when the type exists.
    JumpListCategory& addCategory(JumpListCategory::Type type);

    void create();
    void remove();

private:
    std::string m_applicationId;
    std::unordered_map<JumpListCategory::Type, JumpListCategory> m_categories;
    IconDirectories m_iconDirectories;
};

}  // namespace tolvan::operating_system
