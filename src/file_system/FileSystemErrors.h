#pragma once

#include "error_handling/TracedError.h"

#include <string>

// Errors of failed file-system operations. Each composes its message once, from the name of the
// object the operation worked on and an optional reason; callers tell them apart by type.
namespace tolvan::file_system {

class FileError : public error_handling::TracedError {
public:
    FileError(const std::string& name, const std::string& reason);
    FileError(const std::string& name, const std::string& reason, const std::exception& root);
};

class DirectoryError : public error_handling::TracedError {
public:
    DirectoryError(const std::string& name, const std::string& reason);
    DirectoryError(const std::string& name, const std::string& reason, const std::exception& root);
};

class PathError : public error_handling::TracedError {
public:
    PathError(const std::string& name, const std::string& reason);
    PathError(const std::string& name, const std::string& reason, const std::exception& root);
};

class AttributeError : public error_handling::TracedError {
public:
    AttributeError(const std::string& name, const std::string& reason);
    AttributeError(const std::string& name, const std::string& reason, const std::exception& root);
};

class SymbolicLinkError : public error_handling::TracedError {
public:
    SymbolicLinkError(const std::string& link, const std::string& target, const std::string& reason);
};

}  // namespace tolvan::file_system
