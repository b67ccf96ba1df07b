#include "file_system/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tolvan::file_system {
namespace {

// The folder of a path, with its final separator ("./" for a bare name).
std::string replacementFolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target) : m_target(std::move(target))
{
    // Hidden and short: the name of the target may already use all the bytes a name may have.
    m_temporary = replacementFolderOf(m_target) + ".tolvan-XXXXXX";
    m_descriptor = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_descriptor < 0) {
        m_error = errno;
        m_temporary.clear();
    }
}

ReplacementFile::~ReplacementFile()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
}

bool ReplacementFile::fail()
{
    m_error = errno;
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    return false;
}

bool ReplacementFile::write(std::string_view bytes)
{
    if (m_descriptor < 0) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return fail();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReplacementFile::commit(mode_t mode, Flush flush)
{
    if (m_descriptor < 0) {
        return false;
    }
    if (::fchmod(m_descriptor, mode) != 0 || (flush == Flush::Yes && ::fsync(m_descriptor) != 0)) {
        return fail();
    }
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    if (::close(descriptor) != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        return fail();
    }
    m_temporary.clear();
    if (flush == Flush::No) {
        return true;
    }
    const int folderDescriptor = ::open(replacementFolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        m_error = errno;
        return false;
    }
    const bool synced = ::fsync(folderDescriptor) == 0;
    m_error = synced ? 0 : errno;
    ::close(folderDescriptor);
    return synced;
}

mode_t permissionsOr(const std::string& path, mode_t fallback)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return fallback;
    }
    return status.st_mode & 07777;
}

}  // namespace tolvan::file_system
