/*
 * Defines the states and events of a game import collector, their printed names and the error for
 * an event that does not fit the state. The enums carry no order of their own: the transition
 * table in the collector's source decides which event is accepted where. The EnumTraits
 * specialisations supply the names and must stand before the stream operators that use them.
 */
#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::user_library::internals {

// Where a platform's import stands in a game import collector.
enum class GameImportCollectorState : std::int32_t {
    Start = 0,
    // The owned games are in, and it is still open whether subscriptions will follow.
    PendingSubscriptionsImport = 1,
    // Kept through every reported subscription until the finished event.
    ImportingSubscriptions = 2,
    // Final: no event leads out of it.
    End = 3,
};

// The import events a game import collector accepts, each only in some states.
enum class GameImportCollectorTransition : std::int32_t {
    ImportedOwnedReleases = 0,
    ImportingSubscriptionsStarted = 1,
    // Accepted only in PendingSubscriptionsImport, and leads straight to End.
    ImportingSubscriptionsNotSupported = 2,
    ImportedSubscriptionReleases = 3,
    ImportingSubscriptionReleasesFinished = 4,
};

}  // namespace tolvan::user_library::internals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::user_library::internals::GameImportCollectorState>
    : ValueNameTable<tolvan::user_library::internals::GameImportCollectorState> {
    using E = tolvan::user_library::internals::GameImportCollectorState;
    static constexpr std::string_view typeName = "GameImportCollectorState";
    // Nothing derives these rows from the enum, so a new state needs its row added by hand.
    static constexpr ValueName<E> valueNames[] = {
        {E::Start, "Start"},
        {E::PendingSubscriptionsImport, "PendingSubscriptionsImport"},
        {E::ImportingSubscriptions, "ImportingSubscriptions"},
        {E::End, "End"},
    };
};

template <>
struct EnumTraits<tolvan::user_library::internals::GameImportCollectorTransition>
    : ValueNameTable<tolvan::user_library::internals::GameImportCollectorTransition> {
    using E = tolvan::user_library::internals::GameImportCollectorTransition;
    static constexpr std::string_view typeName = "GameImportCollectorTransition";
    static constexpr ValueName<E> valueNames[] = {
        {E::ImportedOwnedReleases, "ImportedOwnedReleases"},
        {E::ImportingSubscriptionsStarted, "ImportingSubscriptionsStarted"},
        {E::ImportingSubscriptionsNotSupported, "ImportingSubscriptionsNotSupported"},
        {E::ImportedSubscriptionReleases, "ImportedSubscriptionReleases"},
        {E::ImportingSubscriptionReleasesFinished, "ImportingSubscriptionReleasesFinished"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library::internals {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const GameImportCollectorState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

inline std::ostream& operator<<(std::ostream& stream, const GameImportCollectorTransition& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// An import event the collector's state does not accept: "Invalid GameImportCollector transition
// '{transition}' from state '{state}'".
class InvalidGameImportCollectorTransition : public error_handling::TracedError {
public:
    // Takes the state first, although the message names the transition first. The two enum types
    // differ, so swapped arguments do not compile.
    InvalidGameImportCollectorTransition(GameImportCollectorState state, GameImportCollectorTransition transition);
};

}  // namespace tolvan::user_library::internals
