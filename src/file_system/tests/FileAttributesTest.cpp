/*
 * Runs the functions that report or change a path's kind, size, permission bits, read-only and
 * hidden state, links and bundle version against real entries in a temporary folder. A case lays
 * out its entries, calls the function, then looks at the return value, the state left on disk and,
 * in many cases, the text gathered by a LogCapture created before the calls it listens to. Failure
 * has three forms here: a false or missing value with a log line, a typed error with a fixed
 * message, or std::logic_error for what the platform lacks. Which form a function uses is part of
 * what is checked.
 */
#include "file_system/FileAttributes.h"
#include "file_system/FileSystemChannel.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/Path.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "fundamentals/Version.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::file_system {
namespace {

using service_library::LogCapture;
using test::entryExists;
using test::modeOf;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test has a folder of its own and names
// such as "file" can be used again without one test seeing another's entries.
class FileAttributesTest : public testing::Test {
protected:
    std::string at(const std::string& relative) const { return (folder / relative).string(); }

    test_support::TemporaryDirectory folder;
};

// The table fills these rows by position, so the order of the five flags matters: swapping two
// fields here would silently change what the rows expect. Each flag is the answer of the function
// with the same name.
struct KindCase {
    std::string name;
    bool pathExists;
    bool directoryExists;
    bool fileOrDirectoryExists;
    bool fileExists;
    bool isSymlink;
};

TEST_F(FileAttributesTest, ExistenceAndKindOfEachSortOfEntry)
{
    writeFile(folder / "file", "x");
    fs::create_directory(folder / "dir");
    fs::create_symlink(folder / "file", folder / "fileLink");
    fs::create_symlink(folder / "dir", folder / "dirLink");
    // The target is never created. Such a link separates the functions that look at the entry
    // itself (pathExists and isSymlink say true) from those that follow it (the other three say
    // false).
    fs::create_symlink(folder / "missing", folder / "dangling");

    // Take "dirLink": the entry exists, it is a folder when followed and so also a file or folder,
    // it is not a file, and it is a link: true, true, true, false, true.
    const std::vector<KindCase> cases = {
        {"file", true, false, true, true, false},      {"dir", true, true, true, false, false},
        {"fileLink", true, false, true, true, true},   {"dirLink", true, true, true, false, true},
        {"dangling", true, false, false, false, true}, {"missing", false, false, false, false, false},
    };
    for (const auto& row : cases) {
        const std::string path = at(row.name);
        EXPECT_EQ(pathExists(path), row.pathExists) << row.name;
        EXPECT_EQ(directoryExists(Path(path)), row.directoryExists) << row.name;
        EXPECT_EQ(fileOrDirectoryExists(Path(path)), row.fileOrDirectoryExists) << row.name;
        EXPECT_EQ(fileExists(Path(path)), row.fileExists) << row.name;
        EXPECT_EQ(isSymlink(path), row.isSymlink) << row.name;
    }
    EXPECT_TRUE(fileExists(Path("file://" + at("file"))));
}

TEST_F(FileAttributesTest, EmptyPathsAnswerFalseWithTheirOwnWarning)
{
    // Moving out of `path` leaves it empty, and the checks below need such a Path. `other` exists
    // only to take the content.
    Path path("/a");
    const Path other(std::move(path));
    LogCapture capture;
    EXPECT_FALSE(fileExists(path));       // NOLINT(bugprone-use-after-move): an empty Path is the point
    EXPECT_FALSE(directoryExists(path));  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(pathExists(""));
    EXPECT_FALSE(isSymlink(""));
    EXPECT_FALSE(fileSize(path).hasValue());  // NOLINT(bugprone-use-after-move)
    // A count of exactly one shows that each function warns under its own text and does not also
    // set off the warning of another function.
    EXPECT_EQ(capture.count("Empty path passed to fileExists function"), 1u);
    EXPECT_EQ(capture.count("Empty path passed to directoryExists function."), 1u);
    EXPECT_EQ(capture.count("Empty path supplied when getting the size of a file."), 1u);
    const auto lines = capture.lines();
    // pathExists and isSymlink share a warning without a function name. Its text is also the start
    // of the fileExists and directoryExists warnings, so a search for the bare words would find
    // four lines; requiring the line to end there leaves the two meant.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with("]: Empty path passed"); }),
              2);
}

