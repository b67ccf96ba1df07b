/*
 * Ties each game piece to its name, its visitor overload and its value class. The bodies follow
 * one pattern: the constructor hands the release key, and for per-user pieces the user id, to the
 * base; setValue wraps the datum in a new value object and passes it to storeValue; value() asks
 * typedValue for that same class. The class named in setValue and in value() must agree, or a
 * stored value could not be read back. The play time and the last played date differ: their
 * setValue first asks value() and merges into what it finds.
 */
#include "user_library/internals/SimpleGamePieces.h"

#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"

#include <memory>
#include <utility>

namespace tolvan::user_library::internals {

// The key is taken by value and moved on, so a caller that gives up its key can avoid a copy.
TitleGamePiece::TitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& TitleGamePiece::identifier() const
{
    // Returned by reference, so the name must be an object that outlives this call, not a string
    // built here.
    return titleGamePieceName;
}

void TitleGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    // The static type of *this picks the visit overload. The same line in a base class would pick
    // by the base type, so each piece needs its own accept.
    visitor.visit(*this);
}

// Const for the piece only: the pointer leads to a non-const value, so a caller can change the
// held value without setValue.
TitleGamePieceValue* TitleGamePiece::value() const
{
    return typedValue<TitleGamePieceValue>();
}

void TitleGamePiece::setValue(fundamentals::Optional<std::string> title)
{
    // An absent title still makes a value object, so a title known to be absent stays apart from a
    // piece without a value.
    storeValue(std::make_unique<TitleGamePieceValue>(std::move(title)));
}

SummaryGamePiece::SummaryGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& SummaryGamePiece::identifier() const
{
    return summaryGamePieceName;
}

void SummaryGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

SummaryGamePieceValue* SummaryGamePiece::value() const
{
    return typedValue<SummaryGamePieceValue>();
}

void SummaryGamePiece::setValue(fundamentals::Optional<std::string> summary)
{
    storeValue(std::make_unique<SummaryGamePieceValue>(std::move(summary)));
}

SortingTitleGamePiece::SortingTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& SortingTitleGamePiece::identifier() const
{
    return sortingTitleGamePieceName;
}

void SortingTitleGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

SortingTitleGamePieceValue* SortingTitleGamePiece::value() const
{
    return typedValue<SortingTitleGamePieceValue>();
}

// Takes a whole value object, so the title and its modified-by-user flag are replaced together and
// cannot drift apart.
void SortingTitleGamePiece::setValue(const SortingTitleGamePieceValue& given)
{
    storeValue(std::make_unique<SortingTitleGamePieceValue>(given));
}

MyTagsGamePiece::MyTagsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyTagsGamePiece::identifier() const
{
    return myTagsGamePieceName;
}

void MyTagsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

MyTagsGamePieceValue* MyTagsGamePiece::value() const
{
    return typedValue<MyTagsGamePieceValue>();
}

void MyTagsGamePiece::setValue(fundamentals::Optional<std::vector<std::string>> tags)
{
    // The new list takes the place of the old one, with no union: held [a, b] and given [c] ends
    // as [c].
    storeValue(std::make_unique<MyTagsGamePieceValue>(std::move(tags)));
}

MyIsHiddenGamePiece::MyIsHiddenGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyIsHiddenGamePiece::identifier() const
{
    return myIsHiddenGamePieceName;
}

void MyIsHiddenGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

MyIsHiddenGamePieceValue* MyIsHiddenGamePiece::value() const
{
    return typedValue<MyIsHiddenGamePieceValue>();
}

void MyIsHiddenGamePiece::setValue(const fundamentals::Optional<bool>& myIsHidden)
{
    // True, false and absent are passed on as three distinct cases; false is not folded into
    // absent.
    storeValue(std::make_unique<MyIsHiddenGamePieceValue>(myIsHidden));
}

MyRatingGamePiece::MyRatingGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyRatingGamePiece::identifier() const
{
    return myRatingGamePieceName;
}

void MyRatingGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

MyRatingGamePieceValue* MyRatingGamePiece::value() const
{
    return typedValue<MyRatingGamePieceValue>();
}

void MyRatingGamePiece::setValue(const fundamentals::Optional<std::uint8_t>& myRating)
{
    // Values from 0 to 255 are handed on unchanged, and 0 is a present rating, not an absent one.
    storeValue(std::make_unique<MyRatingGamePieceValue>(myRating));
}

MyPlayTimeGamePiece::MyPlayTimeGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyPlayTimeGamePiece::identifier() const
{
    return myPlayTimeGamePieceName;
}

void MyPlayTimeGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

MyPlayTimeGamePieceValue* MyPlayTimeGamePiece::value() const
{
    return typedValue<MyPlayTimeGamePieceValue>();
}

// By the merge rule, held 30 and given 45 stays 30, held 0 and given 45 becomes 45, and held 0 and
// given an absent time becomes absent. A held time above 0 therefore cannot be corrected through
// this call.
void MyPlayTimeGamePiece::setValue(MyPlayTimeGamePieceValue given)
{
    // For a piece that keeps its text as read, the bad-cast error leaves from here, before given
    // is merged or stored.
    if (MyPlayTimeGamePieceValue* held = value()) {
        held->mergeIntoSelf(std::move(given));
        // Without this return the moved-from given would be stored over the merged value.
        return;
    }
    storeValue(std::make_unique<MyPlayTimeGamePieceValue>(std::move(given)));
}

