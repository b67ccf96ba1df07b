/*
 * Finds out whether the root file system folds letter case, first by its type and then by the
 * case-folding flag of the root directory. Separately, it keeps a process-wide override for tests,
 * which queryRootCaseSensitivity does not consult.
 */
#include "file_system/internals/CaseSensitivity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tolvan::file_system::internals {
namespace {

// File systems that fold letter case for every name.
constexpr long msdosMagic = 0x4d44;
constexpr long exfatMagic = 0x2011BAB0;
constexpr long ntfsMagic = 0x5346544e;
constexpr long ntfs3Magic = 0x7366746e;
// The per-directory case-folding attribute of ext4 and f2fs (FS_CASEFOLD_FL).
constexpr int casefoldFlag = 0x40000000;

// -1: no override; 0 or 1: the value tests asked for.
std::atomic<int> overrideValue{-1};

// A root that cannot be opened, or a file system that does not answer the flags request, counts as
// not folding.
bool rootFoldsCase()
{
    const int descriptor = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    int flags = 0;
    const bool folds = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & casefoldFlag) != 0;
    ::close(descriptor);
    return folds;
}

}  // namespace

int queryRootCaseSensitivity()
{
    struct statfs info {};
    if (::statfs("/", &info) != 0) {
        return -1;
    }
    const long type = static_cast<long>(info.f_type);
    if (type == msdosMagic || type == exfatMagic || type == ntfsMagic || type == ntfs3Magic) {
        return 0;
    }
    // The probe may fail and set errno although the query as a whole succeeds; restoring it keeps
    // that failure from reaching the caller.
    const int savedErrno = errno;
    const bool folds = rootFoldsCase();
    errno = savedErrno;
    return folds ? 0 : 1;
}

void setCaseSensitivityForTesting(std::optional<bool> sensitive)
{
    overrideValue.store(sensitive.has_value() ? (*sensitive ? 1 : 0) : -1);
}

std::optional<bool> caseSensitivityForTesting()
{
    // Loaded once, so that the check and the result rest on the same value even if another thread
    // changes the override in between.
    const int value = overrideValue.load();
    if (value < 0) {
        return std::nullopt;
    }
    return value == 1;
}

}  // namespace tolvan::file_system::internals
