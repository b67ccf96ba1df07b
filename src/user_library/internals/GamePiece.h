#pragma once

#include "data_pieces/DataPiece.h"
#include "fundamentals/DynamicCast.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

namespace tolvan::user_library::internals {

class GamePieceVisitorInterface;

// The identity of one game piece: its release, its kind and, for a piece per user, the user (also
// when that is still the empty id 0). The language of a localised piece is not part of it.
struct GamePieceFullId {
    fundamentals::GameReleaseKey key;
    std::string type;
    fundamentals::Optional<std::uint64_t> userId;

    // "GamePieceId: { key: '<key>', type: '<type>', userId: '<id or <NULL>>' }", for log lines.
    std::string str() const;
};

bool operator==(const GamePieceFullId& left, const GamePieceFullId& right);

// One typed fact about one game release, which the pullers fill and the pages and the cache
// receive as its value's text. Not synchronised: a piece belongs to one request and one thread
// at a time.
class GamePiece : public data_pieces::DataPiece<fundamentals::GameReleaseKey> {
public:
    explicit GamePiece(fundamentals::GameReleaseKey key);
    GamePiece(fundamentals::GameReleaseKey key, std::unique_ptr<data_pieces::DataPieceValue> value);

    // Filled: a value is held and, for a localised piece, its language is known.
    bool hasValue() const override;
    virtual void accept(GamePieceVisitorInterface& visitor) = 0;
    virtual GamePieceFullId fullId() const;

protected:
    // The held value as the class the caller knows it to be: null when there is none, the bad-cast
    // error when the held value is of another class (as after reading a text the piece keeps as is).
    template <typename Value>
    Value* typedValue() const
    {
        data_pieces::DataPieceValue* held = data_pieces::AbstractDataPiece::value();
        if (held == nullptr) {
            return nullptr;
        }
        if (auto* typed = dynamic_cast<Value*>(held)) {
            return typed;
        }
        fundamentals::internals::throwBadCast(typeid(data_pieces::DataPieceValue), typeid(Value));
    }
};

// A game piece per release and user. The empty user id 0 means that no user was set yet; such a
// piece does not count as filled.
class UserGamePiece : public GamePiece {
public:
    UserGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId);
    UserGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId,
                  std::unique_ptr<data_pieces::DataPieceValue> value);

    const std::uint64_t& userId() const { return m_userId; }
    void setUserId(const std::uint64_t& userId) { m_userId = userId; }

    bool hasValue() const override;
    GamePieceFullId fullId() const override;

private:
    std::uint64_t m_userId;
};

namespace addons {

// The language of a localised piece: unknown until the puller that fills it sets the language of
// the value it stores.
class WithLocalization {
public:
    explicit WithLocalization(fundamentals::language::Language language) : language(language) {}
    WithLocalization(const WithLocalization&) = default;
    WithLocalization& operator=(const WithLocalization&) = default;
    virtual ~WithLocalization();

    fundamentals::language::Language language;
};

}  // namespace addons

// The language a localised piece has before a puller sets one.
fundamentals::language::Language unknownPieceLanguage();

}  // namespace tolvan::user_library::internals

template <>
struct std::hash<tolvan::user_library::internals::GamePieceFullId> {
    std::size_t operator()(const tolvan::user_library::internals::GamePieceFullId& id) const noexcept;
};

template <>
struct fmt::formatter<tolvan::user_library::internals::GamePieceFullId> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const tolvan::user_library::internals::GamePieceFullId& id, FormatContext& context) const
    {
        const std::string text = id.str();
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};
