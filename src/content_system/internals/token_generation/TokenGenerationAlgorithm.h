#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace tolvan::content_system::internals::token_generation {

// The name of the one algorithm, as its text form and as the parser of algorithm names compare it.
inline constexpr std::string_view alibabaSha1AlgorithmName = "alibaba_sha1";

// The algorithms by which secure download links are signed.
enum class TokenGenerationAlgorithm : std::int32_t {
    AlibabaSha1 = 0,
};

}  // namespace tolvan::content_system::internals::token_generation

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::content_system::internals::token_generation::TokenGenerationAlgorithm>
    : ValueNameTable<tolvan::content_system::internals::token_generation::TokenGenerationAlgorithm> {
    using E = tolvan::content_system::internals::token_generation::TokenGenerationAlgorithm;
    static constexpr std::string_view typeName = "TokenGenerationAlgorithm";
    static constexpr ValueName<E> valueNames[] = {
        {E::AlibabaSha1, tolvan::content_system::internals::token_generation::alibabaSha1AlgorithmName},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system::internals::token_generation {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const TokenGenerationAlgorithm& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::content_system::internals::token_generation
