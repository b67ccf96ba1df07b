/*
 * Builds the content system's exceptions: each constructor hands its message, and the root
 * exception when one is given, to ContentSystemError and so to TracedError. The disk errors also
 * keep the device name, and the out-of-space one the two byte counts, whose message first goes
 * through withTheRoom. The plain types get their constructors from a macro that must cover the
 * same names as the one in the header.
 */
#include "content_system_base/ContentSystemErrors.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::content_system_base {
namespace {

// The message with the room needed and the room free, as a person needs both to make room:
// "Not enough disk space for downloading: needs 512.0 MiB, 100.0 MiB free."
std::string withTheRoom(std::string message, std::uint64_t requiredSpace, std::uint64_t freeSpace)
{
    // Strips trailing full stops and spaces so that the colon follows the last word. The empty
    // test comes first, as back() on an empty string is undefined.
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    const auto size = [](std::uint64_t bytes) {
        constexpr double kibibyte = 1024.0;
        const double value = static_cast<double>(bytes);
        // One decimal, in KiB below 1,048,576 bytes and in MiB from there on: 1,536 bytes give
        // "1.5 KiB".
        return bytes < 1024 * 1024 ? fmt::format("{:.1f} KiB", value / kibibyte)
                                   : fmt::format("{:.1f} MiB", value / (kibibyte * kibibyte));
    };
    return fmt::format("{}: needs {}, {} free.", message, size(requiredSpace), size(freeSpace));
}

}  // namespace

ContentSystemError::ContentSystemError(const std::string& message) : TracedError(message) {}

ContentSystemError::ContentSystemError(const std::string& message, const std::exception& root)
    : TracedError(message, root)
{
}

// A name declared in the header but absent from this list has no constructor to link against when
// it is thrown.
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

// The base is built before the members, so the text must come from the parameters: m_requiredSpace
// and m_freeSpace are not set yet at that point.
OutOfDiskSpaceError::OutOfDiskSpaceError(const std::string& message, std::string deviceName,
                                         std::uint64_t requiredSpace, std::uint64_t freeSpace)
    : ContentSystemError(withTheRoom(message, requiredSpace, freeSpace)), m_deviceName(std::move(deviceName)),
      m_requiredSpace(requiredSpace), m_freeSpace(freeSpace)
{
}

OutOfDiskSpaceError::OutOfDiskSpaceError(const std::string& message, std::string deviceName,
                                         std::uint64_t requiredSpace, std::uint64_t freeSpace,
                                         const std::exception& root)
    : ContentSystemError(withTheRoom(message, requiredSpace, freeSpace), root), m_deviceName(std::move(deviceName)),
      m_requiredSpace(requiredSpace), m_freeSpace(freeSpace)
{
}

}  // namespace tolvan::content_system_base
