/*
 * Keeps launches and file changes of the same game apart with two maps under one mutex, one of
 * writers and one of launch marks. A launch is refused while a writer is entered; a writer is
 * refused by another writer, a fresh launch mark or a running process. A successful try hands out
 * a Claim, whose destruction removes the entry and wakes the waiters. Of the two waiting forms,
 * one polls at an interval and the other sleeps on the condition variable.
 */
#include "product_management/GameFileWriters.h"

#include "fundamentals/SingletonInstance.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tolvan::product_management {

// The switch has no default, so that compilers can warn about an enumerator without a case; the
// last return serves values outside the enumeration.
std::string gameFileWriterWork(GameFileWriter writer)
{
    switch (writer) {
    case GameFileWriter::Install:
        return "installed";
    case GameFileWriter::Update:
        return "updated";
    case GameFileWriter::Uninstall:
        return "uninstalled";
    }
    return "changed";
}

// Enters nothing itself: tryClaimLocked has made the entry already. The owner is held by reference
// and must outlive the claim.
GameFileWriters::Claim::Claim(GameFileWriters& owner, fundamentals::ProductId productId)
    : m_owner(owner), m_productId(std::move(productId))
{
}

GameFileWriters::Claim::~Claim()
{
    // Takes the record's mutex, which is not recursive, so a claim must not be destroyed by a
    // thread that holds it.
    m_owner.release(m_productId);
}

GameFileWriters::GameFileWriters() = default;

fundamentals::Optional<GameFileWriter> GameFileWriters::beginLaunch(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    if (const auto holder = m_writers.find(productId); holder != m_writers.end()) {
        return holder->second;
    }
    // A game has one mark: a second launch renews its time. Checking for a writer and marking
    // under one lock leaves no gap for a claim between them.
    m_launches[productId] = std::chrono::steady_clock::now();
    return {};
}

// To be called once the process can be seen by the writers' check; any earlier, a writer could
// find neither mark nor process and claim the game.
void GameFileWriters::launchEnded(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_launches.erase(productId);
}

// A snapshot that may be outdated on return; to act on a free game, use a claim.
fundamentals::Optional<GameFileWriter> GameFileWriters::writer(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    if (const auto holder = m_writers.find(productId); holder != m_writers.end()) {
        return holder->second;
    }
    return {};
}

bool GameFileWriters::launching(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    return launchingLocked(productId);
}

// The caller holds m_mutex. An expired mark counts as none though it is still in the map: after
// 119 seconds the game is launching, after 120 it is not. The steady clock keeps changes of the
// system time out of this.
bool GameFileWriters::launchingLocked(const fundamentals::ProductId& productId) const
{
    const auto launch = m_launches.find(productId);
    return launch != m_launches.end() && std::chrono::steady_clock::now() - launch->second < launchMarkLifetime;
}

std::unique_ptr<GameFileWriters::Claim> GameFileWriters::tryClaim(const fundamentals::ProductId& productId,
                                                                  GameFileWriter writer,
                                                                  const ProcessesRun& processesRun)
{
    const std::lock_guard lock(m_mutex);
    return tryClaimLocked(productId, writer, processesRun).claim;
}

// The caller holds m_mutex. An attempt with no claim, no holder and no launch means that a process
// of the game runs.
GameFileWriters::ClaimAttempt GameFileWriters::tryClaimLocked(const fundamentals::ProductId& productId,
                                                              GameFileWriter writer, const ProcessesRun& processesRun)
{
    ClaimAttempt attempt;
    if (const auto holder = m_writers.find(productId); holder != m_writers.end()) {
        attempt.holder = holder->second;
        return attempt;
    }
    if (launchingLocked(productId)) {
        attempt.launching = true;
        return attempt;
    }
    // Asked last, so the check runs only when nothing else refuses. It runs under the lock and
    // must not call back into this class, or it would deadlock. An empty function counts as no
    // process running.
    if (processesRun && processesRun()) {
        return attempt;
    }
    // Only an expired mark can still be here, since a fresh one has returned above.
    m_launches.erase(productId);
    m_writers.emplace(productId, writer);
    attempt.claim = std::make_unique<Claim>(*this, productId);
    return attempt;
}

std::unique_ptr<GameFileWriters::Claim> GameFileWriters::claim(const fundamentals::ProductId& productId,
                                                               GameFileWriter writer, const ProcessesRun& processesRun,
                                                               const GiveUp& giveUp, std::chrono::milliseconds interval,
                                                               const std::function<void()>& waiting)
{
    bool told = false;
    // Asked before each try, the first included: when it is true from the start, no claim is
    // tried. An empty function never gives up.
    while (!(giveUp && giveUp())) {
        if (auto had = tryClaim(productId, writer, processesRun)) {
            return had;
        }
        if (!told && waiting) {
            waiting();
        }
        told = true;
        // Polls because the end of a process and the expiry of a launch mark notify nobody. The
        // lock is free meanwhile, and a give-up is noticed up to one interval late.
        std::this_thread::sleep_for(interval);
    }
    return nullptr;
}

GameFileWriters::ClaimAttempt GameFileWriters::claimOnceReleasedBy(
    const fundamentals::ProductId& productId, GameFileWriter writer, const ProcessesRun& processesRun,
    const std::function<bool(GameFileWriter)>& waitedFor, std::chrono::steady_clock::time_point deadline,
    const GiveUp& giveUp, const std::function<void(GameFileWriter)>& waiting)
{
    // The give-up and the holder's news are no release: they are looked at between the tries,
    // outside the leaf lock. Each try is made under the lock the release is told under, so that a
    // release between a wait's end and the next try is not missed.
    constexpr std::chrono::milliseconds slice{50};
    bool told = false;
    for (;;) {
        ClaimAttempt attempt;
        fundamentals::Optional<GameFileWriter> tell;
        {
            std::unique_lock lock(m_mutex);
            attempt = tryClaimLocked(productId, writer, processesRun);
            // Only a writer of a kind waited for keeps the loop going; a launch, a running process
            // or another kind of writer is answered at once.
            if (attempt.claim || !attempt.holder || !waitedFor(*attempt.holder)) {
                return attempt;
            }
            const auto now = std::chrono::steady_clock::now();
            // Stands after the try, so that a deadline already passed still allows one.
            if (now >= deadline) {
                return attempt;
            }
            if (!told) {
                // The first refusal does not wait: it leaves the lock to tell the holder, then
                // tries again, as the game may have been released meanwhile.
                tell = attempt.holder;
                told = true;
            } else {
                // Frees the mutex while it sleeps, at most 50 milliseconds or what is left: with
                // 20 to go it waits 20. Waking early or for another game's release does no harm,
                // since the loop just tries again.
                m_released.wait_for(lock, std::min<std::chrono::steady_clock::duration>(slice, deadline - now));
            }
        }
        // Runs without the lock, so this callback and the give-up check may use this class.
        if (tell && waiting) {
            waiting(*tell);
        }
        if (giveUp && giveUp()) {
            return attempt;
        }
    }
}

void GameFileWriters::release(const fundamentals::ProductId& productId)
{
    {
        const std::lock_guard lock(m_mutex);
        m_writers.erase(productId);
    }
    // Wakes all waiters, as they may wait for different games and a single wake could reach the
    // wrong one. The lock is already free, so they need not block on it.
    m_released.notify_all();
}

}  // namespace tolvan::product_management

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::product_management::GameFileWriters, std::mutex>;
