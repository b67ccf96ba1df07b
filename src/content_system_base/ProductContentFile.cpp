/*
 * Builds, validates, copies and compares the entries of a file list. The base constructor
 * normalizes the path and derives the form used for comparison, and equality and ordering work on
 * that form together with the hashes. Files with content then receive their chunks one by one in
 * install order, which keeps the size totals in step. Copying goes through a virtual call that
 * each concrete class answers itself, because the dynamic type is part of what makes two entries
 * equal. Invalid input throws from the constructors, so no half-valid entry comes into being.
 */
#include "content_system_base/ProductContentFile.h"

#include "error_handling/TracedError.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/PathAlgorithms.h"
#include "hashing/Hashing.h"

#include <fmt/format.h>

#include <typeinfo>
#include <utility>

namespace tolvan::content_system_base {

namespace {

// Runs inside the initializer list, so an empty path throws before the entry exists. The hash
// serves only to identify the entry in the message.
std::string checkedContentFilePath(const std::string& path, const std::string& md5)
{
    if (path.empty()) {
        throw error_handling::TracedError("The path for a product content file cannot be empty for hash '" + md5 +
                                          "'.");
    }
    return fundamentals::path_algorithms::normalizePath(path);
}

}  // namespace

// Relies on the declaration order of the members: m_md5 is initialized first, so the path check
// reads the stored hash and not the moved-from parameter, and the comparison path is derived from
// the finished install path. Reordering the members in the class would break both.
ProductContentFile::ProductContentFile(const std::string& path, std::string md5,
                                       fundamentals::Optional<std::string> sha256)
    : m_md5(std::move(md5)), m_sha256(std::move(sha256)), m_installPathFileName(checkedContentFilePath(path, m_md5)),
      m_comparisonInstallPathFileName(file_system::normalizeCase(m_installPathFileName))
{
    // An empty comparison path means "same as the install path", which the accessor resolves. The
    // swap with a temporary gives the string's memory back, which clear() need not do.
    if (m_comparisonInstallPathFileName == m_installPathFileName) {
        std::string().swap(m_comparisonInstallPathFileName);
    }
}

// The SHA-256 takes no part in equality, though operator< uses it as the last key; nor do the
// fields that derived classes add.
bool ProductContentFile::operator==(const ProductContentFile& other) const
{
    return this == &other || (isSamePathAndType(other) && m_md5 == other.m_md5);
}

bool ProductContentFile::isSamePathAndType(const ProductContentFile& other) const
{
    // typeid on a polymorphic reference yields the dynamic class, so a GameFile and a SupportFile
    // at one path are different entries.
    return comparisonInstallPathFileName() == other.comparisonInstallPathFileName() && typeid(*this) == typeid(other);
}

bool ProductContentFile::operator<(const ProductContentFile& other) const
{
    if (comparisonInstallPathFileName() != other.comparisonInstallPathFileName()) {
        return comparisonInstallPathFileName() < other.comparisonInstallPathFileName();
    }
    if (m_md5 != other.m_md5) {
        return m_md5 < other.m_md5;
    }
    // A missing hash sorts last. If this file has none, it is never less, whatever the other has;
    // two files without one are therefore equivalent, which a strict ordering for sorting
    // requires.
    if (!m_sha256.hasValue()) {
        return false;
    }
    if (!other.m_sha256.hasValue()) {
        return true;
    }
    return m_sha256.value() < other.m_sha256.value();
}

PhysicalFile::PhysicalFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256,
                           fundamentals::Optional<SfcReference> sfcReference)
    : ProductContentFile(path, std::move(md5), std::move(sha256)), m_sfcReference(std::move(sfcReference))
{
}

