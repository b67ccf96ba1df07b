/*
 * Holds simple values of a game, such as title, rating or play time, and turns each into a small
 * JSON object. The constructors just store what they get, mostly optionals, and serialized()
 * builds the text anew on each call without changing the value. Play time and last played date can
 * also be merged with a second value of their kind, each by its own rule for when the present
 * value gives way.
 */
#include "user_library/internals/SimpleGamePieceValues.h"

#include "json/Object.h"

#include <Poco/JSONString.h>

#include <utility>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::Optional;
using fundamentals::chrono_algorithms::EpochTimePoint;

// A missing time stays missing instead of becoming 0, which would read as the epoch itself. The
// tick count is taken without conversion, so the result is in seconds only while EpochTimePoint
// ticks in seconds.
Optional<std::int64_t> simpleValueSeconds(const Optional<EpochTimePoint>& time)
{
    if (!time.hasValue()) {
        return fundamentals::nullOpt;
    }
    return static_cast<std::int64_t>(time->time_since_epoch().count());
}

}  // namespace

TitleGamePieceValue::TitleGamePieceValue(Optional<std::string> title) : m_title(std::move(title)) {}

// As the JSON object writes its one member, without building one: the cacher writes this text for
// every title of a library refresh.
std::string TitleGamePieceValue::serialized() const
{
    // JSON_WRAP_STRINGS makes Poco add the surrounding quotes as well as escape the text. The
    // title A"B gives {"title":"A\"B"}, an empty title gives {"title":""} and a missing one
    // {"title":null}.
    return "{\"title\":" + (m_title.hasValue() ? Poco::toJSON(*m_title, Poco::JSON_WRAP_STRINGS) : "null") + "}";
}

SummaryGamePieceValue::SummaryGamePieceValue(Optional<std::string> summary) : m_summary(std::move(summary)) {}

std::string SummaryGamePieceValue::serialized() const
{
    return json::Object().set("summary", m_summary).stringify();
}

SortingTitleGamePieceValue::SortingTitleGamePieceValue(Optional<std::string> title, bool isModifiedByUser)
    : m_title(std::move(title)), m_isModifiedByUser(isModifiedByUser)
{
}

std::string SortingTitleGamePieceValue::serialized() const
{
    // The keys are set in alphabetical order, as in the other objects here that have several.
    return json::Object().set("isModifiedByUser", m_isModifiedByUser).set("title", m_title).stringify();
}

MyTagsGamePieceValue::MyTagsGamePieceValue(Optional<std::vector<std::string>> tags) : m_tags(std::move(tags)) {}

std::string MyTagsGamePieceValue::serialized() const
{
    return json::Object().set("tags", m_tags).stringify();
}

MyIsHiddenGamePieceValue::MyIsHiddenGamePieceValue(Optional<bool> myIsHidden) : m_myIsHidden(myIsHidden) {}

std::string MyIsHiddenGamePieceValue::serialized() const
{
    // The optional itself is passed on, not its content, so an unset flag is not turned into false
    // here.
    return json::Object().set("isHidden", m_myIsHidden).stringify();
}

MyRatingGamePieceValue::MyRatingGamePieceValue(Optional<std::uint8_t> myRating) : m_myRating(myRating) {}

std::string MyRatingGamePieceValue::serialized() const
{
    // std::uint8_t is a character type on common platforms and could be taken for a character.
    // Widened to unsigned, a rating of 5 is passed as the number 5; a missing rating stays
    // missing.
    Optional<unsigned> rating;
    if (m_myRating.hasValue()) {
        rating = static_cast<unsigned>(*m_myRating);
    }
    return json::Object().set("myRating", rating).stringify();
}

MyPlayTimeGamePieceValue::MyPlayTimeGamePieceValue(Optional<std::chrono::minutes> totalPlayTime)
    : m_totalPlayTime(std::move(totalPlayTime))
{
}

std::chrono::minutes MyPlayTimeGamePieceValue::totalPlayTime() const
{
    // Missing and zero play time look the same to callers of this method, including serialized(),
    // which therefore writes 0 for both.
    return m_totalPlayTime.hasValue() ? *m_totalPlayTime : std::chrono::minutes(0);
}

// Keeps its own time unless that is missing or zero, and does not add the two: 30 merged with 90
// stays 30, while 0 merged with 90 becomes 90. If the other time is missing, an own 0 becomes
// missing too, which totalPlayTime() still reports as 0.
void MyPlayTimeGamePieceValue::mergeIntoSelf(MyPlayTimeGamePieceValue other)
{
    if (m_totalPlayTime.hasValue() && m_totalPlayTime->count() != 0) {
        return;
    }
    m_totalPlayTime = std::move(other.m_totalPlayTime);
}

