/*
 * Builds the texts of the file-system errors: every constructor passes its opening words, the
 * object's name and the reason through one helper and hands the finished text to TracedError, so
 * the classes here differ in wording and type alone.
 */
#include "file_system/FileSystemErrors.h"

namespace tolvan::file_system {
namespace {

// The opening must end with a quote mark, since only the closing one is added here: file "/a/b"
// with reason "No space" gives "...upon the file '/a/b'." and, on a second line, "Specific Reason:
// No space".
std::string composeMessage(const char* opening, const std::string& name, const std::string& reason)
{
    std::string message = opening + name + "'.";
    // An empty reason leaves a one-line message without a dangling label.
    if (!reason.empty()) {
        message += "\nSpecific Reason: " + reason;
    }
    return message;
}

constexpr const char* fileOpening = "Failed performing an operation upon the file '";
constexpr const char* directoryOpening = "Failed performing an operation upon the directory '";
constexpr const char* pathOpening = "Failed performing an operation upon the path '";
constexpr const char* attributeOpening = "Failed setting flag on file '";

}  // namespace

FileError::FileError(const std::string& name, const std::string& reason)
    : TracedError(composeMessage(fileOpening, name, reason))
{
}

// The root error goes to the base class separately; its text is not merged into this message.
FileError::FileError(const std::string& name, const std::string& reason, const std::exception& root)
    : TracedError(composeMessage(fileOpening, name, reason), root)
{
}

DirectoryError::DirectoryError(const std::string& name, const std::string& reason)
    : TracedError(composeMessage(directoryOpening, name, reason))
{
}

DirectoryError::DirectoryError(const std::string& name, const std::string& reason, const std::exception& root)
    : TracedError(composeMessage(directoryOpening, name, reason), root)
{
}

PathError::PathError(const std::string& name, const std::string& reason)
    : TracedError(composeMessage(pathOpening, name, reason))
{
}

PathError::PathError(const std::string& name, const std::string& reason, const std::exception& root)
    : TracedError(composeMessage(pathOpening, name, reason), root)
{
}

AttributeError::AttributeError(const std::string& name, const std::string& reason)
    : TracedError(composeMessage(attributeOpening, name, reason))
{
}

AttributeError::AttributeError(const std::string& name, const std::string& reason, const std::exception& root)
    : TracedError(composeMessage(attributeOpening, name, reason), root)
{
}

// The inner quotes close the link's name and open the target's, so link "a" to "b" reads 'a'->'b'
// once the helper adds the last quote.
SymbolicLinkError::SymbolicLinkError(const std::string& link, const std::string& target, const std::string& reason)
    : TracedError(
          composeMessage("Failed performing an operation upon the symbolic link '", link + "'->'" + target, reason))
{
}

}  // namespace tolvan::file_system
