#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::diff_patching {

// Rebuilds a changed file from the installed old file and an xdelta3 patch. The decoder is the
// system's "xdelta3" program (started without a shell, its output read through a pipe); each
// piece of output is written at its place in the target, which already exists at its final size
// and is neither truncated nor extended. Pausing holds the decoder back, aborting stops it.
class DiffPatcherXdelta3 {
public:
    using Progress = std::function<void(long double)>;

    DiffPatcherXdelta3(const fundamentals::PauseSignal& pause, const fundamentals::AbortSignal& abort,
                       std::uint64_t blockSize);

    // True when the whole patch was decoded, false when it stopped on an abort; TracedError on
    // every failure. The target lies below `targetRoot` and is opened without following a link at
    // any step below it (fundamentals::UnsafePathError).
    bool apply(const std::string& sourcePath, const std::string& patchPath, const std::string& targetRoot,
               const std::string& targetPath, const Progress& progress) const;

private:
    const fundamentals::PauseSignal& m_pause;
    const fundamentals::AbortSignal& m_abort;
    std::uint64_t m_blockSize;
};

}  // namespace tolvan::diff_patching
