#include "resources/IconFolderProvider.h"

#include "service_library/ApplicationEnvironment.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace tolvan::resources {

IconFolderProvider::IconFolderProvider()
    : IconFolderProvider((std::filesystem::path(ApplicationEnvironment::GetResourceDirectoryPath()) / "icons").string())
{
}

IconFolderProvider::IconFolderProvider(std::string folder) : m_folder(std::move(folder)) {}

std::string IconFolderProvider::iconPath(unsigned int resolution) const
{
    return (std::filesystem::path(m_folder) / ("tolvan-" + std::to_string(resolution) + ".png")).string();
}

std::string IconFolderProvider::iconRawPNG(unsigned int resolution) const
{
    std::ifstream file(iconPath(resolution), std::ios::binary);
    if (!file) {
        return {};
    }
    // Copied by the stream's buffer in blocks: every start reads its icons, and character by
    // character a sanitizer build spent milliseconds on each.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

bool IconFolderProvider::iconExists(unsigned int resolution) const
{
    std::error_code error;
    return std::filesystem::is_regular_file(iconPath(resolution), error);
}

}  // namespace tolvan::resources
