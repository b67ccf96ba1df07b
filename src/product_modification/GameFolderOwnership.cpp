/*
 * Decides whether a game folder is the one the client installed, and removes it, or entries in it,
 * only when that is proven. The proof has two halves: a mark file in the game folder with the
 * product and a random identity, and a record in the product's support folder with the same
 * identity and the folder's device and inode. Marking writes both halves, a move renews the
 * numbers in the record, and removal compares them again on the opened folder. When any part is
 * missing or differs, the folder is left alone.
 */
#include "product_modification/GameFolderOwnership.h"

#include "file_system/FileOperations.h"
#include "file_system/OwnedDescriptor.h"
#include "file_system/Path.h"
#include "file_system/TreeRemoval.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/RandomNumberGenerator.h"
#include "service_library/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tolvan::product_modification {

using service_library::Logger;

namespace {

// The game's record of its folder's mark, in its support folder.
constexpr const char* markRecordName = "game-folder.mark";
// Holds for the mark and the record alike; a larger file is treated as if it were missing.
constexpr std::size_t markFileLimit = 4096;

// The identity ties the record to the mark file, and device and inode tie it to one directory on
// the disk. The numbers are what tells the original from a copy, since a copy carries the same
// mark file.
struct FolderMarkRecord {
    std::string identity;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Two random 64-bit numbers in hex without padding, joined by a dash, for example "1f-a03c".
std::string freshInstallIdentity()
{
    fundamentals::RandomNumberGenerator<std::uint64_t> draw(0, UINT64_MAX);
    std::ostringstream text;
    text << std::hex << draw() << '-' << draw();
    return text.str();
}

// The mark is compared with this text byte by byte, so any change to the format makes the folders
// marked so far count as foreign. Product 7 with identity "1f-a0" gives the lines "product=7" and
// "identity=1f-a0".
std::string markFileText(const fundamentals::ProductId& productId, const std::string& identity)
{
    return "product=" + productId.str() + "\nidentity=" + identity + "\n";
}

// readRecord looks for these three keys, so both must change together. Device and inode are
// written in decimal.
std::string recordText(const FolderMarkRecord& record)
{
    return "identity=" + record.identity + "\ndevice=" + std::to_string(record.device) +
           "\ninode=" + std::to_string(record.inode) + "\n";
}

// A small regular file below the open folder `base` (no link followed); nullopt when it is missing,
// no regular file, too large or cannot be read.
std::optional<std::string> readSmallFile(int base, const std::string& name)
{
    const file_system::OwnedDescriptor file(::openat(base, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The checks use the open descriptor, so they describe the very file that is read afterwards,
    // even if the name is replaced meanwhile.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > markFileLimit) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t read = ::read(file.get(), text.data() + done, text.size() - done);
        // Zero bytes before the expected size means the file has shrunk since fstat; a partial
        // text is not returned.
        if (read <= 0) {
            return std::nullopt;
        }
        done += static_cast<std::size_t>(read);
    }
    return text;
}

// Writes the file through a temporary beside it, renamed over it: a reader sees the old or the new.
bool writeSmallFile(int base, const std::string& name, const std::string& text)
{
    const std::string temporary = name + ".part";
    {
        // O_TRUNC lets a temporary left by an interrupted run be reused, and O_NOFOLLOW refuses a
        // link at its name. The inner block closes the descriptor before the rename.
        const file_system::OwnedDescriptor file(
            ::openat(base, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0) {
            return false;
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t written = ::write(file.get(), text.data() + done, text.size() - done);
            if (written <= 0) {
                ::unlinkat(base, temporary.c_str(), 0);
                return false;
            }
            done += static_cast<std::size_t>(written);
        }
        // The data must reach the disk before the rename; otherwise a crash could leave the final
        // name on an empty or partial file.
        if (::fsync(file.get()) != 0) {
            ::unlinkat(base, temporary.c_str(), 0);
            return false;
        }
    }
    if (::renameat(base, temporary.c_str(), base, name.c_str()) != 0) {
        ::unlinkat(base, temporary.c_str(), 0);
        return false;
    }
    return true;
}

// Reads the record back, with the lines in any order and unknown lines skipped. A missing folder
// or file, a number that does not parse and an absent field all give nullopt, which the callers
// treat as no proof of ownership.
std::optional<FolderMarkRecord> readRecord(const std::string& productSupportFolder)
{
    const file_system::OwnedDescriptor support(
        ::open(productSupportFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (support.get() < 0) {
        return std::nullopt;
    }
    const auto text = readSmallFile(support.get(), markRecordName);
    if (!text) {
        return std::nullopt;
    }
    FolderMarkRecord record;
    // Zero is a number the parser accepts, so these flags and not the values tell whether the
    // lines were there.
    bool device = false;
    bool inode = false;
    std::istringstream lines(*text);
    std::string line;
    try {
        while (std::getline(lines, line)) {
            if (line.rfind("identity=", 0) == 0) {
                record.identity = line.substr(9);
            } else if (line.rfind("device=", 0) == 0) {
                // stoull throws when there is no number or it does not fit; the handler below
                // turns that into nullopt.
                record.device = std::stoull(line.substr(7));
                device = true;
            } else if (line.rfind("inode=", 0) == 0) {
                record.inode = std::stoull(line.substr(6));
                inode = true;
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (record.identity.empty() || !device || !inode) {
        return std::nullopt;
    }
    return record;
}

bool writeRecord(const std::string& productSupportFolder, const FolderMarkRecord& record)
{
    // The error needs no handling of its own: if the folder could not be created, the open that
    // follows fails and the result is false.
    std::error_code ignored;
    std::filesystem::create_directories(productSupportFolder, ignored);
    const file_system::OwnedDescriptor support(
        ::open(productSupportFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return support.get() >= 0 && writeSmallFile(support.get(), markRecordName, recordText(record));
}

// Why the open folder is not the one the record names; empty when it is.
std::string refusalOf(const fundamentals::ProductId& productId, const std::optional<FolderMarkRecord>& record,
                      int folder)
{
    if (!record) {
        return "the client holds no mark of having installed it (a folder added from elsewhere or named by the user, "
               "or one an older version of the client installed)";
    }
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        return "what the system says of it could not be read";
    }
    // A copied folder has a valid mark but another inode, so this comparison is the one that
    // refuses it.
    if (static_cast<std::uint64_t>(status.st_dev) != record->device ||
        static_cast<std::uint64_t>(status.st_ino) != record->inode) {
        return "it is another folder than the one the client installed (a copy, or a folder made in its place)";
    }
    // The numbers alone do not suffice, because a file system may give the inode of a deleted
    // folder to a new one. The new folder would lack the mark with the recorded identity.
    const auto mark = readSmallFile(folder, std::string(gameFolderMarkName));
    if (!mark || *mark != markFileText(productId, record->identity)) {
        return "it does not carry the mark of the client's install of the game";
    }
    return {};
}

// The open folder `path` (no link followed), or -1.
int openFolder(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

// Makes the folder provably the client's by writing mark and record. `made` true skips the test
// for emptiness; otherwise a folder that already holds something is not claimed, because a later
// removal would take the user's files along.
GameFolderMarking markGameFolderAsOwn(const fundamentals::ProductId& productId, const std::string& folder,
                                      const std::string& productSupportFolder, bool made)
{
    const file_system::OwnedDescriptor opened(openFolder(folder));
    if (opened.get() < 0) {
        Logger::Warning("The game folder '{}' of product '{}' cannot be opened: it is not marked as the client's.",
                        folder, productId.str());
        return GameFolderMarking::NotMarked;
    }
    const auto record = readRecord(productSupportFolder);
    // An existing proof is kept as it is, so calling this again neither draws a new identity nor
    // rewrites a file.
    if (refusalOf(productId, record, opened.get()).empty()) {
        return GameFolderMarking::AlreadyOwn;
    }
    if (!made && !file_system::isDirectoryEmpty(file_system::Path(folder))) {
        Logger::Info("The game folder '{}' of product '{}' holds files the client did not put there: it is not marked "
                     "as the client's, and no removal of the client's removes it.",
                     folder, productId.str());
        return GameFolderMarking::NotMarked;
    }
    struct stat status {};
    // Device and inode stay 0 until the mark is written; they are filled in from `status` before
    // the record is saved.
    FolderMarkRecord fresh{freshInstallIdentity(), 0, 0};
    if (::fstat(opened.get(), &status) != 0 ||
        !writeSmallFile(opened.get(), std::string(gameFolderMarkName), markFileText(productId, fresh.identity))) {
        Logger::Warning("The game folder '{}' of product '{}' could not be marked as the client's: no removal of the "
                        "client's removes it.",
                        folder, productId.str());
        return GameFolderMarking::NotMarked;
    }
    fresh.device = static_cast<std::uint64_t>(status.st_dev);
    fresh.inode = static_cast<std::uint64_t>(status.st_ino);
    // The folder's mark first, then the record: a record never names a folder not marked yet.
    if (!writeRecord(productSupportFolder, fresh)) {
        // A mark without its record proves nothing: refusalOf needs both, so the folder stays
        // protected from removal.
        Logger::Warning("The mark of the game folder '{}' of product '{}' could not be recorded in '{}': no removal "
                        "of the client's removes it.",
                        folder, productId.str(), productSupportFolder);
        return GameFolderMarking::NotMarked;
    }
    Logger::Info("The game folder '{}' of product '{}' is marked as the install's own.", folder, productId.str());
    return GameFolderMarking::Marked;
}

// Both folder and record are read anew on each call, so the answer holds for this moment only. A
// folder that cannot be opened, or that is a link, is not the client's own.
bool isOwnGameFolder(const fundamentals::ProductId& productId, const std::string& folder,
                     const std::string& productSupportFolder)
{
    const file_system::OwnedDescriptor opened(openFolder(folder));
    return opened.get() >= 0 && refusalOf(productId, readRecord(productSupportFolder), opened.get()).empty();
}

// Brings the record up to date after the game folder has moved to `to`. The caller must know
// `wasOwn` from before the move: a move to another file system creates a new directory, which the
// old record would refuse.
void followOwnGameFolderMove(const fundamentals::ProductId& productId, bool wasOwn, const std::string& to,
                             const std::string& productSupportFolder)
{
    if (!wasOwn) {
        return;
    }
    auto record = readRecord(productSupportFolder);
    const file_system::OwnedDescriptor opened(openFolder(to));
    struct stat status {};
    if (!record || opened.get() < 0 || ::fstat(opened.get(), &status) != 0) {
        return;
    }
    const auto mark = readSmallFile(opened.get(), std::string(gameFolderMarkName));
    // The mark must have come along with the folder; without it the record keeps naming the old
    // place.
    if (!mark || *mark != markFileText(productId, record->identity)) {
        return;
    }
    // A rename within one file system keeps device and inode, so the record is still right and is
    // not rewritten.
    if (record->device == static_cast<std::uint64_t>(status.st_dev) &&
        record->inode == static_cast<std::uint64_t>(status.st_ino)) {
        return;
    }
    // Only the numbers change. The identity stays, so the mark file in the moved folder still
    // matches.
    record->device = static_cast<std::uint64_t>(status.st_dev);
    record->inode = static_cast<std::uint64_t>(status.st_ino);
    if (!writeRecord(productSupportFolder, *record)) {
        Logger::Warning("The mark of the moved game folder '{}' could not be recorded: no removal of the client's "
                        "removes it.",
                        to);
    }
}

// Removes the folder after proving it on the opened directory, and translates the outcome into a
// kind and a reason for the caller. Nothing is thrown here for a refusal; it comes back as text in
// `reason`.
GameFolderRemoval removeOwnGameFolder(const fundamentals::ProductId& productId, const std::string& folder,
                                      const std::string& productSupportFolder, GameFolderExtent extent,
                                      const file_system::DeletionProgress* progress)
{
    GameFolderRemoval removal;
    if (folder.empty()) {
        removal.reason = "no folder is named";
        return removal;
    }
    const std::string path = std::filesystem::path(folder).lexically_normal().string();
    // lexically_normal keeps a trailing slash, and with one the system would follow a link at that
    // name. "/games/x/../7/" becomes "/games/7/" and then "/games/7"; a bare "/" stays.
    const std::string named = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    const auto record = readRecord(productSupportFolder);
    std::string refusal;
    const std::vector<std::string> onlyTheMark{std::string(gameFolderMarkName)};
    // A marked folder inside is another install's (a game installed into this one's folder, or a
    // copy of a game folder the user put there): it is no part of this one's.
    const std::string otherInstalls(gameFolderMarkName);
    // The proof runs on the descriptor the removal hands over, not on the path. The lambda leaves
    // its reason in `refusal`, where the switch below finds it.
    const file_system::ProvenFolderRemoval outcome = file_system::removeFolderOnceProven(
        named,
        [&](int opened) {
            refusal = refusalOf(productId, record, opened);
            return refusal.empty();
        },
        extent == GameFolderExtent::OnlyEmpty ? &onlyTheMark : nullptr, progress, &otherInstalls);
    switch (outcome) {
    case file_system::ProvenFolderRemoval::Removed:
        removal.kind = GameFolderRemoval::Kind::Removed;
        Logger::Info("The game folder '{}' of product '{}' is removed.", named, productId.str());
        break;
    case file_system::ProvenFolderRemoval::Missing:
        removal.kind = GameFolderRemoval::Kind::Gone;
        Logger::Info("The game folder '{}' of product '{}' is not there: nothing of it is removed.", named,
                     productId.str());
        break;
    case file_system::ProvenFolderRemoval::Incomplete:
        removal.kind = GameFolderRemoval::Kind::Incomplete;
        removal.reason = "not all it holds could be removed (a volume mounted in it stays, so does another "
                         "install's folder in it, and what the client may not remove)";
        Logger::Warning("The game folder '{}' of product '{}' could not be removed whole: {}.", named, productId.str(),
                        removal.reason);
        break;
    case file_system::ProvenFolderRemoval::NoFolder:
        removal.reason = "it is a link or no folder, so it is not the folder the client installed";
        break;
    case file_system::ProvenFolderRemoval::Unproven:
        // No refusal text means ownership was not disputed, so the folder stays because of what it
        // holds. That is an expected result, logged as information and given no reason.
        if (refusal.empty()) {
            removal.kind = GameFolderRemoval::Kind::KeptContents;
            Logger::Info("The game folder '{}' of product '{}' holds files: it stays.", named, productId.str());
            return removal;
        }
        removal.reason = refusal;
        break;
    }
    // Covers the cases above that set only a reason, so the warning always has a reason to print.
    if (removal.kind == GameFolderRemoval::Kind::Left) {
        Logger::Warning("The folder '{}' of product '{}' is not removed: {}.", named, productId.str(), removal.reason);
    }
    return removal;
}

// Removes the single entry `name` under the same proof as the whole folder. True means that the
// entry is gone or that there is no folder to hold it.
bool removeFromOwnGameFolder(const fundamentals::ProductId& productId, const std::string& folder,
                             const std::string& productSupportFolder, const std::string& name)
{
    const file_system::OwnedDescriptor opened(openFolder(folder));
    if (opened.get() < 0) {
        // A missing folder counts as success. Other failures, such as denied access or a link at
        // the path, give false.
        return errno == ENOENT;
    }
    const std::string refusal = refusalOf(productId, readRecord(productSupportFolder), opened.get());
    if (!refusal.empty()) {
        Logger::Info("'{}' in the folder '{}' of product '{}' is not removed: {}.", name, folder, productId.str(),
                     refusal);
        return false;
    }
    // The entry is removed relative to the descriptor that was proven, so replacing the folder at
    // the path in between does not redirect the removal.
    if (!file_system::removeEntryOfOpenFolder(opened.get(), name)) {
        Logger::Warning("'{}' in the game folder '{}' of product '{}' could not be removed whole.", name, folder,
                        productId.str());
        return false;
    }
    return true;
}

GameFolderGoneError::GameFolderGoneError(const std::string& folder)
    : TracedError("its folder '" + folder + "' is gone (moved or removed); nothing of it is written")
{
}

bool gameFolderExists(const std::string& folder)
{
    struct stat status {};
    // lstat does not follow a link, so a link to a folder counts as no game folder, in line with
    // openFolder. An empty name, or a path that cannot be examined, also gives false.
    return !folder.empty() && ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Useful only for a removal with a reason: removeOwnGameFolder sets none for Removed, Gone and
// KeptContents, and the text would then end after the colon.
std::string leftGameFolderText(const std::string& folder, const GameFolderRemoval& removal)
{
    return "its folder '" + folder + "' was left on the disk: " + removal.reason;
}

}  // namespace tolvan::product_modification