TEST_F(FileAttributesTest, FileSizeOfFilesAndNotOfDirectories)
{
    writeFile(folder / "empty", "");
    writeFile(folder / "five", "12345");
    // The size reported for a link is the target's 5 bytes, not the length of the path stored in
    // the link.
    fs::create_symlink(folder / "five", folder / "link");
    EXPECT_EQ(fileSize(Path(at("empty"))).value(), 0u);
    EXPECT_EQ(fileSize(Path(at("five"))).value(), 5u);
    EXPECT_EQ(fileSize(Path(at("link"))).value(), 5u);

    LogCapture capture;
    // A folder and a missing path are told apart neither by the result nor by the log: both give
    // no value and the same sentence, hence the count of two.
    EXPECT_FALSE(fileSize(Path(folder.string())).hasValue());
    EXPECT_FALSE(fileSize(Path(at("missing"))).hasValue());
    EXPECT_EQ(capture.count("it either doesn't exist or is not a regular file."), 2u);
}

// One row: the file gets `mode`, then checkPermission is asked whether `classes` hold
// `permissions`. The octal digits of `mode` stand for user, group and other, in that order.
struct PermissionCase {
    mode_t mode;
    FileClass classes;
    Permissions permissions;
    bool expected;
};

TEST_F(FileAttributesTest, CheckPermissionReadsEachClassFromTheMode)
{
    const std::string file = at("file");
    writeFile(file, "x");
    // The mode decides, not what the running process may do: root could write a file of mode 0444,
    // yet that row expects false. Mode 0464 catches mixed-up classes, since the group digit 6
    // allows writing and the user digit 4 does not. In the last row no class is asked about, so
    // nothing can refuse and the answer is true even for mode 0000.
    const std::vector<PermissionCase> cases = {
        {0644, FileClass::User, Permissions::Read | Permissions::Write, true},
        {0644, FileClass::Group, Permissions::Write, false},
        {0644, FileClass::User | FileClass::Group | FileClass::Other, Permissions::Read, true},
        {0444, FileClass::User, Permissions::Write, false},
        {0464, FileClass::Group, Permissions::Write, true},
        {0464, FileClass::User, Permissions::Write, false},
        {0751, FileClass::Other, Permissions::Execute, true},
        {0751, FileClass::Group, Permissions::Execute | Permissions::Read, true},
        {0751, FileClass::Other, Permissions::Read, false},
        {0000, static_cast<FileClass>(0), Permissions::Read, true},
    };
    for (const auto& row : cases) {
        // An ASSERT, because after a failed chmod the comparison would be made against the mode of
        // an earlier row.
        ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
        EXPECT_EQ(checkPermission(file, row.classes, row.permissions), row.expected)
            << std::oct << row.mode << " classes " << static_cast<unsigned>(row.classes) << " permissions "
            << static_cast<unsigned>(row.permissions);
    }
    ::chmod(file.c_str(), 0640);
    // With mode 0640 the group digit 4 gives read but not write, and the user digit 6 has no
    // execute bit.
    EXPECT_TRUE(canRead(file, FileClass::Group));
    EXPECT_FALSE(canWrite(file, FileClass::Group));
    EXPECT_FALSE(canExecute(file, FileClass::User));
    // A file that cannot be examined counts as not readable; no error is thrown.
    EXPECT_FALSE(canRead(at("missing"), FileClass::User));
}

TEST_F(FileAttributesTest, AddingAndRemovingPermissionsChangesOnlyTheirBits)
{
    const std::string file = at("file");
    writeFile(file, "x");
    ::chmod(file.c_str(), 0444);
    LogCapture capture(8, {std::string(fileSystemChannel)});

    // Write for all three classes is 0222, so 0444 becomes 0666 and the read bits stay.
    addFilePermissions(file, Permissions::Write, allFileClasses);
    EXPECT_EQ(modeOf(file), 0666u);
    EXPECT_TRUE(capture.contains("Added permissions '0x2' on file '" + file + "'."));

    // Asking for a bit that is already set is no error: the mode stays and a different log line
    // says so.
    addFilePermissions(file, Permissions::Write, FileClass::User);
    EXPECT_TRUE(capture.contains("File '" + file + "' already has the requested permissions (0x2) set."));
    EXPECT_EQ(modeOf(file), 0666u);

    // Taking 0022 out of 0666 leaves 0644; the owner's write bit survives because User was not
    // named.
    removeFilePermissions(file, Permissions::Write, FileClass::Group | FileClass::Other);
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_TRUE(capture.contains("Removed permissions '0x2' on file '" + file + "'."));
    // The number in the messages is the value of the Permissions flag, not the digit of the mode.
    // Execute prints as 0x4 and Read, further down, as 0x1, while in a mode read is 4 and execute
    // is 1.
    removeFilePermissions(file, Permissions::Execute, allFileClasses);
    EXPECT_TRUE(capture.contains("File '" + file + "' already has the requested permissions (0x4) removed."));
    EXPECT_EQ(modeOf(file), 0644u);

    try {
        addFilePermissions(at("missing"), Permissions::Read, FileClass::User);
        FAIL() << "permissions were added to nothing";
    } catch (const AttributeError& error) {
        // The whole text is compared, with the system's own words and number for the failure, so
        // rewording the error breaks this check.
        EXPECT_EQ(error.message(), "Failed setting flag on file '" + at("missing") +
                                       "'.\nSpecific Reason: Could not add permissions '0x1': No such file or "
                                       "directory (code: 2)");
    }
}

