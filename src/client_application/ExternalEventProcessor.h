#pragma once

#include "client_application/ExternalEvents.h"
#include "fundamentals/GameReleaseKey.h"

#include <memory>

namespace tolvan::authentication {
class UserOnlineState;
}

namespace tolvan::communication {
class ActionPublisherInterface;
}

namespace tolvan::game_tracking {
class GameTrackerInterface;
}

namespace tolvan::preferences {
class PreferencesInterface;
}

namespace tolvan::ui {
class UiEventsMonitor;
}

namespace tolvan::client_application {

class ExternalEventHandler;
class ExternalEventScheduler;
class ExternalEventSignaler;

// Turns the external events into calls on the client core, its proxy and the action bus. It owns
// nothing and keeps no state; every event is processed once, synchronously, on the main thread.
// A malformed game id, an unknown login type or an unknown event throw; everything else that
// fails is logged and ends the event.
class ExternalEventProcessor {
public:
    ExternalEventProcessor(ExternalEventHandler& handler, communication::ActionPublisherInterface& publisher,
                           ExternalEventSignaler& signaler, authentication::UserOnlineState& onlineState,
                           preferences::PreferencesInterface& preferences, ui::UiEventsMonitor& uiEventsMonitor,
                           game_tracking::GameTrackerInterface& gameTracker, ExternalEventScheduler& scheduler);

    // Dispatches on the event's class; an empty pointer or another class throws a traced error
    // "Unknown external event supplied for processing.".
    void process(const std::unique_ptr<ExternalEvent>& event) const;

    void process(const WindowsMessageExternalEvent& event) const;
    void process(const ExternalEventBundleRemoved& event) const;
    void process(const ExternalEventUpdateGameCommand& event) const;
    void process(const ExternalEventInstallGameCommand& event) const;
    void process(const InstallationScreenRequestedCommand& event) const;
    void process(const ExternalEventDlcInstalled& event) const;
    void process(const ExternalEventCampaignPayload& event) const;
    void process(const ShowViewEvent& event) const;
    void process(const ShowWindowEvent& event) const;
    void process(const HideWindowEvent& event) const;

    // The commands of a WindowsMessageExternalEvent, with the game id parsed.
    void processCommandInstalled(const WindowsMessageExternalEvent& event,
                                 const fundamentals::GameReleaseKey& releaseKey) const;
    void processCommandUninstallStart(const WindowsMessageExternalEvent& event,
                                      const fundamentals::GameReleaseKey& releaseKey) const;
    void processCommandUninstallComplete(const WindowsMessageExternalEvent& event,
                                         const fundamentals::GameReleaseKey& releaseKey) const;
    void processCommandLimitedInstallation(const WindowsMessageExternalEvent& event,
                                           const fundamentals::GameReleaseKey& releaseKey) const;
    void processCommandLaunchRunGame(const WindowsMessageExternalEvent& event,
                                     const fundamentals::GameReleaseKey& releaseKey) const;
    void processCommandPatchedExternally(const WindowsMessageExternalEvent& event,
                                         const fundamentals::GameReleaseKey& releaseKey) const;

private:
    ExternalEventHandler& m_handler;
    communication::ActionPublisherInterface& m_publisher;
    ExternalEventSignaler& m_signaler;
    authentication::UserOnlineState& m_onlineState;
    preferences::PreferencesInterface& m_preferences;
    ui::UiEventsMonitor& m_uiEventsMonitor;
    game_tracking::GameTrackerInterface& m_gameTracker;
    ExternalEventScheduler& m_scheduler;
};

}  // namespace tolvan::client_application
