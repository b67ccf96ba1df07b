#pragma once

#include "communication/ActionPublisher.h"

#include <memory>

namespace tolvan::fundamentals {
struct SingleGameMode;
template <typename T>
class ConcurrentQueue;
}  // namespace tolvan::fundamentals

namespace tolvan::client_base {
struct GameDataChangedEvent;
}

namespace tolvan::user_library {

// Turns the game-data changes that components all over the client push onto the process-wide queue
// into piece requests for exactly the pieces each change affects: a fill (answered from the cheapest
// source), an update (pulled again and cached), an update of externally cached pieces and an update
// of the pieces that do not come from the games database. Main thread only; producers on any thread
// push onto the queue.
class GameDataObserver : public communication::ActionPublisher {
public:
    using EventQueue = fundamentals::ConcurrentQueue<client_base::GameDataChangedEvent>;

    // Takes the queue of game-data changes from the registry, which throws while it is not registered:
    // the application registers it before it builds the client core.
    explicit GameDataObserver(const fundamentals::SingleGameMode& singleGameMode);
    ~GameDataObserver() override;

    // Handles every event queued so far, oldest first; nothing once the queue is gone.
    void serviceCalls();
    // Publishes the piece requests of one event, each only when it asks for a piece; the update of
    // externally cached pieces never in single-game mode.
    void gameChanged(const client_base::GameDataChangedEvent& event);

private:
    const fundamentals::SingleGameMode& m_singleGameMode;
    std::weak_ptr<EventQueue> m_queue;
};

}  // namespace tolvan::user_library
