#pragma once

#include "external_platforms_fundamentals/PluginId.h"

#include <map>
#include <mutex>
#include <string>

namespace tolvan::plugin_platform::internals {

// Whether a downloaded plug-in archive is the publisher's: its detached signature (Base64 text of
// an RSA SHA-256 signature) must verify against the key trusted for that plug-in, the configured
// publisher key for an official plug-in, the key the catalogue gave for a community one. No key,
// no trust. Any thread.
class PluginArchiveVerifier {
public:
    // The PEM text of the publisher key; empty: no official archive verifies.
    explicit PluginArchiveVerifier(std::string publisherKey);

    // The PEM text of a community plug-in's key, as the catalogue names it; replaces an earlier one.
    void setCommunityKey(const external_platforms_fundamentals::PluginId& pluginId, std::string publicKey);

    // True only when the signature verifies; the reason of a refusal is logged as a warning.
    bool verify(const external_platforms_fundamentals::PluginId& pluginId, const std::string& archive,
                const std::string& signature) const;

    // The same for an archive on disk with its signature beside it ("<archive>.sig").
    bool verifyFile(const external_platforms_fundamentals::PluginId& pluginId, const std::string& archivePath) const;

private:
    std::string m_publisherKey;
    std::map<external_platforms_fundamentals::PluginId, std::string> m_communityKeys;
    mutable std::mutex m_mutex;
};

}  // namespace tolvan::plugin_platform::internals
