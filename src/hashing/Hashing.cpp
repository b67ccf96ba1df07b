/*
 * Computes MD5 and SHA-256 digests of texts and files and checks files against expected digests.
 * The text functions feed one Digest and finish it; the file functions loop over reads into a
 * buffer and look at the abort signal after each read. A whole-file MD5 is a range from offset 0
 * over the file's size, so it shares the range hasher, while SHA-256 reads through QFile until the
 * end. Both verify functions hand their hasher to verifyWith as a callable, which decides whether
 * it runs at all. An aborted hash travels as an empty text and ends there as a mismatch.
 */
#include "hashing/Hashing.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "hashing/internals/Digest.h"
#include "service_library/Logger.h"

#include <QByteArray>
#include <QFile>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

namespace tolvan::hashing {

namespace {

using service_library::Logger;

// The range of a file to hash.
struct FileAndPart {
    file_system::Path path;
    unsigned long long offset = 0;
    // Upper bound of the bytes to hash, counted from offset; the file may end earlier.
    unsigned long long size = 0;
};

constexpr std::size_t md5StepLength = 16384;
// The SHA-256 hasher reads in larger steps: fewer calls, same digest.
constexpr qint64 sha256StepLength = 1024 * 1024;

// Hashes at most part.size bytes from part.offset. A range of 20000 bytes takes two steps, 16384
// and then 3616.
std::string md5FilePartHasher(const FileAndPart& part, const fundamentals::AbortSignal& abort)
{
    const std::string native = part.path.native();
    // Opening a directory succeeds here, but it is no file to hash.
    if (file_system::directoryExists(part.path)) {
        throw error_handling::TracedError(
            fmt::format("The path, {}, is a directory while expecting a file to hash.", native));
    }
    std::ifstream stream(native, std::ios::binary);
    if (!stream.is_open()) {
        throw error_handling::TracedError(
            fmt::format("Failed to open the file, {}, while attempting to hash it.", native));
    }
    stream.seekg(static_cast<std::streamoff>(part.offset), std::ios::beg);

    internals::Digest digest(internals::Digest::Algorithm::Md5);
    std::vector<char> buffer(md5StepLength);
    unsigned long long remaining = part.size;
    for (;;) {
        // The minimum is taken in 64 bits before the cast, so a huge remaining size cannot be cut
        // off by a narrower size_t. For size 0 the step is 0, nothing is added and the result is
        // the digest of empty input.
        const auto step = static_cast<std::size_t>(std::min<unsigned long long>(remaining, md5StepLength));
        stream.read(buffer.data(), static_cast<std::streamsize>(step));
        // gcount, not step, is the number of bytes really read: the last read of a range past the
        // end of the file is short, and the rest of the buffer holds old data.
        digest.add(buffer.data(), static_cast<std::size_t>(stream.gcount()));
        // A short read sets eofbit and failbit, which ends the loop here with the bytes so far
        // already added.
        if (!stream.good() || abort) {
            break;
        }
        remaining -= step;
        if (remaining == 0) {
            break;
        }
    }
    // Checked before the stream state, so an abort wins over a read error, and a signal set after
    // the last read still discards the digest.
    if (abort) {
        return {};
    }
    // Only badbit counts as an error. Testing fail() instead would reject ranges that run past the
    // end of the file.
    if (stream.bad()) {
        throw error_handling::TracedError(fmt::format("Failed to perform an MD5 hash upon file '{}', stream state {}.",
                                                      part.path, static_cast<int>(stream.rdstate())));
    }
    return digest.hexadecimal();
}

std::string qtFileErrorText(const char* what, const file_system::Path& path, const QFile& file)
{
    return fmt::format("{} '{}'. {}, Qt FileError Code: {}.", what, path, file.errorString().toStdString(),
                       static_cast<int>(file.error()));
}

bool compareDigests(const std::string& computed, const std::string& expected)
{
    if (computed == expected) {
        return true;
    }
    Logger::Info("Hash verification failed; is {}, should be {}", computed, expected);
    return false;
}

// Takes the hasher as a callable so that an empty expected digest returns before the file is
// touched. Exceptions of the hasher pass through.
bool verifyWith(const std::function<std::string()>& hasher, const file_system::Path& path,
                const std::string& expectedDigest)
{
    if (expectedDigest.empty()) {
        Logger::Warning("No expected digest given for '{}'; the file is not verified.", path);
        return true;
    }
    // The expected digest is not empty here, so the empty text of an aborted hash can't match it
    // and gives false.
    return compareDigests(hasher(), expectedDigest);
}

}  // namespace

std::string md5StringHasher(const std::string& text)
{
    internals::Digest digest(internals::Digest::Algorithm::Md5);
    digest.add(text.data(), text.size());
    return digest.hexadecimal();
}

QByteArray rawMd5(const std::string& text)
{
    internals::Digest digest(internals::Digest::Algorithm::Md5);
    digest.add(text.data(), text.size());
    const std::string raw = digest.raw();
    return QByteArray(raw.data(), static_cast<qsizetype>(raw.size()));
}

std::string sha256StringHasher(const std::string& text)
{
    internals::Digest digest(internals::Digest::Algorithm::Sha256);
    digest.add(text.data(), text.size());
    return digest.hexadecimal();
}

std::string md5FileHasher(const file_system::Path& path, const fundamentals::AbortSignal& abort)
{
    const auto size = file_system::fileSize(path);
    if (!size) {
        throw error_handling::TracedError(fmt::format("Failed getting the file size of '{}'.", path));
    }
    // The size is fixed before reading: bytes appended to the file meanwhile are left out.
    return md5FilePartHasher(FileAndPart{path, 0, *size}, abort);
}

std::string sha256FileHasher(const file_system::Path& path, const fundamentals::AbortSignal& abort)
{
    QFile file(QString::fromStdString(path.native()));
    // Unbuffered, since the reads are already large and a second buffer inside QFile would gain
    // nothing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw error_handling::TracedError(qtFileErrorText("Failed to open file", path, file));
    }
    // Comes after the open, so a file that can't be opened throws even when the abort signal is
    // already set.
    if (abort) {
        return {};
    }
    internals::Digest digest(internals::Digest::Algorithm::Sha256);
    std::vector<char> buffer(static_cast<std::size_t>(sha256StepLength));
    for (;;) {
        const qint64 read = file.read(buffer.data(), sha256StepLength);
        // QFile::read gives -1 on an error and 0 at the end of the file, so the two must be told
        // apart before the cast to an unsigned length.
        if (read < 0) {
            throw error_handling::TracedError(qtFileErrorText("Failed to add file data from", path, file));
        }
        if (read == 0 || abort) {
            break;
        }
        digest.add(buffer.data(), static_cast<std::size_t>(read));
    }
    if (abort) {
        return {};
    }
    return digest.hexadecimal();
}

bool verifyFile(const file_system::Path& path, const std::string& expectedDigest,
                const fundamentals::AbortSignal& abort, const HashingFunction& function)
{
    return verifyWith(
        [&]() -> std::string {
            switch (function) {
            case HashingFunction::Md5:
                return md5FileHasher(path, abort);
            case HashingFunction::Sha256:
                return sha256FileHasher(path, abort);
            }
            // Reached only by a value outside the enumerators; the empty text then fails the
            // comparison.
            return {};
        },
        path, expectedDigest);
}

bool verifyFilePart(const file_system::Path& path, const unsigned long long& offset, const unsigned long long& size,
                    const std::string& expectedDigest, const fundamentals::AbortSignal& abort)
{
    return verifyWith([&] { return md5FilePartHasher(FileAndPart{path, offset, size}, abort); }, path, expectedDigest);
}

}  // namespace tolvan::hashing
