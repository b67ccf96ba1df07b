#include "preferences/WindowBehaviours.h"

namespace tolvan::fundamentals::enum_traits {

std::string EnumTraits<preferences::WhenClosingMainWindow>::toDescription(const E& value)
{
    switch (value) {
    case E::MinimizeToTray:
        return "minimize to tray";
    case E::ExitTolvan:
        return "exit QOV TOLVAN";
    }
    throwUnrecognisedEnumerator(value);
}

std::string EnumTraits<preferences::WhenLaunchingGame>::toDescription(const E& value)
{
    switch (value) {
    case E::DoNothing:
        return "do nothing";
    case E::MinimizeToTaskbar:
        return "minimize to taskbar";
    case E::MinimizeToTray:
        return "minimize to tray";
    }
    throwUnrecognisedEnumerator(value);
}

std::string EnumTraits<preferences::WhenMinimizingMainWindow>::toDescription(const E& value)
{
    switch (value) {
    case E::MinimizeToTaskbar:
        return "minimize to taskbar";
    case E::MinimizeToTray:
        return "minimize to tray";
    }
    throwUnrecognisedEnumerator(value);
}

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::preferences {
namespace {

template <typename E>
E windowBehaviourFromText(const std::string& text)
{
    const auto value = fundamentals::enum_traits::EnumTraits<E>::tryFromValueName(text);
    if (!value.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<E>(text);
    }
    return *value;
}

}  // namespace

WhenClosingMainWindow toWhenClosingMainWindow(const std::string& text)
{
    return windowBehaviourFromText<WhenClosingMainWindow>(text);
}

WhenLaunchingGame toWhenLaunchingGame(const std::string& text)
{
    return windowBehaviourFromText<WhenLaunchingGame>(text);
}

WhenMinimizingMainWindow toWhenMinimizingMainWindow(const std::string& text)
{
    return windowBehaviourFromText<WhenMinimizingMainWindow>(text);
}

std::ostream& operator<<(std::ostream& stream, const WhenClosingMainWindow& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const WhenLaunchingGame& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const WhenMinimizingMainWindow& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::preferences
