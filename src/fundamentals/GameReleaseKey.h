#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/ToString.h"

#include <fmt/core.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fundamentals {

// A release on any platform the client knows: the platform code and the product's id there,
// written "{platform}_{id}". A key of the store's own platform "qov" stands for a ProductId.
// Compared and ordered by platform text, then id text, byte by byte. A plain value.
class GameReleaseKey {
public:
    // A constant, not a std::string: objects of other files built while the program loads use it.
    static constexpr char separator[] = "_";

    // Platform "unknown" and an empty id.
    GameReleaseKey();
    // The default key for the empty id; else platform "qov" and the id's text unchanged.
    explicit GameReleaseKey(const ProductId& id);
    // The id trimmed of white space; throws a traced error when nothing is left.
    GameReleaseKey(SupportedPlatform platform, const std::string& platformProductId);
    // Parses "{platform}_{id}": the platform is everything before the first "_", unchanged, the
    // id everything after it, trimmed. Throws a traced error on a malformed text.
    explicit GameReleaseKey(const std::string& text);
    // The same parse of a text that is not a string of its own (a row of a result, a part of a
    // longer text).
    static GameReleaseKey fromText(std::string_view text);

    std::string str() const;

    const SupportedPlatform& platform() const& { return m_platform; }
    SupportedPlatform platform() && { return std::move(m_platform); }
    const std::string& platformProductId() const& { return m_platformProductId; }
    std::string platformProductId() && { return std::move(m_platformProductId); }

private:
    struct FromTextTag {};
    GameReleaseKey(std::string_view text, FromTextTag);

    SupportedPlatform m_platform;
    std::string m_platformProductId;
};

bool operator==(const GameReleaseKey& left, const GameReleaseKey& right);
bool operator<(const GameReleaseKey& left, const GameReleaseKey& right);

std::ostream& operator<<(std::ostream& stream, const GameReleaseKey& key);

// The key's id for a key of the store's own platform, else empty. Never throws.
Optional<ProductId> tryToProductId(const GameReleaseKey& key);

// A release key, or a bare store product number (ASCII digits only) as the store key of that id.
GameReleaseKey toGameReleaseKey(const std::string& text);
// As toGameReleaseKey, empty where that throws.
Optional<GameReleaseKey> tryToGameReleaseKey(const std::string& text);

// One key per id, in the set's order.
std::vector<GameReleaseKey> toGameReleaseKeyVector(const std::set<ProductId>& ids);

namespace literals {
// Parses the literal as a release key (a bare number is refused).
GameReleaseKey operator""_grk(const char* text, std::size_t length);
}  // namespace literals

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::string_algorithms {
// "{platform}_{id}".
template <>
std::string toString<GameReleaseKey>(const GameReleaseKey& value);
}  // namespace tolvan::fundamentals::string_algorithms

// The standard string hash of the text form.
template <>
struct std::hash<tolvan::fundamentals::GameReleaseKey> {
    std::size_t operator()(const tolvan::fundamentals::GameReleaseKey& key) const noexcept
    {
        return std::hash<std::string>{}(key.str());
    }
};

// "{platform}{separator}{productId}"; takes no format specification.
template <>
struct fmt::formatter<tolvan::fundamentals::GameReleaseKey> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::fundamentals::GameReleaseKey& key,
                                         fmt::format_context& context) const;
};
