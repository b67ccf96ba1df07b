/*
 * Pins down the text and the types of the file-system errors. One test builds errors without a
 * root exception and compares their texts in full; the other passes a root and checks that it is
 * recorded beside the message, then that a handler for one error type does not catch another.
 * Stack traces differ from run to run, so what() is matched only up to the heading of its trace.
 */
#include "file_system/FileSystemErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::file_system {
namespace {

TEST(FileSystemErrorsTest, MessagesNameTheObjectAndTheReason)
{
    struct Row {
        std::string name;
        // Returns the base by value, so each error is sliced to TracedError: a row sees only what
        // the base part holds, which must include the finished message.
        std::function<error_handling::TracedError()> make;
        std::string message;
    };
    // An empty reason drops the whole "Specific Reason" line, label included, while an empty path
    // still shows as ''. UTF-8 bytes must come through unchanged.
    const std::vector<Row> rows{
        {"file", [] { return FileError("/a/f.txt", "Access denied."); },
         "Failed performing an operation upon the file '/a/f.txt'.\nSpecific Reason: Access denied."},
        {"file without reason", [] { return FileError("/a/f.txt", ""); },
         "Failed performing an operation upon the file '/a/f.txt'."},
        {"directory", [] { return DirectoryError("/a/b", "Directory is not empty."); },
         "Failed performing an operation upon the directory '/a/b'.\nSpecific Reason: Directory is not empty."},
        {"empty path", [] { return PathError("", "The path cannot be empty."); },
         "Failed performing an operation upon the path ''.\nSpecific Reason: The path cannot be empty."},
        {"attribute without reason", [] { return AttributeError("/a/f", ""); }, "Failed setting flag on file '/a/f'."},
        {"attribute", [] { return AttributeError("/a/f", "Read-only file system"); },
         "Failed setting flag on file '/a/f'.\nSpecific Reason: Read-only file system"},
        {"symbolic link", [] { return SymbolicLinkError("/l", "/t", ""); },
         "Failed performing an operation upon the symbolic link '/l'->'/t'."},
        {"symbolic link with reason", [] { return SymbolicLinkError("/l", "/t", "File exists"); },
         "Failed performing an operation upon the symbolic link '/l'->'/t'.\nSpecific Reason: File exists"},
        {"reason with UTF-8", [] { return FileError("/gr\xC3\xBC\xC3\x9F", "Zugriff verweigert \xE2\x80\x93 nein"); },
         "Failed performing an operation upon the file '/gr\xC3\xBC\xC3\x9F'.\nSpecific Reason: Zugriff verweigert "
         "\xE2\x80\x93 nein"},
    };
    for (const Row& row : rows) {
        const error_handling::TracedError error = row.make();
        EXPECT_EQ(error.message(), row.message) << row.name;
        EXPECT_EQ(error_handling::shortErrorMessage(error), row.message) << row.name;
        // rfind with position 0 can match only at the start, so this is a prefix test. With no
        // root, the trace heading follows the message directly.
        EXPECT_EQ(std::string(error.what()).rfind("Error Message: " + row.message + "\n\t\tStack Trace\n", 0), 0u)
            << row.name;
        EXPECT_TRUE(error.rootTypes().empty()) << row.name;
    }
}

TEST(FileSystemErrorsTest, RootIsKeptAndTypesTellTheErrorsApart)
{
    const std::runtime_error root("disk full");
    const FileError file("/f", "Write failed.", root);
    const DirectoryError directory("/d", "", root);
    const PathError path("/p", "", root);
    const AttributeError attribute("/a", "", root);
    // Pointers to the base let one loop check all four types without slicing them.
    for (const error_handling::TracedError* error :
         std::vector<const error_handling::TracedError*>{&file, &directory, &path, &attribute}) {
        EXPECT_EQ(error->rootTypes(), std::vector<std::type_index>{typeid(std::runtime_error)});
        // The root's text gets its own line between the message and the trace, even where the
        // reason is empty.
        EXPECT_NE(std::string(error->what()).find("\nRoot Exception: disk full\n\t\tStack Trace\n"), std::string::npos);
    }
    // The root adds nothing to message(): "disk full" appears in what() alone.
    EXPECT_EQ(file.message(), "Failed performing an operation upon the file '/f'.\nSpecific Reason: Write failed.");

    // Handlers are tried in order, so the FileError one comes first: it would catch the error if
    // SymbolicLinkError derived from FileError.
    try {
        throw SymbolicLinkError("/l", "/t", "");
    } catch (const FileError&) {
        FAIL() << "a symbolic-link error is no file error";
    } catch (const SymbolicLinkError& error) {
        EXPECT_EQ(typeid(error), typeid(SymbolicLinkError));
    }
}

}  // namespace
}  // namespace tolvan::file_system
