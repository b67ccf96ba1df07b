/*
 * Turns a resolution into the path of a PNG in one folder and answers from the disk on each call,
 * with nothing cached. Both public queries share iconPath(), so they look for the same file, but
 * each goes to the disk separately: an icon reported as existing can still come back empty.
 */
#include "resources/IconFolderProvider.h"

#include "file_system/FileContents.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <filesystem>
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
    // Resolution 64 gives "tolvan-64.png"; the number is neither padded nor checked.
    return (std::filesystem::path(m_folder) / ("tolvan-" + std::to_string(resolution) + ".png")).string();
}

std::string IconFolderProvider::iconRawPNG(unsigned int resolution) const
{
    // A file that cannot be read to its end gives no icon (a cut PNG is none), as a missing one does.
    const std::string path = iconPath(resolution);
    file_system::RegularFileRead read = file_system::readRegularFile(path);
    // Only Unreadable is logged; other outcomes without content end in the empty string silently.
    if (read.outcome == file_system::RegularFileRead::Outcome::Unreadable) {
        service_library::Logger::Warning("The icon '{}' could not be read; it is not shown.", path);
    }
    return read.outcome == file_system::RegularFileRead::Outcome::Read ? std::move(read.content) : std::string();
}

bool IconFolderProvider::iconExists(unsigned int resolution) const
{
    // With an error_code the check does not throw; a file system error answers false.
    std::error_code error;
    return std::filesystem::is_regular_file(iconPath(resolution), error);
}

}  // namespace tolvan::resources
