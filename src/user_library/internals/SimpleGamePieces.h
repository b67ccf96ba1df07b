/*
 * Gives each kind of game piece its own class, pairing an identifier with a typed value. A piece
 * is built from a release key, written through setValue, read through value() and handed to a
 * visitor through accept, which leads code that holds only a base reference back to the concrete
 * class. Pieces derived from UserGamePiece also take a user id; those derived directly from
 * GamePiece do not. The classes add no fields of their own: the value is kept by the base, and the
 * typed calls here are the way to it.
 */
#pragma once

#include "user_library/internals/GamePiece.h"
#include "user_library/internals/SimpleGamePieceValues.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The game pieces that hold one plain typed value each. setValue replaces the held value, except
// for the play time and the last played date, which merge into it. value() gives the typed value:
// null when there is none, the bad-cast error when the piece keeps a text it was read from as is.
namespace tolvan::user_library::internals {

class TitleGamePiece : public UserGamePiece {
public:
    // The user id has a default, so leaving it out compiles and gives a piece for user id 0.
    explicit TitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // The piece keeps ownership of the value; the caller must not delete it.
    TitleGamePieceValue* value() const;
    void setValue(fundamentals::Optional<std::string> title);
};

// Has the same shape as the title piece but is a type of its own, so a visitor can tell the two
// texts apart.
class SummaryGamePiece : public UserGamePiece {
public:
    explicit SummaryGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    SummaryGamePieceValue* value() const;
    void setValue(fundamentals::Optional<std::string> summary);
};

// The value holds two data, which is why setValue takes a value object and not a bare title.
class SortingTitleGamePiece : public UserGamePiece {
public:
    explicit SortingTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    SortingTitleGamePieceValue* value() const;
    void setValue(const SortingTitleGamePieceValue& given);
};

// To add one tag, read the held list, append to it and set the result; setting the new tag alone
// loses the others.
class MyTagsGamePiece : public UserGamePiece {
public:
    explicit MyTagsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    MyTagsGamePieceValue* value() const;
    void setValue(fundamentals::Optional<std::vector<std::string>> tags);
};

// Test the Optional before reading the flag: absent is not the same as false.
class MyIsHiddenGamePiece : public UserGamePiece {
public:
    explicit MyIsHiddenGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    MyIsHiddenGamePieceValue* value() const;
    void setValue(const fundamentals::Optional<bool>& myIsHidden);
};

// std::uint8_t is a character type on the usual platforms, so widen the rating before writing it
// to a stream.
class MyRatingGamePiece : public UserGamePiece {
public:
    explicit MyRatingGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    MyRatingGamePieceValue* value() const;
    void setValue(const fundamentals::Optional<std::uint8_t>& myRating);
};

// Repeated setValue calls do not add up: 30 minutes followed by 20 stay 30.
class MyPlayTimeGamePiece : public UserGamePiece {
public:
    explicit MyPlayTimeGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    MyPlayTimeGamePieceValue* value() const;
    void setValue(MyPlayTimeGamePieceValue given);
};

// setValue fills a gap and does not move a held date forward, so give the preferred source's date
// first.
class MyLastPlayedDateGamePiece : public UserGamePiece {
public:
    explicit MyLastPlayedDateGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    MyLastPlayedDateGamePieceValue* value() const;
    void setValue(MyLastPlayedDateGamePieceValue given);
};

// Takes no user id: one answer serves the release, whoever the user is.
class IsDlcGamePiece : public GamePiece {
public:
    explicit IsDlcGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    IsDlcGamePieceValue* value() const;
    void setValue(const fundamentals::Optional<bool>& isDlc);
};

// Separate from MyIsHiddenGamePiece, whose flag belongs to one user; setting one leaves the other
// as it is.
class IsVisibleInLibraryGamePiece : public GamePiece {
public:
    explicit IsVisibleInLibraryGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    IsVisibleInLibraryGamePieceValue* value() const;
    void setValue(const fundamentals::Optional<bool>& isVisibleInLibrary);
};

// The import state cannot be set alone; build a value with the size and drive that go with the new
// state.
class DiskSizeGamePiece : public GamePiece {
public:
    explicit DiskSizeGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    DiskSizeGamePieceValue* value() const;
    void setValue(DiskSizeGamePieceValue given);
};

// Either date may be absent while the other is present, so check each by itself.
class AddedToLibraryDatesGamePiece : public UserGamePiece {
public:
    explicit AddedToLibraryDatesGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    AddedToLibraryDatesGamePieceValue* value() const;
    void setValue(const fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint>& purchaseDate,
                  const fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint>& addedDate);
};

// The set holds a subscription once and in the set's own order; the order in which they were added
// is not kept.
class SubscriptionsGamePiece : public UserGamePiece {
public:
    explicit SubscriptionsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    SubscriptionsGamePieceValue* value() const;
    void setValue(const std::set<external_platforms_fundamentals::SubscriptionName>& subscriptions);
};

// The link runs from the release in the key to the game in the value, two ids of different types.
class OriginalGameLinkGamePiece : public GamePiece {
public:
    explicit OriginalGameLinkGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    OriginalGameLinkGamePieceValue* value() const;
    void setValue(const fundamentals::Optional<games_db_data::GameId>& target);
};

}  // namespace tolvan::user_library::internals
