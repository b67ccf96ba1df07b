#pragma once

#include "error_handling/TracedError.h"

// Errors of the operating-system services; each carries only its message.
namespace tolvan::operating_system {

class OperatingSystemError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// The file cannot be opened for locking.
class FileLockError : public OperatingSystemError {
public:
    using OperatingSystemError::OperatingSystemError;
};

// The exclusive lock is refused.
class FileLockingError : public FileLockError {
public:
    using FileLockError::FileLockError;
};

// Releasing a lock or closing its descriptor fails.
class FileUnlockingError : public FileLockError {
public:
    using FileLockError::FileLockError;
};

}  // namespace tolvan::operating_system
