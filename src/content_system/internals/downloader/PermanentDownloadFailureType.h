#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::content_system::internals::downloader {

// Why a download failed for good.
enum class PermanentDownloadFailureType : std::int32_t {
    None = 0,
    ServerError = 1,
    DecompressionError = 2,
    Timeout = 3,
    IncorrectNumberOfBytes = 4,
    SecureUrlProblem = 5,
    // The chunk's bytes did not match its MD5: a failed verification, not a failed decompression.
    HashMismatch = 6,
    // The answers were broken off in their bodies, or their connections reset or lost before any.
    BrokenConnection = 7,
};

}  // namespace tolvan::content_system::internals::downloader

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::content_system::internals::downloader::PermanentDownloadFailureType>
    : ValueNameTable<tolvan::content_system::internals::downloader::PermanentDownloadFailureType> {
    using E = tolvan::content_system::internals::downloader::PermanentDownloadFailureType;
    static constexpr std::string_view typeName = "PermanentDownloadFailureType";
    static constexpr ValueName<E> valueNames[] = {
        {E::None, "None"},
        {E::ServerError, "ServerError"},
        {E::DecompressionError, "DecompressionError"},
        {E::Timeout, "Timeout"},
        {E::IncorrectNumberOfBytes, "IncorrectNumberOfBytes"},
        {E::SecureUrlProblem, "SecureUrlProblem"},
        {E::HashMismatch, "HashMismatch"},
        {E::BrokenConnection, "BrokenConnection"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system::internals::downloader {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const PermanentDownloadFailureType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::content_system::internals::downloader
