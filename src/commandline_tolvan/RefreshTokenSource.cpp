/*
 * Reads a refresh token from a named file or from a given descriptor and gives back either the
 * token or the reason for refusing it. A file is opened first and then inspected through its
 * descriptor; only if it passes does it go on to the same bounded read that serves standard input.
 * The descriptor opened here is closed here, while the one for standard input stays open for the
 * caller.
 */
#include "commandline_tolvan/RefreshTokenSource.h"

#include "fundamentals/StringAlgorithms.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tolvan::commandline_tolvan {

namespace {

// No token is longer; a larger input is no token.
constexpr std::size_t refreshTokenLongest = 64 * 1024;

// The whole input of the descriptor, or why not.
RefreshTokenRead refreshTokenReadAll(int descriptor, const std::string& what)
{
    std::string text;
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        // A signal that interrupts the read is no failure, so the read is tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return {fundamentals::nullOpt, fmt::format("{} cannot be read: {}", what, std::strerror(errno))};
        }
        if (count == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
        // Tested after each piece, so an endless input is given up at most one buffer past the
        // limit. Exactly 65536 bytes still pass.
        if (text.size() > refreshTokenLongest) {
            return {fundamentals::nullOpt, fmt::format("{} holds more than {} bytes: no refresh token is that long",
                                                       what, refreshTokenLongest)};
        }
    }
    std::string token = fundamentals::string_algorithms::trim(text);
    if (token.empty()) {
        return {fundamentals::nullOpt, fmt::format("{} holds no refresh token", what)};
    }
    return {std::move(token), {}};
}

}  // namespace

RefreshTokenRead readRefreshTokenFrom(const std::string& source, int standardInput)
{
    // None of the checks on files apply to this descriptor. A file that is really called "-" has
    // to be given as "./-".
    if (source == refreshTokenFromStandardInput) {
        return refreshTokenReadAll(standardInput, "the standard input");
    }
    // Never the name itself: a token typed in its place ("--refreshToken=<token>") is taken for it.
    const std::string what = "the file --refreshTokenFile names";
    // Non-blocking, so that a FIFO named in place of the file does not hold the start.
    const int descriptor = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ELOOP) {
            return {fundamentals::nullOpt, what + " is a link: name the file itself"};
        }
        return {fundamentals::nullOpt, fmt::format("{} cannot be opened: {}", what, std::strerror(errno))};
    }
    struct stat status {};
    // The branches below fill this one result instead of returning, so each refusal still reaches
    // the close at the end.
    RefreshTokenRead read;
    if (::fstat(descriptor, &status) != 0) {
        read.refusal = fmt::format("{} cannot be inspected: {}", what, std::strerror(errno));
    } else if (!S_ISREG(status.st_mode)) {
        read.refusal = what + " is not a regular file";
    } else if (status.st_uid != ::getuid()) {
        read.refusal =
            fmt::format("{} belongs to another user (uid {}), who could change the token", what, status.st_uid);
    } else if ((status.st_mode & 0077) != 0) {
        // The mask 0077 keeps the rights of group and others: 0640 leaves 0040 and is refused,
        // while 0600 and 0400 leave 0 and pass.
        read.refusal = fmt::format("{} can be read or written by other users (mode {:04o}): make it 0600", what,
                                   status.st_mode & 07777);
    } else {
        read = refreshTokenReadAll(descriptor, what);
    }
    ::close(descriptor);
    return read;
}

}  // namespace tolvan::commandline_tolvan
