#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tolvan::commandline {
class CmdlineOptions;
}
namespace tolvan::process_launching {
struct StartInfo;
}
namespace tolvan::security {
class RsaPublicKey;
}

namespace tolvan::updater_metadata {

enum class UpdateStrategy : std::int32_t;

// The parameters of one updatable component: its name, its updater's executable, the periods of
// the background check and how the updater is started. The intervals are read from the machine-wide
// "config.json" on every call. Any thread.
class UpdaterParameters {
public:
    UpdaterParameters(std::string componentName, std::string executableFileName);
    virtual ~UpdaterParameters();

    const std::string& componentName() const { return m_componentName; }
    const std::string& executableFileName() const { return m_executableFileName; }

    // "selfUpdateCheckIntervalSeconds", 3600 s: the period of the check and the shortest time
    // between two updater runs.
    virtual std::chrono::seconds selfUpdateCheckInterval() const;
    // "selfUpdateCheckDelaySeconds", 300 s: the delay of the first check when one is due.
    virtual std::chrono::seconds selfUpdateCheckDelay() const;
    // "selfUpdateRunIntervalSeconds", 21600 s: the shortest time between two "update available"
    // notifications.
    virtual std::chrono::seconds selfUpdateRunInterval() const;

    // Fills the updater's options and start description for the strategy.
    virtual void fillCommonValues(commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo,
                                  const UpdateStrategy& strategy) const = 0;
    // The folder that holds a prefetched updater, one subfolder per component; ends with "/".
    virtual std::string prefetchDirectoryPath() const = 0;

    // The key a prefetched updater's signature must verify against before it runs: that folder is
    // writable by the user, so only a signed program from it is trusted.
    virtual const security::RsaPublicKey& prefetchedUpdaterKey() const;

private:
    std::string m_componentName;
    std::string m_executableFileName;
};

}  // namespace tolvan::updater_metadata
