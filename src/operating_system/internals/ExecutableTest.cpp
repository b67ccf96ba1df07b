/*
 * Decides from the name and the leading bytes whether a file is a program. The checks run from
 * cheap to costly: stat, then the name, then one read of at most 512 bytes that is compared with
 * the script, ELF and Mach-O marks. Permission bits play no part, and a failed stat, open or read
 * answers false.
 */
#include "operating_system/internals/ExecutableTest.h"

#include "fundamentals/StringAlgorithms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace tolvan::operating_system::internals {

namespace {

constexpr std::size_t headerSize = 512;
constexpr std::size_t minimumBinarySize = 32;

// Copies the bytes because the buffer need not be aligned for a 32-bit read. The caller guarantees
// four bytes at the offset.
std::uint32_t wordAt(const unsigned char* bytes, std::size_t offset, bool swapped)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + offset, sizeof(word));
    return swapped ? __builtin_bswap32(word) : word;
}

}  // namespace

std::size_t machOArchitectureCount(const unsigned char* bytes, std::size_t size)
{
    if (size < minimumBinarySize) {
        return 0;
    }
    const std::uint32_t magic = wordAt(bytes, 0, false);
    switch (magic) {
    case 0xBEBAFECA:
    case 0xCAFEBABE: {
        // A magic that reads reversed means the file has the other byte order, so the count needs
        // the same swap.
        const bool swapped = magic == 0xBEBAFECA;
        const std::size_t claimed = wordAt(bytes, 4, swapped);
        // Eight header bytes precede records of 20 bytes: a read of 512 bytes holds (512 - 8) / 20
        // = 25, so a claim of 1000 gives 25. The minimum size above keeps the subtraction from
        // wrapping.
        const std::size_t fitting = (size - 8) / 20;
        return claimed < fitting ? claimed : fitting;
    }
    case 0xCEFAEDFE:
    case 0xCFFAEDFE:
    case 0xFEEDFACE:
    case 0xFEEDFACF:
        return 1;
    default:
        return 0;
    }
}

bool isFileExecutable(const std::string& path)
{
    // One look at the file the kernel names, the one opened below: a placement asks it of every file.
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    if (fundamentals::string_algorithms::endsWith(path, ".sh")) {
        return true;
    }
    // Not held up by a pipe put in the file's place since the look: it reads nothing, no executable.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    unsigned char bytes[headerSize] = {};
    const ssize_t read = ::read(descriptor, bytes, sizeof(bytes));
    ::close(descriptor);
    // Also catches the -1 of a failed read before it is cast to an unsigned size.
    if (read < 2) {
        return false;
    }
    const auto size = static_cast<std::size_t>(read);
    if (bytes[0] == '#' && bytes[1] == '!') {
        return true;
    }
    if (size >= minimumBinarySize && std::memcmp(bytes,
                                                 "\x7F"
                                                 "ELF",
                                                 4) == 0) {
        return true;
    }
    return machOArchitectureCount(bytes, size) > 0;
}

}  // namespace tolvan::operating_system::internals
