#pragma once

#include "user_library/pullers/BatchPiecesRetriever.h"

namespace tolvan::user_library::internals {

// The bulk pass of the local pieces puller: product states, subscriptions, product settings with
// play tasks, purchase dates and delayed updates, each read once for all releases. The other local
// types are always read piece by piece.
class BatchLocalPiecesRetriever : public BatchPiecesRetriever {
public:
    using BatchPiecesRetriever::BatchPiecesRetriever;

    void retrieveBatch(GamePiecesCollection& request) const override;
};

}  // namespace tolvan::user_library::internals
