#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QByteArray;

// Packing and unpacking of data: zlib buffers (RFC 1950, default level, no length prefix), gzip
// files (RFC 1952) and zip archives of whole directory trees. Stateless; every function runs on
// the caller's thread. Compressing functions throw FailedCompressionError, decompressing ones
// FailedDecompressionError; nothing returns a partial result as success.
namespace tolvan::compression {

// Decompressed buffers never grow beyond this unless the caller allows more: data from a server
// may be a compression bomb.
inline constexpr std::size_t defaultMaximumDecompressedSize = std::size_t{512} * 1024 * 1024;

std::vector<unsigned char> compress(const std::vector<unsigned char>& data);
std::string compress(const std::string& data);
QByteArray compress(const QByteArray& data);

// Empty or damaged input is a FailedDecompressionError, as is output beyond
// defaultMaximumDecompressedSize.
std::vector<unsigned char> decompress(const std::vector<unsigned char>& data);
std::string decompress(const std::string& data);
QByteArray decompress(const QByteArray& data);
// Where the caller knows the size: output beyond `expectedSize` is a FailedDecompressionError,
// and the memory for it is taken at once (never more than the data could decompress to).
std::vector<unsigned char> decompress(const std::vector<unsigned char>& data, std::size_t expectedSize);
std::string decompress(const std::string& data, std::size_t expectedSize);
QByteArray decompress(const QByteArray& data, std::size_t expectedSize);

// Where the caller bounds the output without knowing its size: output beyond `maximumSize` is a
// FailedDecompressionError, found while inflating (never more than the bound is held).
std::string decompressBounded(const std::string& data, std::size_t maximumSize);
QByteArray decompressBounded(const QByteArray& data, std::size_t maximumSize);

// Exactly `size` bytes from a zlib buffer, for callers that verify the decompressed bytes by a
// stronger hash of their own: the deflate stream is inflated by libdeflate, and the stream's
// Adler-32 trailer is not computed. Fewer or more bytes, or a damaged stream, are a FailedDecompressionError.
std::string decompressVerifiedElsewhere(std::string_view data, std::size_t size);

// Writes the source file gzip-compressed to the target.
void compressFile(const std::string& source, const std::string& target);
// Writes the gzip source decompressed to the target (created or truncated). A source that is not
// gzip is copied unchanged.
void decompressFile(const std::string& source, const std::string& target);

// Writes a zip archive of the directory's tree (entry names relative to it). The archive must
// not exist yet.
void compressDirectory(const std::string& sourceDirectory, const std::string& archive);
// Extracts every entry of the archive below the target directory. Entries that would land
// outside it, damaged entries and entries that cannot be written make the whole call fail;
// what was extracted before stays.
void decompressDirectory(const std::string& archive, const std::string& targetDirectory);

}  // namespace tolvan::compression
