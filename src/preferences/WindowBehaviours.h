#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// What the main window does when it is closed or minimised and when a game is launched. Value 0 is
// the default of each setting; the settings store the value names.
namespace tolvan::preferences {

enum class WhenClosingMainWindow : std::int32_t {
    MinimizeToTray = 0,
    ExitTolvan = 1,
};

enum class WhenLaunchingGame : std::int32_t {
    DoNothing = 0,
    MinimizeToTaskbar = 1,
    MinimizeToTray = 2,
};

enum class WhenMinimizingMainWindow : std::int32_t {
    MinimizeToTaskbar = 0,
    MinimizeToTray = 1,
};

}  // namespace tolvan::preferences

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<preferences::WhenClosingMainWindow> : ValueNameTable<preferences::WhenClosingMainWindow> {
    using E = preferences::WhenClosingMainWindow;
    static constexpr std::string_view typeName = "WhenClosingMainWindow";
    static constexpr ValueName<E> valueNames[] = {{E::MinimizeToTray, "minimizeToTray"}, {E::ExitTolvan, "exitTolvan"}};
    static std::string toDescription(const E& value);
};

template <>
struct EnumTraits<preferences::WhenLaunchingGame> : ValueNameTable<preferences::WhenLaunchingGame> {
    using E = preferences::WhenLaunchingGame;
    static constexpr std::string_view typeName = "WhenLaunchingGame";
    static constexpr ValueName<E> valueNames[] = {{E::DoNothing, "doNothing"},
                                                  {E::MinimizeToTaskbar, "minimizeToTaskbar"},
                                                  {E::MinimizeToTray, "minimizeToTray"}};
    static std::string toDescription(const E& value);
};

template <>
struct EnumTraits<preferences::WhenMinimizingMainWindow> : ValueNameTable<preferences::WhenMinimizingMainWindow> {
    using E = preferences::WhenMinimizingMainWindow;
    static constexpr std::string_view typeName = "WhenMinimizingMainWindow";
    static constexpr ValueName<E> valueNames[] = {{E::MinimizeToTaskbar, "minimizeToTaskbar"},
                                                  {E::MinimizeToTray, "minimizeToTray"}};
    static std::string toDescription(const E& value);
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::preferences {

// The value whose name equals the text exactly; any other text throws std::logic_error
// "Unrecognized WhenClosingMainWindow value: " and the text (likewise for the other two).
WhenClosingMainWindow toWhenClosingMainWindow(const std::string& text);
WhenLaunchingGame toWhenLaunchingGame(const std::string& text);
WhenMinimizingMainWindow toWhenMinimizingMainWindow(const std::string& text);

std::ostream& operator<<(std::ostream& stream, const WhenClosingMainWindow& value);
std::ostream& operator<<(std::ostream& stream, const WhenLaunchingGame& value);
std::ostream& operator<<(std::ostream& stream, const WhenMinimizingMainWindow& value);

}  // namespace tolvan::preferences
