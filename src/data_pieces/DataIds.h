#pragma once

#include <cstdint>

namespace tolvan::data_pieces {

// The next data id of the process: every piece factory numbers its pieces from this one counter,
// so that a piece made later is younger than any made before it, whichever factory made them. The
// first id is 1; any thread may ask.
std::uint64_t nextDataId();

}  // namespace tolvan::data_pieces
