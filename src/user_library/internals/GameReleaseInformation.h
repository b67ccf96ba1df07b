#pragma once

#include "external_platforms_fundamentals/SubscriptionName.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {

// The changes to one release of the user's library that the client sends to the library service.
// Every field says what to do with it on the service (leave it, clear it or set it) besides its
// value. Copyable and movable member by member.
class GameReleaseInformation {
public:
    enum class Action : std::int32_t {
        // The field is not sent and stays as the service has it.
        NoChange = 0,
        // The field is cleared (sent as null).
        Unset = 1,
        // The field is set to the value, which must then be present.
        Set = 2,
    };

    // One field: its value (ignored unless the action is Set) and what to do with it.
    template <typename T>
    struct Value {
        fundamentals::Optional<T> value;
        Action action = Action::NoChange;
    };

    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    // Every field without a value and left unchanged.
    explicit GameReleaseInformation(fundamentals::GameReleaseKey grk);

    const fundamentals::GameReleaseKey& grk() const { return m_grk; }

    // True when any of the fifteen fields is to be cleared or set; the values are not looked at.
    bool hasAnyInformation() const;

    Value<std::string> title;
    Value<std::string> sortingTitle;
    Value<std::vector<std::string>> tags;
    Value<std::uint8_t> myRating;
    Value<std::string> comment;
    Value<bool> hidden;
    Value<std::string> summary;
    Value<std::vector<std::string>> developers;
    Value<std::vector<std::string>> publishers;
    Value<std::vector<std::string>> genres;
    Value<std::vector<std::string>> themes;
    Value<TimePoint> releaseDate;
    // A text the service has no field for: copied and counted like the others, never sent.
    Value<std::string> spareText;
    Value<bool> owned;
    Value<std::vector<external_platforms_fundamentals::SubscriptionName>> subscriptions;

private:
    fundamentals::GameReleaseKey m_grk;
};

}  // namespace tolvan::user_library::internals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::user_library::internals::GameReleaseInformation::Action>
    : ValueNameTable<tolvan::user_library::internals::GameReleaseInformation::Action> {
    using E = tolvan::user_library::internals::GameReleaseInformation::Action;
    static constexpr std::string_view typeName = "GameReleaseInformation::Action";
    static constexpr ValueName<E> valueNames[] = {
        {E::NoChange, "NoChange"},
        {E::Unset, "Unset"},
        {E::Set, "Set"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library::internals {

// Stream output: the value name.
std::ostream& operator<<(std::ostream& stream, const GameReleaseInformation::Action& value);

}  // namespace tolvan::user_library::internals
