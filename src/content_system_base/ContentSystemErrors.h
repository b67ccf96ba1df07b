/*
 * Declares the exception family of the content system, so that a handler can catch one kind by its
 * type or all of them as ContentSystemError. Each type can be made from a message alone or
 * together with the exception that led to it. Types that need only a distinct name come from a
 * macro, while the disk errors also carry the device and, when space ran out, the sizes.
 */
#pragma once

#include "error_handling/TracedError.h"

#include <cstdint>
#include <exception>
#include <string>

namespace tolvan::content_system_base {

// The base of the content system's failures.
class ContentSystemError : public error_handling::TracedError {
public:
    explicit ContentSystemError(const std::string& message);
    ContentSystemError(const std::string& message, const std::exception& root);
};

// Declares a content-system error that adds nothing but its constructors.
#define TOLVAN_CONTENT_SYSTEM_ERROR(Name)                                                                              \
    class Name : public ContentSystemError {                                                                           \
    public:                                                                                                            \
        explicit Name(const std::string& message);                                                                     \
        Name(const std::string& message, const std::exception& root);                                                  \
    }

// The macro stops at the closing brace of the class, so each use has to supply the semicolon.
TOLVAN_CONTENT_SYSTEM_ERROR(ConnectionProblemError);
TOLVAN_CONTENT_SYSTEM_ERROR(RetriesCountReached);
TOLVAN_CONTENT_SYSTEM_ERROR(UnrecoverableHashMismatch);
TOLVAN_CONTENT_SYSTEM_ERROR(ManifestDeserializationError);
TOLVAN_CONTENT_SYSTEM_ERROR(ManifestParsingError);
TOLVAN_CONTENT_SYSTEM_ERROR(ManifestHashError);
TOLVAN_CONTENT_SYSTEM_ERROR(NotSupported);
TOLVAN_CONTENT_SYSTEM_ERROR(NotAuthorizedError);

#undef TOLVAN_CONTENT_SYSTEM_ERROR

// A path could not be read or written; names the device that holds it.
class DiskAccessError : public ContentSystemError {
public:
    DiskAccessError(const std::string& message, std::string deviceName);
    DiskAccessError(const std::string& message, std::string deviceName, const std::exception& root);

    // The reference lives only as long as this exception object; copy the name to keep it after
    // the handler ends.
    const std::string& deviceName() const { return m_deviceName; }

private:
    std::string m_deviceName;
};

// Not enough free space on the device for the download.
class OutOfDiskSpaceError : public ContentSystemError {
public:
    // Both sizes are in bytes. They are added to the message in readable units, so the text passed
    // in need not state them.
    OutOfDiskSpaceError(const std::string& message, std::string deviceName, std::uint64_t requiredSpace,
                        std::uint64_t freeSpace);
    OutOfDiskSpaceError(const std::string& message, std::string deviceName, std::uint64_t requiredSpace,
                        std::uint64_t freeSpace, const std::exception& root);

    const std::string& deviceName() const { return m_deviceName; }
    std::uint64_t requiredSpace() const { return m_requiredSpace; }
    std::uint64_t freeSpace() const { return m_freeSpace; }

private:
    std::string m_deviceName;
    std::uint64_t m_requiredSpace;
    std::uint64_t m_freeSpace;
};

}  // namespace tolvan::content_system_base
