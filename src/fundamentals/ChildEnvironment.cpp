/*
 * Builds a child's environment as owned strings plus the null-terminated pointer array over them.
 */
#include "fundamentals/ChildEnvironment.h"

#include <algorithm>
#include <string_view>

extern char** environ;  // NOLINT: the process environment the children's is made from

namespace tolvan::fundamentals {

namespace {

// "HOME=/h" gives "HOME"; an entry without '=' is its own name.
std::string_view childEnvironmentName(std::string_view entry)
{
    return entry.substr(0, entry.find('='));
}

}  // namespace

ChildEnvironment::ChildEnvironment(const std::vector<std::string>& replacing) : m_entries(replacing)
{
    const std::string clientOnlyBus = std::string("DBUS_SESSION_BUS_ADDRESS=") + noSessionBusAddress;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        const std::string_view name = childEnvironmentName(entry);
        const bool replaced = std::any_of(replacing.begin(), replacing.end(), [name](const std::string& given) {
            return childEnvironmentName(given) == name;
        });
        // The whole entry is compared, so a session bus address with any other value is passed on.
        if (!replaced && entry != clientOnlyBus) {
            m_entries.emplace_back(entry);
        }
    }
    // Pointers are taken only once the entries are complete, since growing that vector would move
    // the strings and leave them dangling.
    m_block.reserve(m_entries.size() + 1);
    for (std::string& entry : m_entries) {
        m_block.push_back(entry.data());
    }
    m_block.push_back(nullptr);
}

}  // namespace tolvan::fundamentals
