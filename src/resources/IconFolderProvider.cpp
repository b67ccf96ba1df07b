#include "resources/IconFolderProvider.h"

#include "service_library/ApplicationEnvironment.h"

#include <filesystem>
#include <fstream>
#include <iterator>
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
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool IconFolderProvider::iconExists(unsigned int resolution) const
{
    std::error_code error;
    return std::filesystem::is_regular_file(iconPath(resolution), error);
}

}  // namespace tolvan::resources