std::string MyPlayTimeGamePieceValue::serialized() const
{
    return json::Object().set("myPlayTime", static_cast<std::int64_t>(totalPlayTime().count())).stringify();
}

MyLastPlayedDateGamePieceValue::MyLastPlayedDateGamePieceValue(Optional<EpochTimePoint> lastPlayedDate)
    : m_lastPlayedDate(std::move(lastPlayedDate))
{
}

// A date already present wins even when the other one is later: 1000 merged with 2000 stays 1000.
// Unlike the play time, a zero counts as a real value here and is not replaced.
void MyLastPlayedDateGamePieceValue::mergeIntoSelf(MyLastPlayedDateGamePieceValue other)
{
    if (!m_lastPlayedDate.hasValue() && other.m_lastPlayedDate.hasValue()) {
        m_lastPlayedDate = std::move(other.m_lastPlayedDate);
    }
}

std::string MyLastPlayedDateGamePieceValue::serialized() const
{
    return json::Object().set("myLastPlayedDate", simpleValueSeconds(m_lastPlayedDate)).stringify();
}

IsDlcGamePieceValue::IsDlcGamePieceValue(Optional<bool> isDlc) : m_isDlc(isDlc) {}

std::string IsDlcGamePieceValue::serialized() const
{
    return json::Object().set("isDlc", m_isDlc).stringify();
}

IsVisibleInLibraryGamePieceValue::IsVisibleInLibraryGamePieceValue(Optional<bool> isVisibleInLibrary)
    : m_isVisibleInLibrary(isVisibleInLibrary)
{
}

std::string IsVisibleInLibraryGamePieceValue::serialized() const
{
    return json::Object().set("isVisibleInLibrary", m_isVisibleInLibrary).stringify();
}

DiskSizeGamePieceValue::DiskSizeGamePieceValue(DiskSizeImportState importState, Optional<std::uint64_t> diskSize,
                                               Optional<std::string> diskDrive)
    : m_importState(importState), m_diskSize(std::move(diskSize)), m_diskDrive(std::move(diskDrive))
{
}

std::string DiskSizeGamePieceValue::serialized() const
{
    // The state goes in as its value name, so readers of the text do not depend on the
    // enumerator's number.
    return json::Object()
        .set("diskDrive", m_diskDrive)
        .set("diskSize", m_diskSize)
        .set("state", fundamentals::enum_traits::EnumTraits<DiskSizeImportState>::toValueName(m_importState))
        .stringify();
}

AddedToLibraryDatesGamePieceValue::AddedToLibraryDatesGamePieceValue(Optional<EpochTimePoint> purchaseDate,
                                                                     Optional<EpochTimePoint> addedDate)
    : m_purchaseDate(std::move(purchaseDate)), m_addedDate(std::move(addedDate))
{
}

std::string AddedToLibraryDatesGamePieceValue::serialized() const
{
    // Each date is converted separately, so one can be missing while the other is present.
    return json::Object()
        .set("addedTimestamp", simpleValueSeconds(m_addedDate))
        .set("purchaseTimestamp", simpleValueSeconds(m_purchaseDate))
        .stringify();
}

SubscriptionsGamePieceValue::SubscriptionsGamePieceValue(
    std::set<external_platforms_fundamentals::SubscriptionName> subscriptions)
    : m_subscriptions(std::move(subscriptions))
{
}

std::string SubscriptionsGamePieceValue::serialized() const
{
    json::Array<json::Object> subscriptions;
    // The set is sorted and free of duplicates, so equal sets are written in the same order
    // whatever order they were filled in. With no subscriptions the array stays empty.
    for (const auto& subscription : m_subscriptions) {
        // Only names are held in this value, so both dates are set to no value for each entry.
        subscriptions.add(json::Object()
                              .set("endDate", fundamentals::nullOpt)
                              .set("name", subscription.str())
                              .set("startDate", fundamentals::nullOpt));
    }
    return json::Object().set("subscriptions", std::move(subscriptions)).stringify();
}

OriginalGameLinkGamePieceValue::OriginalGameLinkGamePieceValue(Optional<games_db_data::GameId> target)
    : m_target(std::move(target))
{
}

std::string OriginalGameLinkGamePieceValue::serialized() const
{
    // The id is turned into its text form only when there is a target; otherwise the empty
    // optional is passed on and no id is made up.
    Optional<std::string> target;
    if (m_target.hasValue()) {
        target = m_target->str();
    }
    return json::Object().set("target", target).stringify();
}

}  // namespace tolvan::user_library::internals
