#pragma once

#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "scheduling/JobRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::fundamentals::language {
class Language;
}

namespace tolvan::product_management {
struct ProductBuildIdentification;
}

namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace tolvan::ui {
class ProductPresentationData;
}

namespace tolvan::client_application {

// What the external events ask of the client core. Main thread. The commands that take a decision
// sink decide it once they know what becomes of the command (possibly later, on another thread);
// an exception they throw is the command's failure, which the caller decides.
// What became of a game of a folder the command named: added (its import runs), nothing to add (it
// is installed already, or the command named no folder), or a failure to add it.
enum class SingleProductAdding { Added, NothingToAdd, Failed };

class ExternalEventHandler {
public:
    virtual ~ExternalEventHandler() = default;

    virtual SingleProductAdding handleAddSingleProduct(const fundamentals::ProductId& productId,
                                                       const std::string& path) = 0;
    virtual scheduling::JobAddingResult
    addInstallProductJob(const product_management::ProductBuildIdentification& identification, bool desktopShortcut,
                         bool autoUpdateEnabled, const std::string& installationPrefix,
                         const website_data_legacy::ProductDetails& details) = 0;
    virtual void handleExternalCommand(const ExternalCommand& command, const CommandDecisionSink& decision) = 0;
    virtual offline_products::AddOfflineProductResult
    handleProductInstalledExternally(const fundamentals::ProductId& productId, const std::string& path) = 0;
    virtual void handleGameUpdateCommand(const fundamentals::ProductId& productId, const std::string& gameName,
                                         const fundamentals::Optional<std::uint64_t>& buildId,
                                         const fundamentals::Optional<std::string>& branch,
                                         const fundamentals::Optional<std::string>& branchPassword,
                                         const CommandDecisionSink& decision) = 0;
    virtual void handleGameInstallCommand(const fundamentals::ProductId& productId,
                                          const std::string& installationDirectory,
                                          const fundamentals::language::Language& language, const std::string& gameName,
                                          const fundamentals::Optional<std::string>& branch,
                                          const fundamentals::Optional<std::string>& branchPassword,
                                          const CommandDecisionSink& decision) = 0;
    // Records that the game's files were changed by another program (and the DLC it added); false
    // when that could not be recorded (the game is not installed, or being changed by a job).
    virtual bool handleGamePatchedExternally(const fundamentals::ProductId& productId,
                                             const fundamentals::Optional<fundamentals::ProductId>& dlcId) = 0;
    virtual void scheduleSendCampaignMessage(const std::string& campaign) = 0;
    virtual std::vector<std::shared_ptr<ui::ProductPresentationData>> generateInstalledPresentationData() = 0;
    virtual void productRemovedExternally(const fundamentals::ProductId& productId, const std::string& path) = 0;
};

// What the external events tell the client-core proxy. Main thread.
class ExternalEventSignaler {
public:
    virtual ~ExternalEventSignaler() = default;

    virtual void bringMainWindowToFront(bool force) = 0;
    virtual void notifyAboutExternalInstallation(const fundamentals::ProductId& productId, const std::string& path,
                                                 offline_products::AddOfflineProductResult result) = 0;
};

// The launches the external events ask the client-core proxy for. Main thread.
class ExternalEventScheduler {
public:
    virtual ~ExternalEventScheduler() = default;

    // The play-task number, when given, is not zero.
    virtual void scheduleLaunchGameRequest(const fundamentals::GameReleaseKey& releaseKey,
                                           const fundamentals::Optional<std::uint32_t>& playTaskNumber,
                                           bool showGameView,
                                           const fundamentals::Optional<std::string>& extraArguments) = 0;
};

}  // namespace tolvan::client_application
