#pragma once

#include "updater_metadata/StateFileManager.h"
#include "updater_metadata/UpdaterConstants.h"

#include <cstdint>
#include <string>

namespace tolvan::process_launching {
class ProcessLauncher;
}
namespace tolvan::security {
class RsaPublicKey;
}
namespace tolvan::updater_metadata {
enum class UpdateStrategy : std::int32_t;
}

namespace tolvan::update_management {

// Launches a prepared update from its download folder: "Move" for a downloaded update, "Rollback"
// for one whose installation was interrupted. The updater runs only when its signature verifies.
// One thread at a time.
class ReadyStrategy {
public:
    // TracedError for an empty download path, one that is no existing folder, an empty updater
    // file name, or a folder without a state file.
    ReadyStrategy(const std::string& downloadPath, const std::string& updaterFileName,
                  const std::string& stateFileDirectory,
                  const security::RsaPublicKey& updaterKey = updater_metadata::tolvanSelfUpdateKey());

    const std::string& downloadPath() const { return m_downloadPath; }

    // The strategy the updater was started with; "Abandon" when it could not be started.
    updater_metadata::UpdateStrategy perform(process_launching::ProcessLauncher& launcher, bool flag);

private:
    std::string m_downloadPath;
    std::string m_updaterFileName;
    updater_metadata::StateFileManager m_stateFileManager;
    const security::RsaPublicKey& m_updaterKey;
};

}  // namespace tolvan::update_management
