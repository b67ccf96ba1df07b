/*
 * Turns the records that platforms report into text, reads two of their enums back from text, and
 * collects release keys from games. Incoming text has to match a known name exactly, otherwise the
 * reader throws. The stream operators hold no formatting of their own: they forward to the enum
 * traits and the toString specialisations at the end, so a change there shows up in streams as
 * well.
 */
#include "external_platforms_fundamentals/GameRecords.h"

#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/TimePointToString.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::external_platforms_fundamentals {
namespace {

// Accepts any time point type that toString can write, and looks at the value only after hasValue
// has confirmed it.
template <typename TimePoint>
std::string localTimeOrNull(const fundamentals::Optional<TimePoint>& time)
{
    return time.hasValue() ? fundamentals::string_algorithms::toString(*time) : std::string("<NULL>");
}

}  // namespace

LicenseType toLicenseType(const std::string& text)
{
    const auto value = fundamentals::enum_traits::EnumTraits<LicenseType>::tryFromValueName(text);
    // An unknown name arrives as an empty optional; the throw here keeps the dereference below
    // from touching it.
    if (!value.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<LicenseType>(text);
    }
    return *value;
}

std::vector<fundamentals::GameReleaseKey> toGameReleaseKeys(const std::vector<ImportedGame>& games)
{
    std::vector<fundamentals::GameReleaseKey> keys;
    keys.reserve(games.size());
    // Duplicates stay, so the key at index i belongs to the game at index i.
    for (const ImportedGame& game : games) {
        keys.push_back(game.releaseKey);
    }
    return keys;
}

// Does not mirror toValueName fully: the value 3 is written as "Running|Installed", and that text
// is refused here.
LocalGameState toLocalGameState(const std::string& text)
{
    if (text == "None") {
        return LocalGameState::None;
    }
    if (text == "Installed") {
        return LocalGameState::Installed;
    }
    if (text == "Running") {
        return LocalGameState::Running;
    }
    fundamentals::enum_traits::throwUnrecognisedText<LocalGameState>(text);
}

std::ostream& operator<<(std::ostream& stream, const LocalGameState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const Subscription& subscription)
{
    return stream << fundamentals::string_algorithms::toString(subscription);
}

std::ostream& operator<<(std::ostream& stream, const SubscriptionGame& game)
{
    return stream << fundamentals::string_algorithms::toString(game);
}

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {

std::string EnumTraits<external_platforms_fundamentals::LocalGameState>::toValueName(
    const external_platforms_fundamentals::LocalGameState& value)
{
    using external_platforms_fundamentals::LocalGameState;
    // The bits are tested one by one instead of comparing the whole value, so unknown bits do no
    // harm: 5 gives "Installed" and 4 gives "None".
    const bool running = hasLocalGameStateFlag(value, LocalGameState::Running);
    const bool installed = hasLocalGameStateFlag(value, LocalGameState::Installed);
    if (running && installed) {
        return "Running|Installed";
    }
    if (running) {
        return "Running";
    }
    return installed ? "Installed" : "None";
}

std::string EnumTraits<external_platforms_fundamentals::SubscriptionDiscovery>::toValueName(
    const external_platforms_fundamentals::SubscriptionDiscovery& value)
{
    // This enum has no bitwise operators or flag helper, hence the cast. The masks below repeat
    // the values of Automatic and UserEnabled and must change along with them; 3 gives
    // "Automatic|UserEnabled".
    const auto bits = static_cast<std::uint32_t>(value);
    const bool automatic = (bits & 0x1U) != 0;
    const bool userEnabled = (bits & 0x2U) != 0;
    if (automatic && userEnabled) {
        return "Automatic|UserEnabled";
    }
    if (automatic) {
        return "Automatic";
    }
    return userEnabled ? "UserEnabled" : "None";
}

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals::string_algorithms {

template <>
std::string
toString<external_platforms_fundamentals::Subscription>(const external_platforms_fundamentals::Subscription& value)
{
    // Only the end time is turned into text beforehand; isOwned is passed as an Optional and
    // relies on the formatter for that type.
    return fmt::format("name: '{}', is owned: {}, end time: {}, subscription_discovery: {}", value.name, value.isOwned,
                       external_platforms_fundamentals::localTimeOrNull(value.endTime), value.subscriptionDiscovery);
}

template <>
std::string toString<external_platforms_fundamentals::SubscriptionGame>(
    const external_platforms_fundamentals::SubscriptionGame& value)
{
    // Named arguments bind each value to its placeholder by name, so reordering them cannot swap
    // the two times. The quotes belong to the pattern, so an absent title reads title='<NULL>'.
    return fmt::format("key={key}, title='{title}', start time={startTime}, end time={endTime}",
                       fmt::arg("key", value.key), fmt::arg("title", value.title),
                       fmt::arg("startTime", external_platforms_fundamentals::localTimeOrNull(value.startTime)),
                       fmt::arg("endTime", external_platforms_fundamentals::localTimeOrNull(value.endTime)));
}

}  // namespace tolvan::fundamentals::string_algorithms
