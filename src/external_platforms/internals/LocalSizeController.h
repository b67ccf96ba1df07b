#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/SupportedPlatform.h"
#include "scheduling/GenericSink.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Collects the requests for the disk sizes of other platforms' installed games per platform, asks
// the platform's plug-in for each batch in one call, one import at a time across all platforms,
// and stores the answers in the main database; forgets a game's size when it is uninstalled. On
// the platforms thread.
class LocalSizeController : public QObject, public FeatureController {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    // The clock drives the batching; it must outlive the controller.
    LocalSizeController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                        const PluginInformationProvider& plugins, const Clock& clock = fundamentals::stdChronoClock);
    ~LocalSizeController() override;

    // At most one batch per step, and none while an import runs.
    void processData() override;
    void processEvent(const external_platforms_fundamentals::ImportExternalPlatformsDataEvent& event) override;
    using FeatureController::visit;
    void visit(const communication::NotifyGameUninstalledAction& action) override;
    void visit(const ImportExternalGameLocalSizesAction& action) override;
    // A stopped platform's import will not finish: the next batch may start.
    void visit(const PlatformStoppedAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

private:
    using Sink = scheduling::GenericSink<fundamentals::GameReleaseKey, std::set<fundamentals::GameReleaseKey>>;

    void addToSink(const std::vector<fundamentals::GameReleaseKey>& keys);
    Sink& emplaceSink(const fundamentals::SupportedPlatform& platform);
    void importLocalSizes(const std::set<fundamentals::GameReleaseKey>& keys);
    void storeExternalLocalSize(const fundamentals::GameReleaseKey& key,
                                const fundamentals::Optional<std::uint64_t>& size);
    void importEnded();

    void startFailed(const fundamentals::SupportedPlatform& platform,
                     external_platforms_fundamentals::PlatformStartLocalSizeImportErrorReason reason,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);
    void gameFailed(const fundamentals::GameReleaseKey& key,
                    external_platforms_fundamentals::PlatformLocalSizeImportErrorReason reason,
                    const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                    const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);

    // Set from a started import until it ends; no batch is sent meanwhile.
    bool m_importInProgress = false;
    // The platform whose import holds the mark.
    fundamentals::Optional<fundamentals::SupportedPlatform> m_importingPlatform;
    const Clock& m_clock;
    std::unordered_map<fundamentals::SupportedPlatform, std::unique_ptr<Sink>> m_sinks;
    const PluginInformationProvider& m_plugins;
};

}  // namespace tolvan::external_platforms::internals
