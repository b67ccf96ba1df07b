#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/OsCompatibility.h"

#include <QObject>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Asks a platform's plug-in which operating systems a batch of its games runs on, in one call, and
// stores each answer in the main database for the library. A failure to store one game is logged
// and the next answer is stored. On the platforms thread.
class ExternalGameCompatibilityController : public QObject, public FeatureController {
    Q_OBJECT

public:
    ExternalGameCompatibilityController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                        const PluginInformationProvider& plugins);
    ~ExternalGameCompatibilityController() override;

    using FeatureController::visit;
    void visit(const ImportExternalGameCompatibilitiesAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

    void storeExternalGameCompatibility(const fundamentals::GameReleaseKey& key,
                                        const fundamentals::OsCompatibility& compatibility);

private:
    void gameImported(const fundamentals::GameReleaseKey& key, const fundamentals::OsCompatibility& compatibility);
    void startFailed(const fundamentals::SupportedPlatform& platform,
                     external_platforms_fundamentals::PlatformStartOsCompatibilityImportErrorReason reason,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);
    void gameFailed(const fundamentals::GameReleaseKey& key,
                    external_platforms_fundamentals::PlatformOsCompatibilityImportErrorReason reason,
                    const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                    const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);

    const PluginInformationProvider& m_plugins;
};

}  // namespace tolvan::external_platforms::internals
