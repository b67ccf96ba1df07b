#include "product_management/GameFileWriters.h"

#include "fundamentals/SingletonInstance.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tolvan::product_management {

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

GameFileWriters::Claim::Claim(GameFileWriters& owner, fundamentals::ProductId productId)
    : m_owner(owner), m_productId(std::move(productId))
{
}

GameFileWriters::Claim::~Claim()
{
    m_owner.release(m_productId);
}

GameFileWriters::GameFileWriters() = default;

fundamentals::Optional<GameFileWriter> GameFileWriters::beginLaunch(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    if (const auto holder = m_writers.find(productId); holder != m_writers.end()) {
        return holder->second;
    }
    m_launches[productId] = std::chrono::steady_clock::now();
    return {};
}

void GameFileWriters::launchEnded(const fundamentals::ProductId& productId)
{
    const std::lock_guard lock(m_mutex);
    m_launches.erase(productId);
}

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
    if (m_writers.count(productId) != 0 || launchingLocked(productId) || (processesRun && processesRun())) {
        return nullptr;
    }
    m_launches.erase(productId);
    m_writers.emplace(productId, writer);
    return std::make_unique<Claim>(*this, productId);
}

std::unique_ptr<GameFileWriters::Claim> GameFileWriters::claim(const fundamentals::ProductId& productId,
                                                               GameFileWriter writer, const ProcessesRun& processesRun,
                                                               const GiveUp& giveUp, std::chrono::milliseconds interval,
                                                               const std::function<void()>& waiting)
{
    bool told = false;
    while (!(giveUp && giveUp())) {
        if (auto had = tryClaim(productId, writer, processesRun)) {
            return had;
        }
        if (!told && waiting) {
            waiting();
        }
        told = true;
        std::this_thread::sleep_for(interval);
    }
    return nullptr;
}

bool GameFileWriters::waitUntilNotHeldBy(const fundamentals::ProductId& productId,
                                         const std::function<bool(GameFileWriter)>& held,
                                         std::chrono::steady_clock::time_point deadline, const GiveUp& giveUp)
{
    // The give-up is no release: it is looked at between slices of the wait, outside the leaf lock.
    constexpr std::chrono::milliseconds slice{50};
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            const auto holder = m_writers.find(productId);
            if (holder == m_writers.end() || !held(holder->second)) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return false;
            }
            m_released.wait_for(lock, std::min<std::chrono::steady_clock::duration>(slice, deadline - now));
        }
        if (giveUp && giveUp()) {
            return false;
        }
    }
}

void GameFileWriters::release(const fundamentals::ProductId& productId)
{
    {
        const std::lock_guard lock(m_mutex);
        m_writers.erase(productId);
    }
    m_released.notify_all();
}

}  // namespace tolvan::product_management

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::product_management::GameFileWriters, std::mutex>;
