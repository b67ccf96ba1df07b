#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/SupportedPlatform.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::external_platforms_fundamentals {
class PlatformInterface;
}

namespace tolvan::external_platforms::internals {

// The platforms whose plug-ins run now, at most one per platform, each under the id of the plug-in
// that presents it. Only weak references are kept: the plug-in platform owns the objects, and an
// entry stays, expired, until it is removed. Every operation holds the one mutex for its whole run
// and never calls a platform object under it; callers lock the references they get outside it.
// Added to and removed from on the platforms thread; read from any thread.
class Platforms {
public:
    using PlatformReference = std::weak_ptr<external_platforms_fundamentals::PlatformInterface>;
    using Entry = std::pair<external_platforms_fundamentals::PluginId, PlatformReference>;

    // An id already registered is ignored. TracedError "Can't add new platform ({}) with the same type
    // as already existing." for another plug-in of a registered platform, "The supplied platform
    // cannot be null when inserted." for an empty or expired reference.
    void addPlatform(const external_platforms_fundamentals::PluginId& id, PlatformReference platform);
    void removePlatform(const fundamentals::SupportedPlatform& platform);
    void removePlatform(const external_platforms_fundamentals::PluginId& id);

    // Empty references when nothing is registered; expired ones are handed out as they are.
    PlatformReference platform(const fundamentals::SupportedPlatform& platform);
    PlatformReference platform(const fundamentals::SupportedPlatform& platform) const;
    PlatformReference platform(const external_platforms_fundamentals::PluginId& id);
    PlatformReference platform(const external_platforms_fundamentals::PluginId& id) const;
    std::vector<PlatformReference> platforms() const;
    // PluginNotFoundError "Can't convert <platform> to plugin ID." when none serves the platform.
    external_platforms_fundamentals::PluginId pluginId(const fundamentals::SupportedPlatform& platform) const;
    // A copy of every (plug-in id, reference) pair, taken under the mutex.
    std::vector<Entry> entries() const;

    // The registry's mutex, for a caller that looks a platform up and copies it in one step with
    // findPlatformLocked().
    std::mutex& mutex() const { return m_mutex; }
    // As platform(), for a caller holding mutex().
    PlatformReference findPlatformLocked(const fundamentals::SupportedPlatform& platform) const;

private:
    using Map = std::unordered_map<external_platforms_fundamentals::PluginId, PlatformReference>;

    Map::const_iterator findPlatform(const fundamentals::SupportedPlatform& platform) const;

    mutable std::mutex m_mutex;
    Map m_entries;
};

}  // namespace tolvan::external_platforms::internals