TEST_F(FileAttributesTest, WritableReadOnlyAndExecutableStates)
{
    const std::string file = at("file");
    writeFile(file, "x");
    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(isReadOnly(file));

    // The two directions are not mirror images. Allowing writes adds only the owner's bit (0444 to
    // 0644), while forbidding them clears the bit for every class (0666 to 0444).
    setWritable(file, true);
    EXPECT_EQ(modeOf(file), 0644u);  // the owner only: others gain nothing
    EXPECT_FALSE(isReadOnly(file));

    ::chmod(file.c_str(), 0666);
    setWritable(file, false);
    EXPECT_EQ(modeOf(file), 0444u);
    EXPECT_TRUE(isReadOnly(file));

    // setReadOnly follows the same rule from the other side, so going to read-only and back does
    // not restore a 0666 file: it ends as 0644.
    setReadOnly(file, false);
    EXPECT_EQ(modeOf(file), 0644u);
    setReadOnly(file, true);
    EXPECT_EQ(modeOf(file), 0444u);

    // Execute is added for user, group and other alike: 0444 becomes 0555.
    EXPECT_TRUE(setExecutable(file));
    EXPECT_EQ(modeOf(file), 0555u);

    LogCapture capture;
    // The same missing file gives three kinds of answer: isReadOnly logs and falls back to false,
    // setReadOnly throws, and setExecutable logs and returns false.
    EXPECT_FALSE(isReadOnly(at("missing")));
    // The doubled backslash is intended: the log line holds a backslash and an n where the error's
    // message has a real line break, so the entry stays on one line.
    EXPECT_TRUE(capture.contains("Failed to determine read-only attribute, defaulting to false. Error Message: "
                                 "Failed setting flag on file '" +
                                 at("missing") +
                                 "'.\\nSpecific Reason: Could not get the current attributes. No such file or "
                                 "directory"));
    EXPECT_THROW(setReadOnly(at("missing"), true), AttributeError);
    EXPECT_FALSE(setExecutable(at("missing")));
    EXPECT_TRUE(capture.contains("Failed setting executable flag for file " + at("missing") + " with error code -1"));
}

TEST_F(FileAttributesTest, HiddenFollowsTheName)
{
    writeFile(folder / ".secret", "x");
    writeFile(folder / "plain", "x");
    LogCapture capture;
    EXPECT_TRUE(isHidden(".cache/x"));  // by the text alone, nothing is asked
    EXPECT_TRUE(isHidden(at(".secret")));
    EXPECT_FALSE(isHidden(at("plain")));
    EXPECT_TRUE(capture.lines().empty());
    // A path that does not look hidden by its text is looked up, so here a missing one is noticed
    // and logged.
    EXPECT_FALSE(isHidden(at("missing")));
    EXPECT_TRUE(capture.contains("Failed to get hidden attribute for path '" + at("missing") + "'"));

    // Hiding cannot be done without renaming, so setHidden leaves an existing file as it is in
    // both directions and only a missing plain path makes it throw.
    const mode_t before = modeOf(at("plain"));
    setHidden(at("plain"), true);
    setHidden(at("plain"), false);
    setHidden(".cache/x", false);
    EXPECT_EQ(modeOf(at("plain")), before);
    EXPECT_THROW(setHidden(at("missing"), true), AttributeError);
}

TEST_F(FileAttributesTest, CreateSymlinkReplacesOnlyLinks)
{
    const std::string link = at("deeper/folder/link");
    // The target is stored as written: neither it nor /other is made by the test, and the relative
    // text must come back unresolved. The missing parent folders are created on the way.
    createSymlink(link, "relative/target");
    EXPECT_EQ(fs::read_symlink(link), "relative/target");
    EXPECT_EQ(modeOf(folder / "deeper"), 0755u);

    createSymlink(link, "/other");
    EXPECT_EQ(fs::read_symlink(link), "/other");

    writeFile(folder / "file", "keep");
    fs::create_directory(folder / "dir");
    writeFile(folder / "dir" / "inside", "keep");
    // Both a file and a folder with content have to be refused before anything is removed; the
    // reads after the loop prove that the refusal came in time.
    for (const std::string name : {"file", "dir"}) {
        try {
            createSymlink(at(name), "/t");
            FAIL() << "a link replaced " << name;
        } catch (const SymbolicLinkError& error) {
            EXPECT_EQ(error.message(), "Failed performing an operation upon the symbolic link '" + at(name) +
                                           "'->'/t'.\nSpecific Reason: Something that is not a symbolic link is "
                                           "in the way.");
        }
    }
    EXPECT_EQ(readFile(folder / "file"), "keep");
    EXPECT_EQ(readFile(folder / "dir" / "inside"), "keep");
}

