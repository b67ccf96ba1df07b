#pragma once

#include <cstdint>

namespace tolvan::communication {

// The fixed ids of the process-wide message queues, each for one element type.
enum class MessageQueueId : std::uint32_t {
    // client_base::GameDataChangedEvent
    GameDataChanged = 0,
    // Poco::JSON::Object
    Metrics = 2,
    // external_platforms_fundamentals::ImportExternalPlatformsDataEvent
    ImportExternalPlatformsData = 3,
    // fundamentals::GameReleaseKey
    DiskSizeImport = 4,
};

}  // namespace tolvan::communication
