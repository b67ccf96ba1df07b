#pragma once

#include "content_system_base/DiffPatchAlgorithm.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/InstallFileAttributes.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ToString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The content file model: every entry of a build's file list. Plain values without I/O or locks;
// the concrete class is part of an entry's identity.
namespace tolvan::content_system_base {

// Any entry of a file list: its install path relative to the install location (backslashes made
// "/"), that path case-folded as the file system compares it, its MD5 and optional SHA-256.
class ProductContentFile {
public:
    // Throws TracedError for an empty path.
    ProductContentFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256);
    ProductContentFile(const ProductContentFile&) = default;
    ProductContentFile& operator=(const ProductContentFile&) = delete;
    virtual ~ProductContentFile() = default;

    // A new object of the same concrete class with every field copied.
    virtual std::unique_ptr<ProductContentFile> duplicate() const = 0;

    const std::string& installPathFileName() const { return m_installPathFileName; }
    const std::string& comparisonInstallPathFileName() const
    {
        return m_comparisonInstallPathFileName.empty() ? m_installPathFileName : m_comparisonInstallPathFileName;
    }
    const std::string& md5() const { return m_md5; }
    const fundamentals::Optional<std::string>& sha256() const { return m_sha256; }

    // Same comparison path, same concrete class and same MD5.
    bool operator==(const ProductContentFile& other) const;
    bool operator!=(const ProductContentFile& other) const { return !(*this == other); }
    // Same comparison path and concrete class; the MD5 is ignored.
    bool isSamePathAndType(const ProductContentFile& other) const;
    // By comparison path, then MD5, then SHA-256 (a file with one before a file without).
    bool operator<(const ProductContentFile& other) const;

private:
    std::string m_md5;
    fundamentals::Optional<std::string> m_sha256;
    std::string m_installPathFileName;
    // Empty when the file system compares the path as it is written (always on a case-sensitive
    // one), so that a build of many files keeps each path once.
    std::string m_comparisonInstallPathFileName;
};

// An entry with content bytes: its chunks in install order, contiguous from offset 0.
class PhysicalFile : public ProductContentFile {
public:
    PhysicalFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256,
                 fundamentals::Optional<SfcReference> sfcReference);

    // Appends a chunk that starts where the previous one ends (the first at 0) and has a
    // non-zero compressed size; throws TracedError otherwise and leaves the file unchanged.
    void addChunk(std::string downloadUrl, std::string compressedHash, std::uint64_t compressedSize, std::string hash,
                  std::uint64_t size, std::uint64_t offsetInDownloadLocation, std::uint64_t offsetInInstallLocation);

    // Makes room for that many chunks in all, for a reader that knows the count before adding them.
    void reserveChunks(std::size_t count) { m_chunks.reserve(count); }

    const std::vector<FileChunk>& chunks() const { return m_chunks; }
    const fundamentals::Optional<SfcReference>& sfcReference() const { return m_sfcReference; }
    std::uint64_t fileSize() const { return m_fileSize; }
    std::uint64_t compressedFileSize() const { return m_compressedFileSize; }

private:
    std::vector<FileChunk> m_chunks;
    fundamentals::Optional<SfcReference> m_sfcReference;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_compressedFileSize = 0;
};

// A file installed into the game folder.
class GameFile : public PhysicalFile {
public:
    GameFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256,
             fundamentals::Optional<SfcReference> sfcReference, InstallFileAttributes attributes);
    std::unique_ptr<ProductContentFile> duplicate() const override;

    InstallFileAttributes attributes() const { return m_attributes; }
    // True when every bit of `attribute` is set.
    bool isAttributeSet(InstallFileAttributes attribute) const;

    // The MD5 of the diff patch that produces this file from the installed source, set by the
    // diff-patch merge.
    fundamentals::Optional<std::string> diffPatchHash;

protected:
    void setAttributes(InstallFileAttributes attributes) { m_attributes = attributes; }

private:
    InstallFileAttributes m_attributes;
};

