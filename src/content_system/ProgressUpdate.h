#pragma once

#include "fundamentals/Optional.h"
#include "scheduling/JobRecords.h"

#include <cstdint>

namespace tolvan::content_system {

// One report of a product download's progress: the phase (allocating, downloading and verifying,
// patching, verifying patched files) and three fractions between 0 and 1.
struct ProgressUpdate {
    scheduling::ProductOperationPhase phase = scheduling::ProductOperationPhase::None;
    float downloadProgress = 0;
    float patchingProgress = 0;
    float verificationProgress = 0;
    // Whether the download is sending a request again that failed or timed out, and has not had
    // its answer yet.
    bool retrying = false;
    // Whether every CDN has stopped answering and the download waits for the network, and how long
    // no CDN has answered then (whole seconds).
    bool waitingForNetwork = false;
    std::uint32_t secondsWithoutAnswer = 0;
    // While the files are all in place and the install waits for the content service's answer
    // before it records the game: how long it has waited (whole seconds).
    fundamentals::Optional<std::uint32_t> secondsWaitingForContentService = {};

    friend bool operator==(const ProgressUpdate&, const ProgressUpdate&) = default;
};

}  // namespace tolvan::content_system