TEST_F(FileAttributesTest, DeleteSymlinkRemovesOnlyLinks)
{
    writeFile(folder / "target", "keep");
    fs::create_directory(folder / "dir");
    fs::create_symlink(folder / "target", folder / "link");
    LogCapture capture;

    EXPECT_TRUE(deleteSymlink(at("link")));
    EXPECT_FALSE(entryExists(folder / "link"));
    EXPECT_EQ(readFile(folder / "target"), "keep");

    // Failure is told by the return value and a log line, not by an exception as in createSymlink.
    EXPECT_FALSE(deleteSymlink(at("missing")));
    EXPECT_TRUE(capture.contains("Failed deleting symbolic Link at " + at("missing") +
                                 " with error No such file or directory"));
    // Real files and folders are refused, the empty folder too, which a general remove call would
    // have taken away.
    EXPECT_FALSE(deleteSymlink(at("target")));
    EXPECT_FALSE(deleteSymlink(at("dir")));
    EXPECT_TRUE(entryExists(folder / "target"));
    EXPECT_TRUE(entryExists(folder / "dir"));
}

// Wraps ready-made key and value elements in the envelope of an XML property list. The entries go
// in unescaped, so a caller must pass valid markup.
std::string propertyList(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           entries + "</dict>\n</plist>\n";
}

// Builds the full FileError message, so the table of failures only has to hold the part that
// differs.
std::string bundleError(const std::string& bundle, const std::string& reason)
{
    return "Failed performing an operation upon the file '" + bundle + "'.\nSpecific Reason: " + reason;
}

TEST_F(FileAttributesTest, BundleVersionComesFromItsInfoPlist)
{
    writeFile(folder / "Game.app/Contents/Info.plist",
              propertyList("  <key>CFBundleName</key>\n  <string>Game</string>\n"
                           "  <key>CFBundleShortVersionString</key>\n  <string>1.2.3</string>\n"));
    // The value "1.0" looks like a version but belongs to another key, so a reader that takes the
    // first string it meets would be caught.
    writeFile(folder / "NoVersion.app/Contents/Info.plist",
              propertyList("<key>CFBundleName</key><string>1.0</string>"));
    // The elements are never closed, so this file is present but cannot be parsed.
    writeFile(folder / "Broken.app/Contents/Info.plist", "<plist><dict>");
    fs::create_directory(folder / "Plain");
    writeFile(folder / "file", "x");

    EXPECT_TRUE(bundleExists(Path(at("Game.app"))));
    EXPECT_FALSE(bundleExists(Path(at("Plain"))));
    EXPECT_FALSE(bundleExists(Path(at("file"))));
    // The list names three numbers, and the fourth part of the Version is filled with 0.
    EXPECT_EQ(readFileVersion(Path(at("Game.app"))), fundamentals::Version(1, 2, 3, 0));

    struct FailureCase {
        std::string bundle;
        std::string reason;
    };
    // A plain file is reported like a missing bundle, whereas a folder without a property list and
    // one with a broken list both exist but fail to open. Only a readable list without the version
    // key reaches the last message.
    const std::vector<FailureCase> cases = {
        {"missing.app", "The bundle does not exist."},
        {"file", "The bundle does not exist."},
        {"Plain", "The bundle failed to be opened."},
        {"Broken.app", "The bundle failed to be opened."},
        {"NoVersion.app", "Failed to read version from the bundle."},
    };
    for (const auto& row : cases) {
        try {
            readFileVersion(Path(at(row.bundle)));
            // ADD_FAILURE records the problem and goes on, so one wrong row does not hide the
            // results of the rest.
            ADD_FAILURE() << row.bundle << " had a version";
        } catch (const FileError& error) {
            EXPECT_EQ(error.message(), bundleError(at(row.bundle), row.reason)) << row.bundle;
        }
    }
}

TEST_F(FileAttributesTest, FunctionsThisPlatformLacksThrowLogicErrors)
{
    // Nothing named "x" is created, so these calls must give the platform's answer and not one
    // about a missing file.
    EXPECT_THROW(hardLinkCount(at("x")), std::logic_error);
    EXPECT_THROW(readProductVersion(Path(at("x"))), std::logic_error);
    EXPECT_THROW(readProductVersionString(Path(at("x"))), std::logic_error);
}

}  // namespace
}  // namespace tolvan::file_system