// A duplicate of the file, of its concrete class, marked as made by the diff patch of that MD5: a
// file in a list is not changed, so the list that needs the mark takes the duplicate in its place.
std::unique_ptr<GameFile> patchedDuplicate(const GameFile& file, std::string patchMd5);

// A file of the product's support files.
class SupportFile : public GameFile {
public:
    using GameFile::GameFile;
    std::unique_ptr<ProductContentFile> duplicate() const override;
};

// A support file run at installation, with its arguments; always executable.
class ExecutableSupportFile : public SupportFile {
public:
    ExecutableSupportFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256,
                          const std::string& arguments, bool hidden);
    std::unique_ptr<ProductContentFile> duplicate() const override;

    std::vector<std::string> arguments;
};

// A file of a redistributable dependency.
class DependencyFile : public GameFile {
public:
    using GameFile::GameFile;
    std::unique_ptr<ProductContentFile> duplicate() const override;
};

// An extra download of the product.
class ExtraFile : public PhysicalFile {
public:
    ExtraFile(const std::string& path, std::string md5, fundamentals::Optional<std::string> sha256);
    std::unique_ptr<ProductContentFile> duplicate() const override;
};

// One download that packs many small files of a depot; its install path is its MD5.
class SmallFilesContainer : public PhysicalFile {
public:
    SmallFilesContainer(const std::string& md5, fundamentals::Optional<std::string> sha256, bool containsDiffPatches);
    std::unique_ptr<ProductContentFile> duplicate() const override;

    bool containsDiffPatches() const { return m_containsDiffPatches; }

private:
    bool m_containsDiffPatches;
};

// A binary patch that turns an installed source file into a target file; its install path is the
// target path followed by ".diff".
class DiffPatchFile : public PhysicalFile {
public:
    // Throws TracedError for the unknown algorithm.
    DiffPatchFile(std::string md5, fundamentals::Optional<std::string> sha256, std::string sourceFileHash,
                  const std::string& sourceFilePath, std::string targetFileHash, const std::string& targetFilePath,
                  DiffPatchAlgorithm algorithm, fundamentals::Optional<SfcReference> sfcReference);
    std::unique_ptr<ProductContentFile> duplicate() const override;

    const std::string& sourceFileHash() const { return m_sourceFileHash; }
    const std::string& sourceFilePath() const { return m_sourceFilePath; }
    const std::string& targetFileHash() const { return m_targetFileHash; }
    const std::string& targetFilePath() const { return m_targetFilePath; }
    DiffPatchAlgorithm algorithm() const { return m_algorithm; }

private:
    std::string m_sourceFileHash;
    std::string m_sourceFilePath;
    std::string m_targetFileHash;
    std::string m_targetFilePath;
    DiffPatchAlgorithm m_algorithm;
};

// "MD5=…, source MD5=…, source path=…, target MD5=…, target path=…, algorithm=…".
std::string toText(const DiffPatchFile& patch);

// A directory of the game folder; its MD5 and SHA-256 are those of the path text.
class Directory : public ProductContentFile {
public:
    explicit Directory(const std::string& path);
    std::unique_ptr<ProductContentFile> duplicate() const override;
};

class SupportDirectory : public Directory {
public:
    using Directory::Directory;
    std::unique_ptr<ProductContentFile> duplicate() const override;
};

class DependencyDirectory : public Directory {
public:
    using Directory::Directory;
    std::unique_ptr<ProductContentFile> duplicate() const override;
};

// A symbolic link; its MD5 and SHA-256 are those of the path text.
class SymbolicLink : public ProductContentFile {
public:
    SymbolicLink(const std::string& path, std::string targetPath);
    std::unique_ptr<ProductContentFile> duplicate() const override;

    std::string targetPath;
};

}  // namespace tolvan::content_system_base

namespace tolvan::fundamentals::string_algorithms {
template <>
std::string toString<content_system_base::DiffPatchFile>(const content_system_base::DiffPatchFile& value);
}  // namespace tolvan::fundamentals::string_algorithms
