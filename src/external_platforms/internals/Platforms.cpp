#include "external_platforms/internals/Platforms.h"

#include "error_handling/TracedError.h"
#include "external_platforms/PluginNotFoundError.h"
#include "external_platforms_fundamentals/PlatformInterface.h"

#include <fmt/format.h>

#include <algorithm>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::PluginId;

Platforms::Map::const_iterator Platforms::findPlatform(const fundamentals::SupportedPlatform& platform) const
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&platform](const auto& entry) { return entry.first.platform() == platform; });
}

void Platforms::addPlatform(const PluginId& id, PlatformReference platform)
{
    const std::lock_guard lock(m_mutex);
    if (m_entries.contains(id)) {
        return;
    }
    if (findPlatform(id.platform()) != m_entries.end()) {
        throw error_handling::TracedError(
            fmt::format("Can't add new platform ({}) with the same type as already existing.", id.platform()));
    }
    if (platform.expired()) {
        throw error_handling::TracedError("The supplied platform cannot be null when inserted.");
    }
    m_entries.emplace(id, std::move(platform));
}

void Platforms::removePlatform(const fundamentals::SupportedPlatform& platform)
{
    const std::lock_guard lock(m_mutex);
    const auto entry = findPlatform(platform);
    if (entry != m_entries.end()) {
        m_entries.erase(entry);
    }
}

void Platforms::removePlatform(const PluginId& id)
{
    const std::lock_guard lock(m_mutex);
    m_entries.erase(id);
}

Platforms::PlatformReference Platforms::platform(const fundamentals::SupportedPlatform& platform)
{
    return std::as_const(*this).platform(platform);
}

Platforms::PlatformReference Platforms::platform(const fundamentals::SupportedPlatform& platform) const
{
    const std::lock_guard lock(m_mutex);
    return findPlatformLocked(platform);
}

Platforms::PlatformReference Platforms::platform(const PluginId& id)
{
    return std::as_const(*this).platform(id);
}

Platforms::PlatformReference Platforms::platform(const PluginId& id) const
{
    const std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(id);
    return entry == m_entries.end() ? PlatformReference() : entry->second;
}

std::vector<Platforms::PlatformReference> Platforms::platforms() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<PlatformReference> references;
    references.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        references.push_back(entry.second);
    }
    return references;
}

PluginId Platforms::pluginId(const fundamentals::SupportedPlatform& platform) const
{
    const std::lock_guard lock(m_mutex);
    const auto entry = findPlatform(platform);
    if (entry == m_entries.end()) {
        throw PluginNotFoundError(fmt::format("Can't convert {} to plugin ID.", platform), platform);
    }
    return entry->first;
}

std::vector<Platforms::Entry> Platforms::entries() const
{
    const std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

Platforms::PlatformReference Platforms::findPlatformLocked(const fundamentals::SupportedPlatform& platform) const
{
    const auto entry = findPlatform(platform);
    return entry == m_entries.end() ? PlatformReference() : entry->second;
}

}  // namespace tolvan::external_platforms::internals
