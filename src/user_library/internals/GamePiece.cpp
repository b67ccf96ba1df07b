/*
 * Implements the identity of game pieces and the test for whether they are filled. That test grows
 * along the classes: a held value, then a known language for localised pieces, then a non-zero
 * user id for pieces per user. Equality and hash use the same key, type and optional user, so ids
 * that compare equal also hash alike.
 */
#include "user_library/internals/GamePiece.h"

#include "fundamentals/OptionalFormatter.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::user_library::internals {

std::string GamePieceFullId::str() const
{
    // Doubled braces are fmt's escape for a single literal brace.
    return fmt::format("GamePieceId: {{ key: '{}', type: '{}', userId: '{}' }}", key, type, userId);
}

bool operator==(const GamePieceFullId& left, const GamePieceFullId& right)
{
    return left.key == right.key && left.type == right.type && left.userId == right.userId;
}

GamePiece::GamePiece(fundamentals::GameReleaseKey key) : DataPiece(std::move(key)) {}

GamePiece::GamePiece(fundamentals::GameReleaseKey key, std::unique_ptr<data_pieces::DataPieceValue> value)
    : DataPiece(std::move(key), std::move(value))
{
}

bool GamePiece::hasValue() const
{
    if (!AbstractDataPiece::hasValue()) {
        return false;
    }
    // A cast across to an unrelated base: it gives null for a piece that does not also derive from
    // WithLocalization, and such a piece needs no language.
    if (const auto* localized = dynamic_cast<const addons::WithLocalization*>(this)) {
        return localized->language != unknownPieceLanguage();
    }
    return true;
}

GamePieceFullId GamePiece::fullId() const
{
    return {key(), identifier(), fundamentals::nullOpt};
}

UserGamePiece::UserGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : GamePiece(std::move(key)), m_userId(userId)
{
}

UserGamePiece::UserGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId,
                             std::unique_ptr<data_pieces::DataPieceValue> value)
    : GamePiece(std::move(key), std::move(value)), m_userId(userId)
{
}

bool UserGamePiece::hasValue() const
{
    return GamePiece::hasValue() && m_userId != 0;
}

GamePieceFullId UserGamePiece::fullId() const
{
    // The id is set even when it is 0, so this identity differs from that of a piece without a
    // user.
    return {key(), identifier(), m_userId};
}

namespace addons {
WithLocalization::~WithLocalization() = default;
}  // namespace addons

fundamentals::language::Language unknownPieceLanguage()
{
    return fundamentals::language::Language(fundamentals::language::UnknownQovLanguage);
}

}  // namespace tolvan::user_library::internals

std::size_t std::hash<tolvan::user_library::internals::GamePieceFullId>::operator()(
    const tolvan::user_library::internals::GamePieceFullId& id) const noexcept
{
    // Over the key's two parts as they are held, not its text form: the cacher and the sender look
    // up every piece they handle, and building the text would allocate on each lookup.
    const auto combine = [](std::size_t seed, std::size_t value) {
        // The shifts of the seed make the order of the parts count.
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    std::size_t result = std::hash<std::string>{}(id.key.platform().str());
    result = combine(result, std::hash<std::string>{}(id.key.platformProductId()));
    result = combine(result, std::hash<std::string>{}(id.type));
    // An absent user adds no step, whereas a user id of 0 is still mixed in.
    if (id.userId.hasValue()) {
        result = combine(result, static_cast<std::size_t>(*id.userId));
    }
    return result;
}