// All checks come before the first change, so a throw leaves chunks and totals as they were. The
// strings are moved only after the checks because the messages still need the URL.
void PhysicalFile::addChunk(std::string downloadUrl, std::string compressedHash, std::uint64_t compressedSize,
                            std::string hash, std::uint64_t size, std::uint64_t offsetInDownloadLocation,
                            std::uint64_t offsetInInstallLocation)
{
    if (!m_chunks.empty()) {
        const FileChunk& previous = m_chunks.back();
        // With a previous chunk at offset 100 and size 50, the next must start at exactly 150; a
        // gap and an overlap are both refused.
        const std::uint64_t rightEnd = previous.offsetInInstallLocation() + previous.size();
        if (offsetInInstallLocation != rightEnd) {
            throw error_handling::TracedError(fmt::format(
                "Chunks must be added in order - chunk offset must follow previous; file: {} from download URL: {}; "
                "rightEnd: {}; offsetInInstallLocation: {}",
                installPathFileName(), downloadUrl, rightEnd, offsetInInstallLocation));
        }
    } else if (offsetInInstallLocation != 0) {
        throw error_handling::TracedError(
            fmt::format("Chunks must be added in order - first chunk must have offset 0; file: {} from download URL: "
                        "{}; offsetInInstallLocation: {}",
                        installPathFileName(), downloadUrl, offsetInInstallLocation));
    }
    // Only the compressed size is tested here; the uncompressed size is not.
    if (compressedSize == 0) {
        throw error_handling::TracedError(fmt::format(
            "Zero-sized chunks are not allowed; file: {} from download URL: {}", installPathFileName(), downloadUrl));
    }
    m_chunks.emplace_back(std::move(downloadUrl), std::move(compressedHash), compressedSize, std::move(hash), size,
                          offsetInDownloadLocation, offsetInInstallLocation);
    // As chunks are contiguous from 0, the sum of their sizes is also the end of the last one:
    // sizes 10 and 5 give 15, the offset the next chunk must have.
    m_fileSize += size;
    m_compressedFileSize += compressedSize;
}

GameFile::GameFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256,
                   fundamentals::Optional<SfcReference> sfcReference, InstallFileAttributes attributes)
    : PhysicalFile(path, std::move(md5), std::move(sha256), std::move(sfcReference)), m_attributes(attributes)
{
}

// The copy is made of the class named here, not of the dynamic one. A derived class that left out
// its own override would be duplicated as its parent, and the copy would no longer equal the
// original.
std::unique_ptr<ProductContentFile> GameFile::duplicate() const
{
    return std::make_unique<GameFile>(*this);
}

std::unique_ptr<GameFile> patchedDuplicate(const GameFile& file, std::string patchMd5)
{
    // The downcast holds because duplicate() on a GameFile or a class derived from it returns that
    // same class. release() hands the ownership over to the new pointer.
    std::unique_ptr<GameFile> duplicate(static_cast<GameFile*>(file.duplicate().release()));
    duplicate->diffPatchHash = std::move(patchMd5);
    return duplicate;
}

bool GameFile::isAttributeSet(InstallFileAttributes attribute) const
{
    // Comparing with the mask, not with zero, demands every bit: Executable (1) asked for
    // Executable and Hidden (3) gives 1, which is not 3, so false. Asking for None is true for any
    // file.
    return (m_attributes & attribute) == attribute;
}

std::unique_ptr<ProductContentFile> SupportFile::duplicate() const
{
    return std::make_unique<SupportFile>(*this);
}

// The execute bit is fixed here, so a hidden file gets 1 | 2 = 3 and a visible one 1. The braces
// make a list of exactly one element: the whole argument string, unsplit, even when it is empty.
ExecutableSupportFile::ExecutableSupportFile(const std::string& path, std::string md5,
                                             fundamentals::Optional<std::string> sha256, const std::string& arguments,
                                             bool hidden)
    : SupportFile(path, std::move(md5), std::move(sha256), fundamentals::nullOpt, determineGameFileFlags(true, hidden)),
      arguments{arguments}
{
}

std::unique_ptr<ProductContentFile> ExecutableSupportFile::duplicate() const
{
    return std::make_unique<ExecutableSupportFile>(*this);
}

std::unique_ptr<ProductContentFile> DependencyFile::duplicate() const
{
    return std::make_unique<DependencyFile>(*this);
}

ExtraFile::ExtraFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256)
    : PhysicalFile(path, std::move(md5), std::move(sha256), fundamentals::nullOpt)
{
}

std::unique_ptr<ProductContentFile> ExtraFile::duplicate() const
{
    return std::make_unique<ExtraFile>(*this);
}

