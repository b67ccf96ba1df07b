#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Singleton.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvan::product_management {

// What changes a game's files.
enum class GameFileWriter { Install, Update, Uninstall };

// "installed", "updated", "uninstalled": how the line a refused launch prints names the work.
std::string gameFileWriterWork(GameFileWriter writer);

// The process-wide record of which games have their files being changed and which are being
// launched, so that neither begins while the other is under way: no file of a game changes while
// a process of it runs, and no launch starts a game whose files are being changed. A writer waits
// until the game has ended; a launch is refused while a writer holds the game. Any thread may call
// it; its mutex is a leaf lock, held only inside each operation (the check of running processes
// that a writer passes runs under it, so that a launch cannot come between the check and the
// writer's claim).
class GameFileWriters : public fundamentals::Singleton<GameFileWriters, std::mutex> {
public:
    // The hold of one writer on one game; the game is free again when it is destroyed (any thread).
    class Claim {
    public:
        Claim(GameFileWriters& owner, fundamentals::ProductId productId);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        const fundamentals::ProductId& productId() const { return m_productId; }

    private:
        GameFileWriters& m_owner;
        fundamentals::ProductId m_productId;
    };

    // Whether a process of the game runs now (for a writer's check).
    using ProcessesRun = std::function<bool()>;
    // Whether the writer is to give up waiting (its abort).
    using GiveUp = std::function<bool()>;

    GameFileWriters();

    // Marks the game as being launched, unless a writer holds it: then the writer that does, and the
    // game is not marked. The mark ends with launchEnded, or once `launchMarkLifetime` has passed
    // (a launch that never reported its end does not hold the game's writers off for ever).
    fundamentals::Optional<GameFileWriter> beginLaunch(const fundamentals::ProductId& productId);
    // The launch has started the game's process (which the writers' checks see from then on) or
    // failed; no-op without a mark.
    void launchEnded(const fundamentals::ProductId& productId);

    // The writer that holds the game, if any.
    fundamentals::Optional<GameFileWriter> writer(const fundamentals::ProductId& productId) const;
    // Whether the game is being launched.
    bool launching(const fundamentals::ProductId& productId) const;

    // The game for the writer when neither another writer holds it, nor a launch of it is under
    // way, nor `processesRun` says a process of it runs; empty (and nothing held) otherwise.
    std::unique_ptr<Claim> tryClaim(const fundamentals::ProductId& productId, GameFileWriter writer,
                                    const ProcessesRun& processesRun);
    // Waits, trying every `interval`, until the claim is had; `waiting` is called once, before the
    // first wait, when it is not had at once. Empty when `giveUp` says so first.
    std::unique_ptr<Claim> claim(const fundamentals::ProductId& productId, GameFileWriter writer,
                                 const ProcessesRun& processesRun, const GiveUp& giveUp,
                                 std::chrono::milliseconds interval, const std::function<void()>& waiting = {});
    // A claim tried, and when it was not had, what refused it, as seen under the same lock as the
    // try: the writer that held the game, else a launch of it under way, else a process of it.
    struct ClaimAttempt {
        std::unique_ptr<Claim> claim;
        fundamentals::Optional<GameFileWriter> holder;
        bool launching = false;
    };
    // The game for the writer, as tryClaim; while a writer of the kinds `waitedFor` says holds it,
    // tried again at each release of a game's files until `deadline` (once when it has passed), or
    // until `giveUp` says so, which is looked at every few tens of milliseconds. `waiting` is told
    // the holder once, before the first wait. `waitedFor` runs under the record's lock.
    ClaimAttempt claimOnceReleasedBy(const fundamentals::ProductId& productId, GameFileWriter writer,
                                     const ProcessesRun& processesRun,
                                     const std::function<bool(GameFileWriter)>& waitedFor,
                                     std::chrono::steady_clock::time_point deadline, const GiveUp& giveUp,
                                     const std::function<void(GameFileWriter)>& waiting = {});

    static constexpr std::chrono::minutes launchMarkLifetime{2};

private:
    void release(const fundamentals::ProductId& productId);
    // tryClaim under the record's lock, saying what refused it.
    ClaimAttempt tryClaimLocked(const fundamentals::ProductId& productId, GameFileWriter writer,
                                const ProcessesRun& processesRun);
    bool launchingLocked(const fundamentals::ProductId& productId) const;

    std::map<fundamentals::ProductId, GameFileWriter> m_writers;
    std::map<fundamentals::ProductId, std::chrono::steady_clock::time_point> m_launches;
    mutable std::mutex m_mutex;
    // Told at each release, for the waits of claimOnceReleasedBy.
    std::condition_variable m_released;
};

}  // namespace tolvan::product_management

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::product_management::GameFileWriters, std::mutex>;
