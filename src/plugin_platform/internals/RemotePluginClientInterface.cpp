#include "plugin_platform/internals/RemotePluginClientInterface.h"

#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "service_library/Logger.h"

#include <QByteArray>

namespace tolvan::plugin_platform::internals {

RemotePluginClientInterface::~RemotePluginClientInterface() = default;
RemotePluginClientInterface::GetAvailablePluginsListener::~GetAvailablePluginsListener() = default;
RemotePluginClientInterface::GetRemotePluginVersionListener::~GetRemotePluginVersionListener() = default;

RemotePluginClientInterface::GetRemotePluginContentListener::GetRemotePluginContentListener(
    PluginPathHelper pathHelper, external_platforms_fundamentals::PluginInfo info)
    : m_pathHelper(std::move(pathHelper)), m_info(std::move(info))
{
}

RemotePluginClientInterface::GetRemotePluginContentListener::~GetRemotePluginContentListener() = default;

bool RemotePluginClientInterface::GetRemotePluginContentListener::savePluginArchive(const std::string& content) const
{
    const std::string archive = m_pathHelper.downloadedPluginArchiveFilename(m_info);
    // The archive first: a signature never stands beside a half archive, and each file is
    // replaced in one step.
    if (!file_system::writeToFile(file_system::Path(archive),
                                  QByteArray(content.data(), static_cast<qsizetype>(content.size()))) ||
        !file_system::writeToFile(file_system::Path(archive + ".sig"),
                                  QByteArray(m_signature.data(), static_cast<qsizetype>(m_signature.size())))) {
        service_library::Logger::Error("Failed to save plugin archive '{}'.", archive);
        return false;
    }
    return true;
}

}  // namespace tolvan::plugin_platform::internals
