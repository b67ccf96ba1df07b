#include "client_core/tasks/internals/MiniManifestReadAhead.h"

#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "product_management/ProductLocker.h"
#include "threads/UsableCores.h"

#include <algorithm>

namespace tolvan::task::internals {
namespace {

// Fewer products are read by the loop alone: starting the threads would cost more than it saves.
constexpr std::size_t readAheadMinimumProducts = 8;
constexpr unsigned readAheadMaximumThreads = 4;
// How far the threads may get ahead of the loop, so that a reading is at most a few products old.
constexpr std::size_t readAheadWindow = 128;
// Threads held up by the window are woken each time the loop has taken this many more positions:
// waking them for every product cost the loop more than the reading they took off it.
constexpr std::size_t readAheadWakeEvery = 16;

// An empty path has no folder to look in, nor has a text that is no path: the loop decides on them.
bool redistributablesMissing(const std::string& installationPath)
{
    try {
        return !installationPath.empty() && !redistributablesFolder(installationPath).doesExist();
    } catch (const std::exception&) {
        return false;
    }
}

unsigned readAheadThreads(std::size_t products)
{
    if (products < readAheadMinimumProducts) {
        return 0;
    }
    return std::clamp(threads::usableCores(), 1U, readAheadMaximumThreads);
}

}  // namespace

file_system::Path redistributablesFolder(const std::string& installationPath)
{
    return file_system::Path(fundamentals::path_algorithms::appendPath(installationPath, "__redist"));
}

MiniManifestReadAhead::MiniManifestReadAhead(const std::vector<product_management::InstalledProduct>& products)
    : m_readings(products.size())
{
    m_wanted.reserve(products.size());
    for (const auto& product : products) {
        m_wanted.push_back({product.productId(), product.installPath()});
    }
    const unsigned threads = readAheadThreads(products.size());
    for (unsigned index = 0; index < threads; ++index) {
        try {
            m_threads.emplace_back([this] { readProducts(); });
        } catch (const std::system_error&) {
            // The threads already started read ahead; the loop reads the rest itself.
            break;
        }
    }
}

MiniManifestReadAhead::~MiniManifestReadAhead()
{
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& thread : m_threads) {
        thread.join();
    }
}

fundamentals::Optional<MiniManifestReadAhead::Reading> MiniManifestReadAhead::take(std::size_t position)
{
    fundamentals::Optional<Reading> reading;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (position >= m_readings.size()) {
            return {};
        }
        for (std::size_t earlier = m_taken; earlier < position; ++earlier) {
            m_readings[earlier] = fundamentals::nullOpt;
        }
        m_taken = std::max(m_taken, position + 1);
        // A reading not done yet is not waited for: on a busy machine its thread may not run for a
        // while, and the loop reads the folder itself in less time. The threads go on after it.
        reading = std::move(m_readings[position]);
        m_readings[position] = fundamentals::nullOpt;
        wake = m_waiting > 0 && position % readAheadWakeEvery == 0;
    }
    if (wake) {
        m_changed.notify_all();
    }
    return reading;
}

void MiniManifestReadAhead::readProducts()
{
    for (;;) {
        std::size_t position = 0;
        {
            std::unique_lock<std::mutex> held(m_mutex);
            ++m_waiting;
            m_changed.wait(held, [this] {
                return m_stopping || m_nextToRead >= m_wanted.size() || m_nextToRead < m_taken + readAheadWindow;
            });
            --m_waiting;
            if (m_stopping || m_nextToRead >= m_wanted.size()) {
                return;
            }
            // Positions the loop has passed are not read any more.
            m_nextToRead = std::max(m_nextToRead, m_taken);
            if (m_nextToRead >= m_wanted.size()) {
                return;
            }
            position = m_nextToRead++;
        }
        fundamentals::Optional<Reading> reading;
        try {
            const Wanted& wanted = m_wanted[position];
            if (const auto count = product_management::ProductLocker::Instance().freeLockCount(wanted.productId)) {
                reading = Reading{*count, offline_products::readMiniManifestFolder(wanted.installationPath),
                                  redistributablesMissing(wanted.installationPath)};
            }
        } catch (const std::exception&) {
            // Left to the loop, which reads the folder itself and meets whatever failed here.
        }
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (position >= m_taken) {
            m_readings[position] = std::move(reading);
        }
    }
}

}  // namespace tolvan::task::internals
