/*
 * Builds the file list of an installed game as one INI text in memory and then writes it to the
 * game folder in one go. Each group of files becomes a section of numbered entries, the base game
 * first, then the DLCs, then the dependencies. The file is opened relative to the folder, and the
 * outcome of the writing reaches the log only, since the caller gets no result.
 */
#include "product_modification/FileListWriter.h"

#include "content_system/ProductContents.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "service_library/Logger.h"

#include <Poco/Path.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tolvan::product_modification {

using fundamentals::path_algorithms::operator+;
using service_library::Logger;

namespace {

void appendFileListSection(std::string& text, const std::string& name, const Poco::Path& supportRoot,
                           const content_system_base::ProductContentFiles& files)
{
    // The counter equals the number of F entries below, which run from F0; three files give
    // files_counter=3 and F0 to F2.
    text += "[" + name + "]\nfiles_counter=" + std::to_string(files.size()) + "\n";
    std::size_t index = 0;
    for (const auto& file : files) {
        // Support files are listed under supportRoot and the section's name, all others by their
        // install path name as it stands.
        const std::string path = dynamic_cast<const content_system_base::SupportFile*>(file.get()) != nullptr
                                     ? ((supportRoot + name) + file->installPathFileName()).toString()
                                     : file->installPathFileName();
        text += "F" + std::to_string(index++) + "=" + path + "\n";
    }
    text += "dirs_counter=0\n";
}

// The whole text, or false; a link at the file's place is refused, not followed.
bool writeFileListText(const std::string& folder, const std::string& path, const std::string& text)
{
    file_system::OpenedBelowRoot opened;
    try {
        opened = file_system::openBelowRoot(file_system::Path(folder), file_system::Path(path),
                                            {O_WRONLY | O_CREAT | O_TRUNC, 0644, false});
    } catch (const std::exception& error) {
        Logger::Warning("Could not open {}: {}", path, error_handling::shortErrorMessage(error));
        return false;
    }
    std::size_t written = 0;
    bool okay = true;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. A call
    // interrupted by a signal is repeated; any other error, or zero bytes, ends it as failed.
    while (written < text.size()) {
        const ssize_t result = ::write(opened.descriptor(), text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            okay = false;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    // close() stands first so that it runs even after a failed write; its own failure also makes
    // the result false.
    return opened.close() && okay;
}

}  // namespace

void FileListWriter::write(const Poco::Path& folder, const Poco::Path& supportRoot,
                           const content_system::ProductContents& contents) const
{
    const std::string path = (folder + "/qovgame-tolvanFileList.ini").toString();
    const std::string& gameId = contents.productId().str();
    Logger::Info("Writing {} for gameId {}", path, gameId);
    std::string text;
    appendFileListSection(text, gameId, supportRoot, contents.base());
    // DLC sections are named by product id, dependency sections by the dependency's name.
    for (const auto& [dlcId, files] : contents.dlcs()) {
        appendFileListSection(text, dlcId.str(), supportRoot, files);
    }
    for (const auto& dependency : contents.dependencies()) {
        appendFileListSection(text, dependency.name(), supportRoot, dependency.files());
    }
    const bool okay = writeFileListText(folder.toString(), path, text);
    Logger::Info("Wrote {} for gameId {}; stream status {}", path, gameId, okay ? "okay" : "FAILED");
}

}  // namespace tolvan::product_modification
