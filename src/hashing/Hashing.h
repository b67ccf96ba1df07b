#pragma once

#include <string>
#include <string_view>

class QByteArray;

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::file_system {
class Path;
}

// MD5 and SHA-256 digests of texts, whole files and byte ranges of files, and verification of
// files against expected digests. Digests are lower-case hexadecimal texts compared byte for byte;
// an empty text stands for no digest (what an aborted file hash returns). Stateless: any thread
// may call any function, several hashes may run at once.
namespace tolvan::hashing {

// The digest verifyFile computes.
enum class HashingFunction {
    Md5 = 0,
    Sha256 = 1,
};

// The digests of empty input, for files known to have no content.
inline constexpr std::string_view md5HashOfEmptyFile = "d41d8cd98f00b204e9800998ecf8427e";
inline constexpr std::string_view sha256HashOfEmptyFile =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The text's bytes exactly as they are (a NUL byte inside is hashed too).
std::string md5StringHasher(const std::string& text);
// The 16 bytes of the MD5 digest.
QByteArray rawMd5(const std::string& text);
std::string sha256StringHasher(const std::string& text);

// Digest of the whole file, read in steps; the empty text when the abort signal is set.
// Throw error_handling::TracedError when the file cannot be sized, opened or read.
std::string md5FileHasher(const file_system::Path& path, const fundamentals::AbortSignal& abort);
std::string sha256FileHasher(const file_system::Path& path, const fundamentals::AbortSignal& abort);

// True when the file's digest equals the expected one. An empty expected digest verifies nothing
// and passes (with a warning). A mismatch, also after an abort, is logged and answered false;
// errors of the hasher pass to the caller.
bool verifyFile(const file_system::Path& path, const std::string& expectedDigest,
                const fundamentals::AbortSignal& abort, const HashingFunction& function);
// As verifyFile for `size` bytes from `offset`, always with MD5. A range running past the end
// of the file covers the bytes up to the end.
bool verifyFilePart(const file_system::Path& path, const unsigned long long& offset, const unsigned long long& size,
                    const std::string& expectedDigest, const fundamentals::AbortSignal& abort);

}  // namespace tolvan::hashing
