/*
 * Picks the key that belongs to a plug-in and checks an archive's signature against it.
 * verifyFile() reads the two files and hands their contents to verify(), which makes the decision.
 * The community keys are shared between threads under one mutex, and any failure on the way ends
 * in false.
 */
#include "plugin_platform/internals/PluginArchiveVerifier.h"

#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "service_library/Logger.h"

namespace tolvan::plugin_platform::internals {

using service_library::Logger;

PluginArchiveVerifier::PluginArchiveVerifier(std::string publisherKey) : m_publisherKey(std::move(publisherKey)) {}

void PluginArchiveVerifier::setCommunityKey(const external_platforms_fundamentals::PluginId& pluginId,
                                            std::string publicKey)
{
    const std::lock_guard lock(m_mutex);
    // A verify() already running keeps the key it copied; the new key counts from the next call.
    m_communityKeys[pluginId] = std::move(publicKey);
}

bool PluginArchiveVerifier::verify(const external_platforms_fundamentals::PluginId& pluginId,
                                   const std::string& archive, const std::string& signature) const
{
    // The key is copied under the lock and used after it is released, so a slow signature check
    // does not hold up setCommunityKey().
    std::string key;
    {
        const std::lock_guard lock(m_mutex);
        // The official case comes first: a community key stored under an official id is never
        // consulted, so it cannot replace the publisher's.
        if (external_platforms_fundamentals::isOfficialPluginId(pluginId)) {
            key = m_publisherKey;
        } else if (const auto found = m_communityKeys.find(pluginId); found != m_communityKeys.end()) {
            key = found->second;
        }
    }
    // One test covers an unconfigured publisher key, a community plug-in without an entry and an
    // entry with empty text.
    if (key.empty()) {
        Logger::Warning("No trusted key for plugin {}; its archive is refused", pluginId);
        return false;
    }
    // A key or signature that makes the library throw is treated as a refusal, so callers handle
    // one kind of failure.
    try {
        if (security::verify(security::Signature(signature), security::RsaPublicKey(key), archive)) {
            return true;
        }
        Logger::Warning("The signature of the archive of plugin {} does not match", pluginId);
    } catch (const std::exception& error) {
        Logger::Warning("The signature of the archive of plugin {} cannot be checked: {}", pluginId,
                        error_handling::shortErrorMessage(error));
    }
    return false;
}

bool PluginArchiveVerifier::verifyFile(const external_platforms_fundamentals::PluginId& pluginId,
                                       const std::string& archivePath) const
{
    const auto archive = file_system::fileContents(file_system::Path(archivePath));
    // The suffix is appended to the full name: "p.zip" is checked against "p.zip.sig".
    const auto signature = file_system::fileContents(file_system::Path(archivePath + ".sig"));
    if (!archive.hasValue() || !signature.hasValue()) {
        Logger::Warning("The archive of plugin {} or its signature cannot be read", pluginId);
        return false;
    }
    return verify(pluginId, *archive, *signature);
}

}  // namespace tolvan::plugin_platform::internals