// The MD5 doubles as the path, so an empty one fails the path check of the base class.
SmallFilesContainer::SmallFilesContainer(const std::string& md5, fundamentals::Optional<std::string> sha256,
                                         bool containsDiffPatches)
    : PhysicalFile(md5, md5, std::move(sha256), fundamentals::nullOpt), m_containsDiffPatches(containsDiffPatches)
{
}

std::unique_ptr<ProductContentFile> SmallFilesContainer::duplicate() const
{
    return std::make_unique<SmallFilesContainer>(*this);
}

DiffPatchFile::DiffPatchFile(std::string md5, fundamentals::Optional<std::string> sha256, std::string sourceFileHash,
                             const std::string& sourceFilePath, std::string targetFileHash,
                             const std::string& targetFilePath, DiffPatchAlgorithm algorithm,
                             fundamentals::Optional<SfcReference> sfcReference)
    : PhysicalFile(targetFilePath + ".diff", std::move(md5), std::move(sha256), std::move(sfcReference)),
      m_sourceFileHash(std::move(sourceFileHash)),
      m_sourceFilePath(fundamentals::path_algorithms::normalizePath(sourceFilePath)),
      m_targetFileHash(std::move(targetFileHash)),
      m_targetFilePath(fundamentals::path_algorithms::normalizePath(targetFilePath)), m_algorithm(algorithm)
{
    // Checked in the body, not earlier, so that the message can describe the patch from its
    // finished members.
    if (m_algorithm == DiffPatchAlgorithm::Unknown) {
        throw error_handling::TracedError("Diff patch file cannot have unknown algorithm! " + toText(*this));
    }
}

std::unique_ptr<ProductContentFile> DiffPatchFile::duplicate() const
{
    return std::make_unique<DiffPatchFile>(*this);
}

std::string toText(const DiffPatchFile& patch)
{
    return fmt::format("MD5={}, source MD5={}, source path={}, target MD5={}, target path={}, algorithm={}",
                       patch.md5(), patch.sourceFileHash(), patch.sourceFilePath(), patch.targetFileHash(),
                       patch.targetFilePath(), patch.algorithm());
}

// The hashes cover the path exactly as passed, while the base class stores the normalized form.
// Two directories compare equal only if both were given the same spelling.
Directory::Directory(const std::string& path)
    : ProductContentFile(path, hashing::md5StringHasher(path), hashing::sha256StringHasher(path))
{
}

std::unique_ptr<ProductContentFile> Directory::duplicate() const
{
    return std::make_unique<Directory>(*this);
}

std::unique_ptr<ProductContentFile> SupportDirectory::duplicate() const
{
    return std::make_unique<SupportDirectory>(*this);
}

std::unique_ptr<ProductContentFile> DependencyDirectory::duplicate() const
{
    return std::make_unique<DependencyDirectory>(*this);
}

// The target enters neither hash, so links at one path compare equal whatever they point to.
SymbolicLink::SymbolicLink(const std::string& path, std::string targetPath)
    : ProductContentFile(path, hashing::md5StringHasher(path), hashing::sha256StringHasher(path)),
      targetPath(std::move(targetPath))
{
}

std::unique_ptr<ProductContentFile> SymbolicLink::duplicate() const
{
    return std::make_unique<SymbolicLink>(*this);
}

InstallFileAttributes toInstallFileAttributes(std::uint8_t raw)
{
    // 3 is Executable and Hidden together, the largest value the known bits can form; 4 throws. A
    // new attribute bit needs this bound raised with it.
    if (raw > 3) {
        throw error_handling::TracedError("Conversion of raw InstallFileAttributes into strong type failed, raw is " +
                                          std::to_string(raw));
    }
    return static_cast<InstallFileAttributes>(raw);
}

}  // namespace tolvan::content_system_base

namespace tolvan::fundamentals::string_algorithms {
template <>
std::string toString<content_system_base::DiffPatchFile>(const content_system_base::DiffPatchFile& value)
{
    return content_system_base::toText(value);
}
}  // namespace tolvan::fundamentals::string_algorithms
