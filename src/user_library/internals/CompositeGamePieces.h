#pragma once

#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/GamePiece.h"

#include <cstdint>
#include <map>
#include <string>

// The game pieces that several sources fill in turn. They count as filled only when their value
// is complete; isPartiallyFilled() tells whether any source answered yet.
namespace tolvan::user_library::internals {

class MetaGamePiece : public UserGamePiece {
public:
    explicit MetaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    bool hasValue() const override;
    MetaGamePieceValue* value() const;
    bool isPartiallyFilled() const;
    // Stores a copy when nothing is held, else merges into the held value (its seal unchanged).
    void setValue(const MetaGamePieceValue& given);
};

// Holds an empty images value from construction on.
class ImagesGamePiece : public UserGamePiece {
public:
    explicit ImagesGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    bool hasValue() const override;
    // The bad-cast error when the held value is of another class.
    ImagesGamePieceValue* value() const;
    bool isPartiallyFilled() const;
    // Adds the given entries of the expected types that are not held yet; held entries stay.
    void setImagesIfNotDefinedAlready(const std::map<std::string, fundamentals::Optional<std::string>>& images);
    void setImagesIfNotDefinedAlready(const std::map<std::string, std::string>& images);
};

// Filled once the source that completes the features seals them. A piece read back from a text
// keeps the text as is and counts as filled: only filled pieces are written.
class AvailableFeaturesGamePiece : public GamePiece {
public:
    explicit AvailableFeaturesGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    bool hasValue() const override;
    // The bad-cast error when the piece keeps a text it was read from.
    AvailableFeaturesGamePieceValue* value() const;
    bool isPartiallyFilled() const;
    // Starts a new unsealed value; what was collected before is dropped.
    void setValue(AvailableFeatures features);
};

}  // namespace tolvan::user_library::internals
