#pragma once

namespace tolvan::fundamentals {
struct SingleGameMode;
}

namespace tolvan::user_library {

// Turns game-data-changed events into piece refreshes. No event source feeds it in this client yet,
// so its main-thread step has nothing to do.
class GameDataObserver {
public:
    explicit GameDataObserver(const fundamentals::SingleGameMode& singleGameMode) : m_singleGameMode(singleGameMode) {}

    void serviceCalls() {}

private:
    const fundamentals::SingleGameMode& m_singleGameMode;
};

}  // namespace tolvan::user_library
