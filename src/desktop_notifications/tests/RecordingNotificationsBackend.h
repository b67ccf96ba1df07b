#pragma once

#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/internals/DesktopNotificationsImplInterface.h"
#include "fundamentals/Language.h"
#include "game_tracking/GameTrackerInterface.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::desktop_notifications::testing_support {

// A backend that keeps what the notification service handed it: the cards in order and every
// setting, and answers nothing by itself. Tests answer a card through its handleResponse.
class RecordingNotificationsBackend : public internals::DesktopNotificationsImplInterface {
public:
    void close() override { calls.push_back("close"); }
    void createWindow(DesktopNotificationsLocation where, const fundamentals::language::Language& in,
                      unsigned char level) override
    {
        calls.push_back("create " + locationToString(where));
        location = where;
        language = in;
        volume = level;
    }
    void addNotification(const std::shared_ptr<DesktopNotification>& notification) override
    {
        cards.push_back(notification);
    }
    void changeLocation(DesktopNotificationsLocation where) override
    {
        calls.push_back("location " + locationToString(where));
        location = where;
    }
    void changeLanguage(const fundamentals::language::Language& in) override { language = in; }
    void changeVolume(unsigned char level) override { volume = level; }
    void changeVisibility(bool visible) override { calls.push_back(visible ? "visible" : "hidden"); }

    // The title and image of a game card; the count as text and no image for a scan card.
    static std::pair<std::string, std::string> titleAndImage(const DesktopNotification& card)
    {
        if (const auto* game = dynamic_cast<const GameNotification*>(&card)) {
            return {game->gameName(), game->gameIcon()};
        }
        if (const auto* scan = dynamic_cast<const ScanAndImportNotification*>(&card)) {
            return {std::to_string(scan->importedGamesCount()), std::string()};
        }
        return {};
    }

    std::vector<std::shared_ptr<DesktopNotification>> cards;
    std::vector<std::string> calls;
    DesktopNotificationsLocation location = DesktopNotificationsLocation::TopRight;
    fundamentals::language::Language language = fundamentals::language::Language::NeutralLanguage;
    unsigned char volume = 0;
};

// A game tracker whose one game runs while the test says so.
class SettableGameTracker : public game_tracking::GameTrackerInterface {
public:
    bool isTrackingGame(const fundamentals::GameReleaseKey&) const override { return running; }
    std::map<fundamentals::GameReleaseKey, std::chrono::minutes> gameTime() const override { return {}; }
    std::vector<fundamentals::GameReleaseKey> trackedGames() const override
    {
        return running ? std::vector<fundamentals::GameReleaseKey>{fundamentals::GameReleaseKey("qov_1")}
                       : std::vector<fundamentals::GameReleaseKey>{};
    }
    std::vector<fundamentals::GameReleaseKey> syncingGames() const override { return {}; }
    bool running = false;
};

}  // namespace tolvan::desktop_notifications::testing_support
