#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/SupportedPlatform.h"

#include <set>
#include <unordered_map>

namespace tolvan::json {
class Object;
}

namespace tolvan::external_platforms::internals {

// The plug-ins the backend has switched off ("disabled_features" of the client's remote
// configuration): a platform's entry without ids blocks all its plug-ins, one with ids blocks
// exactly those. Blocked plug-ins are not started, not synchronised and are stopped when running.
// A plain value.
class PluginRemoteConfiguration {
public:
    class BlockedPlatform {
    public:
        BlockedPlatform() = default;
        explicit BlockedPlatform(external_platforms_fundamentals::PluginId id) { m_plugins.insert(std::move(id)); }

        const std::set<external_platforms_fundamentals::PluginId>& plugins() const { return m_plugins; }
        void add(external_platforms_fundamentals::PluginId id) { m_plugins.insert(std::move(id)); }
        // True when the entry blocks the plug-in.
        bool blocks(const external_platforms_fundamentals::PluginId& id) const
        {
            return m_plugins.empty() || m_plugins.contains(id);
        }

        friend bool operator==(const BlockedPlatform&, const BlockedPlatform&) = default;

    private:
        std::set<external_platforms_fundamentals::PluginId> m_plugins;
    };
    using Blocked = std::unordered_map<fundamentals::SupportedPlatform, BlockedPlatform>;

    PluginRemoteConfiguration() = default;
    explicit PluginRemoteConfiguration(Blocked blocked) : m_blocked(std::move(blocked)) {}

    // Reads "disabled_features": an item without "platform", or one that cannot be read, is logged
    // as an Error and skipped; a value that is no array (or an item that is no object) throws the
    // JSON layer's type error.
    static PluginRemoteConfiguration fromJson(const json::Object& object);

    bool shouldStart(const external_platforms_fundamentals::PluginId& id) const { return !isBlocked(id); }
    bool shouldSync(const external_platforms_fundamentals::PluginId& id) const { return !isBlocked(id); }
    bool shouldKill(const external_platforms_fundamentals::PluginId& id) const { return isBlocked(id); }

    const Blocked& blocked() const { return m_blocked; }

private:
    bool isBlocked(const external_platforms_fundamentals::PluginId& id) const;

    Blocked m_blocked;
};

}  // namespace tolvan::external_platforms::internals
