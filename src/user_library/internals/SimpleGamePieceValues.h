#pragma once

#include "data_pieces/DataPieceValue.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/EpochTimePoint.h"
#include "fundamentals/Optional.h"
#include "games_db_data/GamesDbIds.h"
#include "user_library/internals/DiskSizeImportState.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The values of the game pieces that hold one plain typed datum each, and their one text form: a
// compact JSON object with its members in ascending order of their names. An absent datum is known
// to be absent. Plain values.
namespace tolvan::user_library::internals {

class TitleGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit TitleGamePieceValue(fundamentals::Optional<std::string> title);
    const fundamentals::Optional<std::string>& title() const { return m_title; }
    std::string serialized() const override;

private:
    fundamentals::Optional<std::string> m_title;
};

class SummaryGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit SummaryGamePieceValue(fundamentals::Optional<std::string> summary);
    const fundamentals::Optional<std::string>& summary() const { return m_summary; }
    std::string serialized() const override;

private:
    fundamentals::Optional<std::string> m_summary;
};

class SortingTitleGamePieceValue : public data_pieces::DataPieceValue {
public:
    SortingTitleGamePieceValue(fundamentals::Optional<std::string> title, bool isModifiedByUser);
    const fundamentals::Optional<std::string>& title() const { return m_title; }
    bool isModifiedByUser() const { return m_isModifiedByUser; }
    std::string serialized() const override;

private:
    fundamentals::Optional<std::string> m_title;
    bool m_isModifiedByUser;
};

// The user's own tags, in the user's order; the same tag may occur twice.
class MyTagsGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit MyTagsGamePieceValue(fundamentals::Optional<std::vector<std::string>> tags);
    const fundamentals::Optional<std::vector<std::string>>& tags() const { return m_tags; }
    std::string serialized() const override;

private:
    fundamentals::Optional<std::vector<std::string>> m_tags;
};

class MyIsHiddenGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit MyIsHiddenGamePieceValue(fundamentals::Optional<bool> myIsHidden);
    const fundamentals::Optional<bool>& myIsHidden() const { return m_myIsHidden; }
    std::string serialized() const override;

private:
    fundamentals::Optional<bool> m_myIsHidden;
};

class MyRatingGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit MyRatingGamePieceValue(fundamentals::Optional<std::uint8_t> myRating);
    const fundamentals::Optional<std::uint8_t>& myRating() const { return m_myRating; }
    std::string serialized() const override;

private:
    fundamentals::Optional<std::uint8_t> m_myRating;
};

// The user's total play time in minutes; an absent one is written as 0.
class MyPlayTimeGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit MyPlayTimeGamePieceValue(fundamentals::Optional<std::chrono::minutes> totalPlayTime);
    // 0 when absent.
    std::chrono::minutes totalPlayTime() const;
    const fundamentals::Optional<std::chrono::minutes>& optionalTotalPlayTime() const { return m_totalPlayTime; }
    // A held time above 0 minutes stays; otherwise the other's time (or its absence) is taken.
    void mergeIntoSelf(MyPlayTimeGamePieceValue other);
    std::string serialized() const override;

private:
    fundamentals::Optional<std::chrono::minutes> m_totalPlayTime;
};

class MyLastPlayedDateGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit MyLastPlayedDateGamePieceValue(
        fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> lastPlayedDate);
    fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> lastPlayedDate() const
    {
        return m_lastPlayedDate;
    }
    // A held date stays, later or not; an absent one takes the other's.
    void mergeIntoSelf(MyLastPlayedDateGamePieceValue other);
    std::string serialized() const override;

private:
    fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> m_lastPlayedDate;
};

class IsDlcGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit IsDlcGamePieceValue(fundamentals::Optional<bool> isDlc);
    const fundamentals::Optional<bool>& isDlc() const { return m_isDlc; }
    std::string serialized() const override;

private:
    fundamentals::Optional<bool> m_isDlc;
};

class IsVisibleInLibraryGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit IsVisibleInLibraryGamePieceValue(fundamentals::Optional<bool> isVisibleInLibrary);
    const fundamentals::Optional<bool>& isVisibleInLibrary() const { return m_isVisibleInLibrary; }
    std::string serialized() const override;

private:
    fundamentals::Optional<bool> m_isVisibleInLibrary;
};

// How much disk space a game of an other platform takes and on which drive. Writing a value
// whose state is no enumerator throws the enumeration's logic error.
class DiskSizeGamePieceValue : public data_pieces::DataPieceValue {
public:
    DiskSizeGamePieceValue(DiskSizeImportState importState, fundamentals::Optional<std::uint64_t> diskSize,
                           fundamentals::Optional<std::string> diskDrive);
    DiskSizeImportState importState() const { return m_importState; }
    const fundamentals::Optional<std::uint64_t>& diskSize() const { return m_diskSize; }
    const fundamentals::Optional<std::string>& diskDrive() const { return m_diskDrive; }
    std::string serialized() const override;

private:
    DiskSizeImportState m_importState;
    fundamentals::Optional<std::uint64_t> m_diskSize;
    fundamentals::Optional<std::string> m_diskDrive;
};

class AddedToLibraryDatesGamePieceValue : public data_pieces::DataPieceValue {
public:
    AddedToLibraryDatesGamePieceValue(
        fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> purchaseDate,
        fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> addedDate);
    const fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint>& purchaseDate() const
    {
        return m_purchaseDate;
    }
    const fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint>& addedDate() const
    {
        return m_addedDate;
    }
    std::string serialized() const override;

private:
    fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> m_purchaseDate;
    fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> m_addedDate;
};

class SubscriptionsGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit SubscriptionsGamePieceValue(std::set<external_platforms_fundamentals::SubscriptionName> subscriptions);
    const std::set<external_platforms_fundamentals::SubscriptionName>& subscriptions() const { return m_subscriptions; }
    std::string serialized() const override;

private:
    std::set<external_platforms_fundamentals::SubscriptionName> m_subscriptions;
};

// The game of the games database this release links to.
class OriginalGameLinkGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit OriginalGameLinkGamePieceValue(fundamentals::Optional<games_db_data::GameId> target);
    const fundamentals::Optional<games_db_data::GameId>& target() const { return m_target; }
    std::string serialized() const override;

private:
    fundamentals::Optional<games_db_data::GameId> m_target;
};

}  // namespace tolvan::user_library::internals
