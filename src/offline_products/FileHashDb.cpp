/*
 * Finds out which files of a product are really on disk and with which hashes, using packed hash
 * databases to avoid reading file contents. A database is unpacked into a map from prepared path
 * to hash, and lookups prepare their path in the same way. Detection walks the expected contents,
 * finds each file's place, checks its kind on disk and takes the hash from the database or,
 * failing that, from the file. A second route skips the disk scan and builds product contents from
 * the databases alone. Long loops look at the abort signal and then return empty results.
 */
#include "offline_products/FileHashDb.h"

#include "compression/ZipAlgorithms.h"
#include "content_system/ContentPaths.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/DirectoryListing.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/Waiting.h"
#include "hashing/Hashing.h"
#include "service_library/Logger.h"

#include <sys/stat.h>

#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>

namespace tolvan::offline_products {
namespace {

using content_system::ProductContents;
using fundamentals::ProductId;
using service_library::Logger;
namespace csb = content_system_base;

constexpr std::string_view installProductDebugChannel = "InstallProductDebug";
// An unpacked table is a 12-byte header followed by entries of 1024 + 32 = 1056 bytes, so entries
// start at offsets 12, 1068, 2124 and so on.
constexpr std::size_t hashDbHeaderSize = 12;
constexpr std::size_t hashDbPathSize = 1024;
constexpr std::size_t hashDbHashSize = 32;
constexpr std::size_t hashDbEntrySize = hashDbPathSize + hashDbHashSize;

// The three strings are initialised from top to bottom, and the later two are made from this one,
// so it has to stay first.
const std::string hashFilenameFormat = "qovgame-{}.hashdb";
const std::string hashDbFilenameGlob = fmt::format(fmt::runtime(hashFilenameFormat), "*");
// The closing backslash ends up before the dot of the extension and escapes it: the result is
// qovgame-([0-9]+)\.hashdb, whose group catches the product id.
const std::string hashDbFilenameRegex = fmt::format(fmt::runtime(hashFilenameFormat), "([0-9]+)\\");

std::string hashDbFileName(const ProductId& productId)
{
    return fmt::format(fmt::runtime(hashFilenameFormat), productId.str());
}

// A relative path with plain segments only ("a/b"), which the path parser would give back unchanged.
bool isPlainRelativePath(std::string_view path)
{
    // A leading '~' would be read as a home folder.
    if (path.empty() || path.front() == '/' || path.front() == '~' || path.back() == '/') {
        return false;
    }
    // For "a/b" the segments are "a" at 0 and "b" at 2; start then becomes 4, past the size of 3,
    // and the loop ends. An empty segment, as in "a//b", makes the path not plain.
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        // A backslash is refused anywhere, which leaves such a path to the full parsing.
        if (end < path.size() && path[end] == '\\') {
            return false;
        }
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Gives the key under which a path is stored and looked up. Import and lookup must both go through
// here, or entries would not be found. Plain paths take a short cut past the parsing; a path that
// Poco cannot parse is logged and becomes an empty string.
std::string preparePath(const std::string& path)
{
    if (isPlainRelativePath(path)) {
        return file_system::normalizeCase(path);
    }
    std::string normalized = fundamentals::path_algorithms::normalizePath(path);
    // Without its leading slashes, an entry spelled "/data/a" gets the same key as a lookup for
    // "data/a". A path made of slashes alone is erased completely.
    normalized.erase(0, normalized.find_first_not_of('/'));
    try {
        return file_system::normalizeCase(Poco::Path(normalized).toString());
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "Invalid path '{}' encountered for Content System file.", path);
        return {};
    }
}

// Entries name places inside the installation folder: a leading separator is the databases' own
// spelling of that folder, but a ".." segment or a drive would lead out of it, and the path is
// later joined below the folder, recorded and deleted by updates.
bool leavesInstallationFolder(std::string_view path)
{
    constexpr std::string_view separators = "/\\";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        // Only a whole segment counts: "a/../b" is refused, while "a..b" passes.
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    // The drive test skips leading separators, so "/C:/x" is caught just like "C:/x". It needs a
    // single letter directly before the colon, so "ab:c" is not taken for a drive.
    const std::size_t first = path.find_first_not_of(separators);
    return first != std::string_view::npos && first + 1 < path.size() && path[first + 1] == ':' &&
           std::isalpha(static_cast<unsigned char>(path[first])) != 0;
}

// Goes from the last byte to the first: 02 01 00 00 gives 0, 0, 1 and then 1 * 256 + 2 = 258.
std::int32_t littleEndianInt32(const char* bytes)
{
    std::uint32_t value = 0;
    for (int index = 3; index >= 0; --index) {
        // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and
        // overwrite the higher bits.
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return static_cast<std::int32_t>(value);
}

// Prefers the recorded hash, in which case the file is not read and a change to its contents goes
// unnoticed here. Only a path unknown to the database is hashed from disk.
std::string hashOfFile(const FileHashDb& database, const std::string& filePath, const std::string& basePath,
                       const fundamentals::AbortSignal& abort)
{
    // With base "/g/a" and file "/g/a/data/x.bin" the character at index 4 is the slash, and
    // "data/x.bin" is left. The size test comes first, so that index exists and something follows
    // it. A base ending in a slash, or a remainder that is not plain, goes through relativePath
    // instead.
    const bool below = filePath.size() > basePath.size() + 1 && filePath.compare(0, basePath.size(), basePath) == 0 &&
                       filePath[basePath.size()] == '/' && isPlainRelativePath(filePath.substr(basePath.size() + 1));
    const std::string relative = below ? filePath.substr(basePath.size() + 1)
                                       : fundamentals::path_algorithms::relativePath(basePath, filePath).toString();
    if (auto hash = database.fileHash(relative)) {
        Logger::ChannelInfo(installProductDebugChannel, "Found matching hash for file '{}' in hashDB.", filePath);
        return std::move(*hash);
    }
    return hashing::md5FileHasher(file_system::Path(filePath), abort);
}

// Describes the whole file as one chunk of the size found on disk; an empty file gets no chunk.
void addChunkOfSize(unsigned long long size, csb::PhysicalFile& file)
{
    if (size > 0) {
        file.addChunk(std::string(), std::string(), size, file.md5(), size, 0, 0);
    }
}

// Makes a new entry of the same kind as the expected one, with hashes that describe the installed
// file. The first matching cast wins, so a type that derives from another tested here has to come
// before it.
std::unique_ptr<csb::ProductContentFile>
detectedPhysicalFile(const std::string& installedPath, unsigned long long size, const csb::ProductContentFile& file,
                     const std::string& installationPath, const std::string& dependenciesPath,
                     const FileHashDb& database, bool isGlobal, const fundamentals::AbortSignal& abort)
{
    const std::string& path = file.installPathFileName();
    std::unique_ptr<csb::PhysicalFile> detected;
    if (dynamic_cast<const csb::DependencyFile*>(&file) != nullptr) {
        // The base folder has to match the place where the file lies, or the relative path used
        // for the lookup would be wrong.
        const std::string md5 =
            hashOfFile(database, installedPath, isGlobal ? dependenciesPath : installationPath, abort);
        fundamentals::Optional<std::string> sha256;
        // A global dependency also gets a SHA-256, which means reading the file even if its MD5
        // came from the database.
        if (isGlobal) {
            sha256 = hashing::sha256FileHasher(file_system::Path(installedPath), abort);
        }
        detected = std::make_unique<csb::DependencyFile>(path, md5, std::move(sha256), fundamentals::nullOpt,
                                                         csb::InstallFileAttributes::None);
    } else if (const auto* executable = dynamic_cast<const csb::ExecutableSupportFile*>(&file)) {
        // Support files are hashed from disk without a look at the database.
        auto made = std::make_unique<csb::ExecutableSupportFile>(
            path, hashing::md5FileHasher(file_system::Path(installedPath), abort), fundamentals::nullOpt, std::string(),
            executable->isAttributeSet(csb::InstallFileAttributes::Hidden));
        // The arguments are carried over from the expected entry, as the file on disk does not
        // tell them.
        made->arguments = executable->arguments;
        detected = std::move(made);
    } else if (dynamic_cast<const csb::SupportFile*>(&file) != nullptr) {
        detected = std::make_unique<csb::SupportFile>(
            path, hashing::md5FileHasher(file_system::Path(installedPath), abort), fundamentals::nullOpt,
            fundamentals::nullOpt, csb::InstallFileAttributes::None);
    } else if (dynamic_cast<const csb::GameFile*>(&file) != nullptr) {
        detected = std::make_unique<csb::GameFile>(path, hashOfFile(database, installedPath, installationPath, abort),
                                                   fundamentals::nullOpt, fundamentals::nullOpt,
                                                   csb::InstallFileAttributes::None);
    } else if (dynamic_cast<const csb::SmallFilesContainer*>(&file) != nullptr) {
        detected = std::make_unique<csb::SmallFilesContainer>(
            hashOfFile(database, installedPath, installationPath, abort), fundamentals::nullOpt, false);
    } else {
        throw error_handling::TracedError("Unsupported file type: " + path);
    }
    addChunkOfSize(size, *detected);
    return detected;
}

// The folders of one detection, with the installation folder as the checked join spells it.
struct DetectionFolders {
    DetectionFolders(std::string installationFolder, std::string supportFolder, std::string dependenciesFolder)
        : installation(std::move(installationFolder)), support(std::move(supportFolder)),
          dependencies(std::move(dependenciesFolder))
    {
        // Joins a one-letter probe to learn how the join spells the folder. "/g/a/x" gives the
        // prefix "/g/a/". A join that does not end in "/x", or is no longer than that, leaves the
        // prefix empty and so switches the short cut off.
        const std::string joined = fundamentals::path_algorithms::appendPath(installation, "x");
        if (joined.size() > 2 && joined.compare(joined.size() - 2, 2, "/x") == 0) {
            installationPrefix = joined.substr(0, joined.size() - 1);
        }
    }

    std::string installation;
    std::string support;
    std::string dependencies;
    // "<installation>/", or empty when the join would not give that.
    std::string installationPrefix;
};

// Where the file lies. A plain relative name of a file kept in the installation folder is joined
// as the checked join would join it, without its parsing; every other name takes the checked join.
std::string installedPathOf(const DetectionFolders& folders, const ProductId& productId,
                            const csb::ProductContentFile& file, bool isGlobal)
{
    // Global dependencies, support files, support directories and extra files may lie elsewhere,
    // so they do not take the short cut.
    const bool inInstallation = !isGlobal && dynamic_cast<const csb::SupportFile*>(&file) == nullptr &&
                                dynamic_cast<const csb::SupportDirectory*>(&file) == nullptr &&
                                dynamic_cast<const csb::ExtraFile*>(&file) == nullptr;
    const std::string& name = file.installPathFileName();
    if (inInstallation && !folders.installationPrefix.empty() && isPlainRelativePath(name)) {
        return folders.installationPrefix + name;
    }
    return content_system::pathForInstalledFile(folders.installation, folders.support, folders.dependencies, productId,
                                                file, isGlobal);
}

// Returns null for whatever counts as not installed, and a new entry otherwise. Kinds it does not
// know are an error, so that a new kind of content is not silently dropped.
std::unique_ptr<csb::ProductContentFile> detectFile(const DetectionFolders& folders, const ProductId& productId,
                                                    const csb::ProductContentFile& file,
                                                    const fundamentals::AbortSignal& abort, const FileHashDb& database,
                                                    bool isGlobal)
{
    const std::string& installationPath = folders.installation;
    const std::string& dependenciesPath = folders.dependencies;
    const std::string installedPath = installedPathOf(folders, productId, file, isGlobal);
    try {
        // One status read, following links, serves every kind: a missing path or a dangling link
        // is not installed, a file needs a regular file and a directory a directory.
        struct stat status {};
        // Any failure of stat, including a folder that may not be searched, is treated as not
        // installed.
        if (installedPath.empty() || ::stat(installedPath.c_str(), &status) != 0) {
            return nullptr;
        }
        const bool isPhysical = dynamic_cast<const csb::PhysicalFile*>(&file) != nullptr;
        if (isPhysical) {
            if (!S_ISREG(status.st_mode)) {
                return nullptr;
            }
            return detectedPhysicalFile(installedPath, static_cast<unsigned long long>(status.st_size), file,
                                        installationPath, dependenciesPath, database, isGlobal, abort);
        }
        const std::string& path = file.installPathFileName();
        const bool isDirectory = S_ISDIR(status.st_mode);
        // The narrower directory kinds are tested before Directory, so the entry made keeps the
        // kind that was expected.
        if (dynamic_cast<const csb::SupportDirectory*>(&file) != nullptr) {
            return isDirectory ? std::make_unique<csb::SupportDirectory>(path) : nullptr;
        }
        if (dynamic_cast<const csb::DependencyDirectory*>(&file) != nullptr) {
            return isDirectory ? std::make_unique<csb::DependencyDirectory>(path) : nullptr;
        }
        if (dynamic_cast<const csb::Directory*>(&file) != nullptr) {
            return isDirectory ? std::make_unique<csb::Directory>(path) : nullptr;
        }
        // Links are not reported as installed, even when their target exists.
        if (dynamic_cast<const csb::SymbolicLink*>(&file) != nullptr) {
            return nullptr;
        }
        throw error_handling::TracedError("Unsupported file type: " + path);
    } catch (const Poco::Exception& error) {
        // Adds the product and the path to the message and hands on the original error.
        throw error_handling::TracedError(
            fmt::format("Error while detecting installed files for {}. File: '{}'.", productId, installedPath), error);
    }
}

// Gives an empty database when a rehash is wanted, or when the file is missing or cannot be
// imported. Lookups then find nothing and the files are hashed from disk.
FileHashDb productHashDb(const std::string& folder, const ProductId& productId, bool rehash)
{
    FileHashDb database;
    const std::string path = fundamentals::path_algorithms::appendPath(folder, hashDbFileName(productId));
    if (!rehash && file_system::pathExists(path)) {
        database.import(path);
    }
    return database;
}

}  // namespace

// Returns false without touching the hashes already held when the file cannot be unpacked or its
// header is unusable. Entries are collected in a separate map and taken over only after the whole
// table has been read.
bool FileHashDb::import(const std::string& path)
{
    if (path.empty()) {
        Logger::Warning("Could not import file hashes from file, because path to file is empty.");
        return false;
    }
    if (!file_system::pathExists(path)) {
        Logger::Warning("Could not import file hashes from file, because file '{}' does not exist.", path);
        return false;
    }
    std::string table;
    if (!compression::zip_algorithms::uncompressAsOneFileToString(path, table)) {
        Logger::Warning("Failed to extract hashdb file: {}.", path);
        return false;
    }
    try {
        // The entry count stands at bytes 8 to 11. A table too short to hold a header counts as 0
        // entries and is refused like a negative count.
        const std::int32_t count = table.size() >= hashDbHeaderSize ? littleEndianInt32(table.data() + 8) : 0;
        if (count < 1) {
            Logger::Error(
                "Header of hashdb file contains an entry count of {}, which is expected to be greater than 0.", count);
            Logger::Warning("Could not convert extracted stream to map while importing hashdb file '{}'.", path);
            return false;
        }
        std::map<std::string, std::string> read;
        // The table's size bounds the loop, not the count from the header, so a wrong count cannot
        // lead past the end. An incomplete entry at the end is left out.
        for (std::size_t offset = hashDbHeaderSize; offset + hashDbEntrySize <= table.size();
             offset += hashDbEntrySize) {
            const char* entry = table.data() + offset;
            // A path may fill all 1024 bytes without a closing zero, so its length is looked for
            // only within the field.
            const std::string entryPath(entry, strnlen(entry, hashDbPathSize));
            std::string hash(entry + hashDbPathSize, hashDbHashSize);
            if (entryPath.empty()) {
                Logger::ChannelWarning(installProductDebugChannel,
                                       "Ignoring hashdb entry because the path '{}' or hash '{}' is empty.", entryPath,
                                       hash);
                continue;
            }
            if (leavesInstallationFolder(entryPath)) {
                Logger::Warning("Ignoring hashdb entry '{}' of '{}': it leads out of the installation folder.",
                                entryPath, path);
                continue;
            }
            Logger::ChannelInfo(installProductDebugChannel, "Added file '{}' with hash '{}'.", entryPath, hash);
            // If two entries lead to the same key, the later one wins.
            read.insert_or_assign(preparePath(entryPath), std::move(hash));
        }
        // Skipped and repeated entries make the numbers differ. That is only logged, and the
        // entries that could be read are still used.
        if (read.size() != static_cast<std::size_t>(count)) {
            Logger::Warning("Problem reading hashdb file: only {} files were read, while the file contains {} entries.",
                            read.size(), count);
        }
        if (m_hashes.empty()) {
            m_hashes = std::move(read);
        } else {
            // When several files are imported into one object, hashes from the later import
            // replace those of the earlier for the same path.
            for (auto& [key, hash] : read) {
                m_hashes.insert_or_assign(key, std::move(hash));
            }
        }
        return true;
    } catch (const Poco::Exception& error) {
        Logger::ExceptionWarning(error, "Exception while converting extracted stream for file '{}'.", path);
        return false;
    }
}

fundamentals::Optional<std::string> FileHashDb::fileHash(const std::string& path) const
{
    // An empty database, as used for a rehash, answers without preparing the path.
    if (m_hashes.empty()) {
        return fundamentals::nullOpt;
    }
    const auto found = m_hashes.find(preparePath(path));
    if (found == m_hashes.end()) {
        return fundamentals::nullOpt;
    }
    return found->second;
}

// Builds new contents holding only those expected files that exist on disk. An abort gives an
// empty ProductContents, so a caller has to look at the signal before it takes an empty result for
// "nothing installed". The product's identity, build, language and version name are copied from
// the expected contents.
ProductContents detectInstalledFiles(const Poco::Path& installationPath, const Poco::Path& supportPath,
                                     const Poco::Path& dependenciesPath, const ProductContents& contents,
                                     const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                                     const bool& rehash)
{
    const DetectionFolders folders(installationPath.toString(), supportPath.toString(), dependenciesPath.toString());
    const std::string& installation = folders.installation;
    const ProductId& productId = contents.productId();
    ProductContents result(productId, contents.generation(), contents.buildId(), contents.language(),
                           contents.versionName());
    const std::string hashDbFolder = fundamentals::path_algorithms::appendPath(installation, "Contents", "Resources");

    const FileHashDb gameDatabase = productHashDb(hashDbFolder, productId, rehash);
    for (const auto& file : contents.base()) {
        fundamentals::waitWhenPaused(pause, abort);
        // Checked right after the wait, so an abort raised during a pause is noticed before the
        // next file is touched.
        if (abort) {
            return ProductContents();
        }
        if (auto detected = detectFile(folders, productId, *file, abort, gameDatabase, false)) {
            Logger::ChannelInfo(installProductDebugChannel, "Detected installed file '{}'.",
                                detected->installPathFileName());
            result.addBaseContent(std::move(detected));
        }
    }
    for (const auto& [dlcId, files] : contents.dlcs()) {
        // Each DLC has a database of its own in the same folder, named by the DLC's id and loaded
        // once for all its files.
        const FileHashDb dlcDatabase = productHashDb(hashDbFolder, dlcId, rehash);
        for (const auto& file : files) {
            fundamentals::waitWhenPaused(pause, abort);
            if (abort) {
                return ProductContents();
            }
            if (auto detected = detectFile(folders, dlcId, *file, abort, dlcDatabase, false)) {
                Logger::ChannelInfo(installProductDebugChannel, "Detected installed DLC file '{}'.",
                                    detected->installPathFileName());
                result.addDlcContent(dlcId, std::move(detected));
            }
        }
    }
    for (const auto& dependency : contents.dependencies()) {
        for (const auto& file : dependency.files()) {
            fundamentals::waitWhenPaused(pause, abort);
            if (abort) {
                return ProductContents();
            }
            auto detected = detectFile(folders, productId, *file, abort, gameDatabase, dependency.isGlobal());
            if (!detected) {
                continue;
            }
            Logger::ChannelInfo(installProductDebugChannel, "Detected installed dependency file '{}'.",
                                detected->installPathFileName());
            // A dependency is added with its first file found, so one with no files on disk does
            // not appear in the result.
            if (!result.hasDependency(dependency.name())) {
                result.addDependency(content_system_base::QovSuppliedDependency(dependency.name(), {},
                                                                                dependency.executableInformation()));
            }
            result.addDependencyContent(dependency.name(), std::move(detected));
        }
    }
    // Runs before the duplicate check, so that only duplicates still left afterwards cause the
    // error.
    result.removeOverriddenFiles(abort);
    if (abort) {
        return ProductContents();
    }
    if (result.containsDuplicates(abort)) {
        throw content_system::ProductContentsConsistencyError(
            "tolvan::offline_products::detectInstalledFiles: Detected duplicate file for product " + productId.str());
    }
    // An abort raised during the duplicate check still gives empty contents instead of the full
    // result.
    if (abort) {
        return ProductContents();
    }
    Logger::Info("Scanning product {} directory found {} files", productId, result.filesCount());
    return result;
}

// Loads the databases lying directly in the folder, keyed by the product id in their names. A
// folder that cannot be listed gives an empty result, not an error.
FileHashDbs importProductHashDbs(const std::string& directory, const fundamentals::AbortSignal& abort)
{
    // The leading ".*" takes in the folder, since the whole path is matched:
    // "/g/qovgame-123.hashdb" gives "123". Being static, the expression is compiled once.
    static const std::regex productOfName(".*" + hashDbFilenameRegex, std::regex::ECMAScript | std::regex::icase);
    FileHashDbs databases;
    std::vector<file_system::Path> files;
    try {
        files = file_system::findFiles(file_system::Path(directory), hashDbFilenameGlob,
                                       file_system::FindFilesPolicy::NonRecursive, 0);
    } catch (const error_handling::TracedError&) {
        return databases;
    }
    for (const auto& file : files) {
        if (abort) {
            return {};
        }
        FileHashDb database;
        // The outcome is not looked at, so an unreadable file still gets its key, with an empty
        // database.
        database.import(file.string());
        std::smatch match;
        // The glob accepts any text where the id stands, the expression only digits. A file such
        // as "qovgame-abc.hashdb" therefore ends the whole import with an error.
        if (!std::regex_match(file.string(), match, productOfName)) {
            throw error_handling::TracedError(
                fmt::format("File path '{}' does not match a hash DB path", file.string()));
        }
        databases.emplace(fundamentals::GameReleaseKey(fundamentals::SupportedPlatform("qov"), match[1].str()),
                          std::move(database));
    }
    return databases;
}

// Lists what the databases name without checking that the files exist. The entries have a path and
// a hash but no chunks, as the databases hold no sizes.
ProductContents synthesizeProductContentsFromHashDbs(const fundamentals::GameReleaseKey& baseKey,
                                                     const FileHashDbs& databases,
                                                     const fundamentals::AbortSignal& abort)
{
    const ProductId baseId(baseKey);
    ProductContents contents(baseId, fundamentals::constants::content_system::latestFormatGeneration,
                             fundamentals::nullOpt, fundamentals::language::Language::NeutralLanguage, std::string());
    for (const auto& [key, database] : databases) {
        // The signal is read once per database, so the files of one database are added without
        // interruption.
        if (abort) {
            return ProductContents();
        }
        for (const auto& [path, hash] : database.allFileHashes()) {
            auto file = std::make_unique<csb::GameFile>(path, hash, fundamentals::nullOpt, fundamentals::nullOpt,
                                                        csb::InstallFileAttributes::None);
            // The database under the base key supplies the game's own files; each other key is
            // taken as a DLC of that game.
            if (key == baseKey) {
                contents.addBaseContent(std::move(file));
            } else {
                contents.addDlcContent(ProductId(key), std::move(file));
            }
        }
    }
    return contents;
}

}  // namespace tolvan::offline_products
