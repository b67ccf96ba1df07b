#include "content_system_base/ContentSystemErrors.h"

#include <utility>

namespace tolvan::content_system_base {

ContentSystemError::ContentSystemError(const std::string& message) : TracedError(message) {}

ContentSystemError::ContentSystemError(const std::string& message, const std::exception& root)
    : TracedError(message, root)
{
}

#define TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(Name)                                                                 \
    Name::Name(const std::string& message) : ContentSystemError(message) {}                                            \
    Name::Name(const std::string& message, const std::exception& root) : ContentSystemError(message, root) {}

TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(ConnectionProblemError)
TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(RetriesCountReached)
TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(UnrecoverableHashMismatch)
TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(ManifestDeserializationError)
TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(ManifestParsingError)
TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(ManifestHashError)
TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(NotSupported)
TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS(NotAuthorizedError)

#undef TOLVAN_CONTENT_SYSTEM_ERROR_CONSTRUCTORS

DiskAccessError::DiskAccessError(const std::string& message, std::string deviceName)
    : ContentSystemError(message), m_deviceName(std::move(deviceName))
{
}

DiskAccessError::DiskAccessError(const std::string& message, std::string deviceName, const std::exception& root)
    : ContentSystemError(message, root), m_deviceName(std::move(deviceName))
{
}

OutOfDiskSpaceError::OutOfDiskSpaceError(const std::string& message, std::string deviceName,
                                         std::uint64_t requiredSpace, std::uint64_t freeSpace)
    : ContentSystemError(message), m_deviceName(std::move(deviceName)), m_requiredSpace(requiredSpace),
      m_freeSpace(freeSpace)
{
}

OutOfDiskSpaceError::OutOfDiskSpaceError(const std::string& message, std::string deviceName,
                                         std::uint64_t requiredSpace, std::uint64_t freeSpace,
                                         const std::exception& root)
    : ContentSystemError(message, root), m_deviceName(std::move(deviceName)), m_requiredSpace(requiredSpace),
      m_freeSpace(freeSpace)
{
}

}  // namespace tolvan::content_system_base
