#include "resources/IconFolderProvider.h"

#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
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
    // Read in blocks: every start reads its icons, and character by character a sanitizer build
    // spent milliseconds on each. A file that cannot be read to its end gives no icon (a cut PNG is
    // none), as a missing one does.
    std::string bytes;
    std::array<char, 65536> block{};
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
        bytes.append(block.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) {
        service_library::Logger::Warning("The icon '{}' could not be read; it is not shown.", iconPath(resolution));
        return {};
    }
    return bytes;
}

bool IconFolderProvider::iconExists(unsigned int resolution) const
{
    std::error_code error;
    return std::filesystem::is_regular_file(iconPath(resolution), error);
}

}  // namespace tolvan::resources
