#pragma once

#include "user_library/pullers/BatchPiecesRetriever.h"

namespace tolvan::user_library::internals {

// The bulk pass of the cached pieces puller: the piece cache, play times, achievements, release
// properties, cached images, tags, hidden flags and last played dates, each read once for all
// releases. "goodies", "changelog" and "parent" are left to the single reads.
class BatchCachedPiecesRetriever : public BatchPiecesRetriever {
public:
    using BatchPiecesRetriever::BatchPiecesRetriever;

    void retrieveBatch(GamePiecesCollection& request) const override;
};

}  // namespace tolvan::user_library::internals