MyLastPlayedDateGamePiece::MyLastPlayedDateGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MyLastPlayedDateGamePiece::identifier() const
{
    return myLastPlayedDateGamePieceName;
}

void MyLastPlayedDateGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

MyLastPlayedDateGamePieceValue* MyLastPlayedDateGamePiece::value() const
{
    return typedValue<MyLastPlayedDateGamePieceValue>();
}

// The first present date wins, not the latest: held day 10 and given day 12 stays day 10, while an
// absent held date takes day 12. With several sources, the order of the calls decides the result.
void MyLastPlayedDateGamePiece::setValue(MyLastPlayedDateGamePieceValue given)
{
    if (MyLastPlayedDateGamePieceValue* held = value()) {
        // held points at the piece's own value, so the merge changes it in place and storeValue is
        // not called.
        held->mergeIntoSelf(std::move(given));
        return;
    }
    storeValue(std::make_unique<MyLastPlayedDateGamePieceValue>(std::move(given)));
}

IsDlcGamePiece::IsDlcGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& IsDlcGamePiece::identifier() const
{
    return isDlcGamePieceName;
}

void IsDlcGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

IsDlcGamePieceValue* IsDlcGamePiece::value() const
{
    return typedValue<IsDlcGamePieceValue>();
}

void IsDlcGamePiece::setValue(const fundamentals::Optional<bool>& isDlc)
{
    // An absent flag is stored as absent, so a reader must handle it apart from both answers.
    storeValue(std::make_unique<IsDlcGamePieceValue>(isDlc));
}

IsVisibleInLibraryGamePiece::IsVisibleInLibraryGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key))
{
}

const std::string& IsVisibleInLibraryGamePiece::identifier() const
{
    return isVisibleInLibraryGamePieceName;
}

void IsVisibleInLibraryGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

IsVisibleInLibraryGamePieceValue* IsVisibleInLibraryGamePiece::value() const
{
    return typedValue<IsVisibleInLibraryGamePieceValue>();
}

void IsVisibleInLibraryGamePiece::setValue(const fundamentals::Optional<bool>& isVisibleInLibrary)
{
    storeValue(std::make_unique<IsVisibleInLibraryGamePieceValue>(isVisibleInLibrary));
}

DiskSizeGamePiece::DiskSizeGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& DiskSizeGamePiece::identifier() const
{
    return diskSizeGamePieceName;
}

void DiskSizeGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

DiskSizeGamePieceValue* DiskSizeGamePiece::value() const
{
    return typedValue<DiskSizeGamePieceValue>();
}

void DiskSizeGamePiece::setValue(DiskSizeGamePieceValue given)
{
    // State, size and drive replace the held three together, so no earlier size is left behind
    // when the new one is absent.
    storeValue(std::make_unique<DiskSizeGamePieceValue>(std::move(given)));
}

AddedToLibraryDatesGamePiece::AddedToLibraryDatesGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& AddedToLibraryDatesGamePiece::identifier() const
{
    return addedToLibraryDatesGamePieceName;
}

void AddedToLibraryDatesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

AddedToLibraryDatesGamePieceValue* AddedToLibraryDatesGamePiece::value() const
{
    return typedValue<AddedToLibraryDatesGamePieceValue>();
}

// Both dates have the same type, so the compiler does not notice swapped arguments: purchase date
// first, then added date. Both are replaced, so to change one, pass the held value of the other
// again; an absent argument drops the held date.
void AddedToLibraryDatesGamePiece::setValue(
    const fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint>& purchaseDate,
    const fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint>& addedDate)
{
    storeValue(std::make_unique<AddedToLibraryDatesGamePieceValue>(purchaseDate, addedDate));
}

SubscriptionsGamePiece::SubscriptionsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& SubscriptionsGamePiece::identifier() const
{
    return subscriptionsGamePieceName;
}

void SubscriptionsGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

SubscriptionsGamePieceValue* SubscriptionsGamePiece::value() const
{
    return typedValue<SubscriptionsGamePieceValue>();
}

void SubscriptionsGamePiece::setValue(const std::set<external_platforms_fundamentals::SubscriptionName>& subscriptions)
{
    // There is no Optional here: an empty set still makes a value object. The set is copied, and
    // the caller keeps its own.
    storeValue(std::make_unique<SubscriptionsGamePieceValue>(subscriptions));
}

OriginalGameLinkGamePiece::OriginalGameLinkGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& OriginalGameLinkGamePiece::identifier() const
{
    return originalGameLinkGamePieceName;
}

void OriginalGameLinkGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

OriginalGameLinkGamePieceValue* OriginalGameLinkGamePiece::value() const
{
    return typedValue<OriginalGameLinkGamePieceValue>();
}

void OriginalGameLinkGamePiece::setValue(const fundamentals::Optional<games_db_data::GameId>& target)
{
    // An absent target makes a value that says there is no link, which differs from a piece
    // without a value.
    storeValue(std::make_unique<OriginalGameLinkGamePieceValue>(target));
}

}  // namespace tolvan::user_library::internals
