#pragma once

#include "content_system_base/DiffPatchAlgorithm.h"

#include <functional>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::content_system {

class DiffPatcherInterface {
public:
    using Progress = std::function<void(long double)>;

    virtual ~DiffPatcherInterface() = default;
    virtual bool apply(content_system_base::DiffPatchAlgorithm algorithm, const std::string& sourcePath,
                       const std::string& patchPath, const std::string& targetRoot, const std::string& targetPath,
                       const Progress& progress) const = 0;
};

// Applies a downloaded diff patch with the engine of its algorithm under the download's pause and
// abort signals. Unknown algorithms are refused before any file is opened.
class DiffPatcher : public DiffPatcherInterface {
public:
    DiffPatcher(const fundamentals::PauseSignal& pause, const fundamentals::AbortSignal& abort);

    // True when the target was written; false when aborted. The target lies below `targetRoot`
    // and is written without following a link at any step below it.
    bool apply(content_system_base::DiffPatchAlgorithm algorithm, const std::string& sourcePath,
               const std::string& patchPath, const std::string& targetRoot, const std::string& targetPath,
               const Progress& progress) const override;

private:
    const fundamentals::PauseSignal& m_pause;
    const fundamentals::AbortSignal& m_abort;
};

}  // namespace tolvan::content_system
