#include "data_pieces/DataIds.h"

#include <atomic>

namespace tolvan::data_pieces {

namespace {

std::atomic<std::uint64_t> lastDataIdOfProcess{0};

}  // namespace

std::uint64_t nextDataId()
{
    return lastDataIdOfProcess.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace tolvan::data_pieces
