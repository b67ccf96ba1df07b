#include "fundamentals/GameReleaseKey.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <string_view>
#include <tuple>

namespace tolvan::fundamentals {

namespace {

bool isPlainNumber(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

static_assert(sizeof(GameReleaseKey::separator) == 2, "the separator is one character");

// Whole libraries of keys are parsed at once: the two parts are built straight from the text,
// each once, without copies between.
std::size_t separatorPosition(std::string_view text)
{
    const auto position = text.find(GameReleaseKey::separator[0]);
    if (position == std::string_view::npos) {
        throw error_handling::TracedError(
            fmt::format("The game release key '{key}' is malformed. Expected 'platform{sep}id'.", fmt::arg("key", text),
                        fmt::arg("sep", GameReleaseKey::separator)));
    }
    return position;
}

SupportedPlatform platformOfKeyText(std::string_view text)
{
    const std::size_t position = separatorPosition(text);
    try {
        return SupportedPlatform(std::string(text.substr(0, position)));
    } catch (const error_handling::TracedError& error) {
        throw error_handling::TracedError(
            fmt::format("The game release key '{key}' has an unknown platform.", fmt::arg("key", text)), error);
    }
}

// The platform is the text before the first separator, so its length places the id.
std::string productIdOfKeyText(std::string_view text, const SupportedPlatform& platform)
{
    const std::string_view rest = text.substr(platform.str().size() + 1);
    // Every white space character is a control character or the space: an id that ends in
    // neither on both sides needs no trimming.
    const auto plain = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    std::string id =
        !rest.empty() && plain(rest.front()) && plain(rest.back()) ? std::string(rest) : string_algorithms::trim(rest);
    if (id.empty()) {
        throw error_handling::TracedError(fmt::format(
            "The game release key '{key}' cannot have an empty platform product ID.", fmt::arg("key", text)));
    }
    return id;
}

}  // namespace

GameReleaseKey::GameReleaseKey() = default;

GameReleaseKey::GameReleaseKey(const ProductId& id)
{
    if (id != ProductId::Empty) {
        m_platform = known_platform::Qov;
        m_platformProductId = id.str();
    }
}

GameReleaseKey::GameReleaseKey(SupportedPlatform platform, const std::string& platformProductId)
    : m_platform(std::move(platform)), m_platformProductId(string_algorithms::trim(platformProductId))
{
    if (m_platformProductId.empty()) {
        throw error_handling::TracedError(fmt::format(
            "The game release key cannot have an empty platform product ID on the platform '{}'.", m_platform));
    }
}

GameReleaseKey::GameReleaseKey(const std::string& text) : GameReleaseKey(std::string_view(text), FromTextTag{}) {}

GameReleaseKey GameReleaseKey::fromText(std::string_view text)
{
    return GameReleaseKey(text, FromTextTag{});
}

GameReleaseKey::GameReleaseKey(std::string_view text, FromTextTag)
    : m_platform(platformOfKeyText(text)), m_platformProductId(productIdOfKeyText(text, m_platform))
{
}

std::string GameReleaseKey::str() const
{
    return m_platform.str() + separator + m_platformProductId;
}

bool operator==(const GameReleaseKey& left, const GameReleaseKey& right)
{
    return left.platform() == right.platform() && left.platformProductId() == right.platformProductId();
}

bool operator<(const GameReleaseKey& left, const GameReleaseKey& right)
{
    return std::tie(left.platform(), left.platformProductId()) < std::tie(right.platform(), right.platformProductId());
}

std::ostream& operator<<(std::ostream& stream, const GameReleaseKey& key)
{
    return stream << key.str();
}

Optional<ProductId> tryToProductId(const GameReleaseKey& key)
{
    if (key.platform() != known_platform::Qov) {
        return {};
    }
    return ProductId(key.platformProductId());
}

GameReleaseKey toGameReleaseKey(const std::string& text)
{
    try {
        return GameReleaseKey(text);
    } catch (const error_handling::TracedError&) {
        if (isPlainNumber(text)) {
            return GameReleaseKey(ProductId(text));
        }
    }
    throw error_handling::TracedError(fmt::format("The given key, '{}', is neither a GRK nor QOV product ID.", text));
}

Optional<GameReleaseKey> tryToGameReleaseKey(const std::string& text)
{
    try {
        return toGameReleaseKey(text);
    } catch (...) {
        return {};
    }
}

std::vector<GameReleaseKey> toGameReleaseKeyVector(const std::set<ProductId>& ids)
{
    return container_algorithms::toContainer<std::vector<GameReleaseKey>>(
        ids, [](const ProductId& id) { return GameReleaseKey(id); });
}

namespace literals {

GameReleaseKey operator""_grk(const char* text, std::size_t length)
{
    return GameReleaseKey(std::string(text, length));
}

}  // namespace literals

}  // namespace tolvan::fundamentals

fmt::format_context::iterator
fmt::formatter<tolvan::fundamentals::GameReleaseKey>::format(const tolvan::fundamentals::GameReleaseKey& key,
                                                             fmt::format_context& context) const
{
    return fmt::format_to(context.out(), "{platform}{separator}{productId}", fmt::arg("platform", key.platform()),
                          fmt::arg("separator", tolvan::fundamentals::GameReleaseKey::separator),
                          fmt::arg("productId", key.platformProductId()));
}

template <>
std::string tolvan::fundamentals::string_algorithms::toString<tolvan::fundamentals::GameReleaseKey>(
    const tolvan::fundamentals::GameReleaseKey& value)
{
    return value.str();
}
