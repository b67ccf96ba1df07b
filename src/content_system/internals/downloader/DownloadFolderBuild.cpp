/*
 * Stores one build id per product as decimal text under the download folder and reads it back.
 * Both directions take the location from path(), so reader and writer agree on it. Reading turns a
 * missing file, a refused path or malformed text into an empty result, while writing reports its
 * failures as DiskAccessError, so a caller can treat an unreadable record as none but still learns
 * of a failed write.
 */
#include "content_system/internals/downloader/DownloadFolderBuild.h"

#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tolvan::content_system::internals {

namespace {

// A 64-bit id has at most 20 decimal digits, so one read takes in a whole valid record.
constexpr std::size_t folderBuildLongestRecord = 32;

}  // namespace

DownloadFolderBuild::DownloadFolderBuild(std::string downloadFolder, fundamentals::ProductId productId)
    : m_downloadFolder(std::move(downloadFolder)), m_productId(std::move(productId))
{
}

std::string DownloadFolderBuild::path() const
{
    return fundamentals::path_algorithms::appendUntrustedPath(
        fundamentals::path_algorithms::appendPath(m_downloadFolder, fundamentals::constants::supportDownloadDirectory),
        m_productId.str() + ".build");
}

fundamentals::Optional<std::uint64_t> DownloadFolderBuild::recorded() const
{
    try {
        const file_system::OpenedBelowRoot opened = file_system::openBelowRoot(
            file_system::Path(m_downloadFolder), file_system::Path(path()), {O_RDONLY, 0, false});
        char text[folderBuildLongestRecord];
        ssize_t count = 0;
        do {
            count = ::read(opened.descriptor(), text, sizeof text);
        } while (count < 0 && errno == EINTR);
        // An empty file counts as no record, just as a failed read does.
        if (count <= 0) {
            return fundamentals::nullOpt;
        }
        std::uint64_t buildId = 0;
        const char* end = text + count;
        const auto [last, error] = std::from_chars(text, end, buildId);
        // The number must fill the whole text: "123" gives 123, but "123\n" stops short of the end
        // and gives nothing, as does a value too large for 64 bits.
        if (error != std::errc() || last != end) {
            return fundamentals::nullOpt;
        }
        return buildId;
    } catch (const std::exception&) {
        return fundamentals::nullOpt;
    }
}

void DownloadFolderBuild::record(std::uint64_t buildId) const
{
    const file_system::Path root(m_downloadFolder);
    const std::string target = path();
    const std::string partial = target + ".partial";
    const std::string text = std::to_string(buildId);
    try {
        file_system::OpenedBelowRoot opened =
            file_system::openBelowRoot(root, file_system::Path(partial), {O_WRONLY | O_CREAT | O_TRUNC, 0644, true});
        ssize_t written = 0;
        do {
            written = ::write(opened.descriptor(), text.data(), text.size());
        } while (written < 0 && errno == EINTR);
        const bool synced = ::fdatasync(opened.descriptor()) == 0;
        // close() stands first so that it runs whatever the other results were. A short write
        // counts as a failure and is not continued.
        if (!opened.close() || !synced || written != static_cast<ssize_t>(text.size())) {
            throw content_system_base::DiskAccessError("Writing to file " + partial + " failed.",
                                                       deviceNameForError(partial));
        }
        // Renaming only after the flush keeps the former record in place until the new one is
        // complete.
        file_system::moveBelowRoot(root, file_system::Path(partial), file_system::Path(target));
    } catch (const content_system_base::DiskAccessError&) {
        throw;
    } catch (const std::exception& error) {
        throw content_system_base::DiskAccessError("Recording the build of the download folder in " + target +
                                                       " failed.",
                                                   deviceNameForError(m_downloadFolder), error);
    }
}

}  // namespace tolvan::content_system::internals
