/*
 * Turns a page's tab name into its enum value by scanning a short fixed table from top to bottom.
 */
#include "frontend_communication/GameViewTabId.h"

#include <stdexcept>
#include <utility>

namespace tolvan::frontend_communication {

GameViewTabId fromString(const std::string& text)
{
    // Activity has no row, so the two directions are not symmetric: toString(Activity) gives
    // "activity", which reads back as ActivityFeed.
    static const std::pair<const char*, GameViewTabId> tabs[] = {
        {"activity", GameViewTabId::ActivityFeed}, {"gamehub", GameViewTabId::Gamehub},
        {"captures", GameViewTabId::Captures},     {"extras", GameViewTabId::Extras},
        {"store", GameViewTabId::Store},           {"shortcuts", GameViewTabId::Shortcuts},
    };
    for (const auto& [name, tab] : tabs) {
        if (text == name) {
            return tab;
        }
    }
    throw std::logic_error("Unrecognized TabId value: " + text);
}

}  // namespace tolvan::frontend_communication
