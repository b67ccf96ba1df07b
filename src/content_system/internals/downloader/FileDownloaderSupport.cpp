#include "content_system/internals/downloader/FileDownloaderSupport.h"

#include "content_system_base/ProductContentFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvan::content_system::internals {

bool fileDownloaderWritePart(const std::string& path, std::string_view data, std::uint64_t offset)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count =
            ::pwrite(descriptor, data.data() + written, data.size() - written, static_cast<off_t>(offset + written));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(descriptor);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return ::close(descriptor) == 0;
}

bool fileDownloaderFlush(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool flushed = ::fdatasync(descriptor) == 0;
    return ::close(descriptor) == 0 && flushed;
}

fundamentals::Optional<std::string> fileDownloaderReadPart(const std::string& path, std::uint64_t offset,
                                                           std::uint64_t size)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return fundamentals::nullOpt;
    }
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ::close(descriptor);
            return fundamentals::nullOpt;
        }
        done += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    return bytes;
}

bool fileDownloaderIsSupportFile(const content_system_base::ProductContentFile& file)
{
    return dynamic_cast<const content_system_base::SupportFile*>(&file) != nullptr;
}

}  // namespace tolvan::content_system::internals
