#pragma once

#include "file_system/Path.h"
#include "fundamentals/Optional.h"
#include "offline_products/MiniManifestLoader.h"
#include "product_management/InstalledProduct.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan::task::internals {

// The folder of redistributables an installation leaves in the game's folder, "__redist".
file_system::Path redistributablesFolder(const std::string& installationPath);

// Reads the mini-manifest folders of the start-up's products on a few threads a little ahead of
// the loop that examines them in order: listing the folders and reading their files is most of
// the loop's time, nearly all of it waiting on the system. The reading, the parsing of the plain
// texts and the looks for files (primary play tasks, the "__redist" folder) move; logging and every
// decision stay with the load in the loop.
//
// A product under a lock is not read ahead, and a reading is handed out with the number of locks
// the product had when it began: the loop uses it only when its own lock on the product is the
// next one, so that no operation can have changed the product's files since. The threads end
// with the object.
class MiniManifestReadAhead {
public:
    struct Reading {
        unsigned long long lockCount = 0;
        offline_products::MiniManifestFolderReading files;
        // No "__redist" folder was in the game's folder.
        bool redistributablesMissing = false;
    };

    explicit MiniManifestReadAhead(const std::vector<product_management::InstalledProduct>& products);
    ~MiniManifestReadAhead();
    MiniManifestReadAhead(const MiniManifestReadAhead&) = delete;
    MiniManifestReadAhead& operator=(const MiniManifestReadAhead&) = delete;

    // The reading of the product at the position when it is done; empty when there is none (yet).
    // The loop takes the positions in order; those before it are dropped and not read any more.
    fundamentals::Optional<Reading> take(std::size_t position);

private:
    void readProducts();

    // The paths and ids copied, so that the threads share nothing with the loop but the slots.
    struct Wanted {
        fundamentals::ProductId productId;
        std::string installationPath;
    };
    std::vector<Wanted> m_wanted;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by the mutex: one slot per product, the next position to read and the first the loop
    // has not taken.
    std::vector<fundamentals::Optional<Reading>> m_readings;
    std::size_t m_nextToRead = 0;
    std::size_t m_taken = 0;
    std::size_t m_waiting = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace tolvan::task::internals
