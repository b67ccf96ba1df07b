#pragma once

#include "data_pieces/DataPiecesPullerEnvironment.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <functional>
#include <vector>

namespace tolvan::scheduling {
class SubSystemControllerInterface;
class JobStateMonitorInterface;
}  // namespace tolvan::scheduling
namespace tolvan::external_platforms {
class ExternalPlatformsControllerInterface;
}
namespace tolvan::product_management {
class InstalledProduct;
}
namespace tolvan::game_tracking {
class GameTrackerInterface;
}
namespace tolvan::website_data {
class ProductImagesManager;
}
namespace tolvan::cloud_storage {
class CloudSavesSynchronizerInterface;
}
namespace tolvan::user_library::internals {
class GamePieceSynthesizerInterface;
}

namespace tolvan::user_library {

// What the game-piece pullers (and the game-piece cacher) may use besides the common services.
class PullerEnvironmentInterface : public data_pieces::DataPiecesPullerEnvironment {
public:
    using InstalledProductsFiller = std::function<std::vector<product_management::InstalledProduct>()>;
    using AutoUpdatesEnabledFiller = std::function<bool()>;
    using UserIdProvider = std::function<unsigned long long()>;
    using OwnedProductsFiller = std::function<std::vector<fundamentals::GameReleaseKey>(unsigned long long)>;

    virtual scheduling::SubSystemControllerInterface& subSystemController() = 0;
    // Empty when the client runs without other platforms.
    virtual fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&>
    externalPlatformsController() const = 0;
    virtual InstalledProductsFiller installedProductsFiller() = 0;
    // The installed product of that id, if the list holds it. Environments that can look one up
    // without copying the whole list do so; this one copies the filler's list.
    virtual fundamentals::Optional<product_management::InstalledProduct>
    installedProduct(const fundamentals::ProductId& productId);
    virtual AutoUpdatesEnabledFiller autoUpdatesEnabledFiller() = 0;
    virtual const game_tracking::GameTrackerInterface& gameTracker() const = 0;
    virtual website_data::ProductImagesManager& productImages() = 0;
    virtual cloud_storage::CloudSavesSynchronizerInterface& cloudSavesSynchronizer() = 0;
    virtual UserIdProvider userIdProvider() = 0;
    // The release keys of a user's library. Empty (calling it throws std::bad_function_call) in
    // environments that cannot tell ownership.
    virtual OwnedProductsFiller ownedProductsFiller() { return {}; }
    virtual const scheduling::JobStateMonitorInterface& jobStateMonitor() = 0;
    virtual internals::GamePieceSynthesizerInterface& gamePieceSynthesizer() = 0;
};

}  // namespace tolvan::user_library
