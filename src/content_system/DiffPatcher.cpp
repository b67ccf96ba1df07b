/*
 * Hands a diff patch to the engine of its algorithm and passes on the engine's result. The engine
 * is created anew for each call, while both signals are held by reference and so must outlive the
 * patcher.
 */
#include "content_system/DiffPatcher.h"

#include "diff_patching/DiffPatcherXdelta3.h"
#include "error_handling/TracedError.h"

namespace tolvan::content_system {
namespace {

// 128 * 1024 * 1024, handed to the engine as its block size.
constexpr std::uint64_t diffPatcherBlockSize = 134'217'728;

}  // namespace

DiffPatcher::DiffPatcher(const fundamentals::PauseSignal& pause, const fundamentals::AbortSignal& abort)
    : m_pause(pause), m_abort(abort)
{
}

bool DiffPatcher::apply(content_system_base::DiffPatchAlgorithm algorithm, const std::string& sourcePath,
                        const std::string& patchPath, const std::string& targetRoot, const std::string& targetPath,
                        const Progress& progress) const
{
    switch (algorithm) {
    case content_system_base::DiffPatchAlgorithm::Xdelta3:
        return diff_patching::DiffPatcherXdelta3(m_pause, m_abort, diffPatcherBlockSize)
            .apply(sourcePath, patchPath, targetRoot, targetPath, progress);
    case content_system_base::DiffPatchAlgorithm::Unknown:
        throw error_handling::TracedError("Cannot apply diff patch for unknown algorithm!");
    }
    // Reached by a number that is no enumerator, since the switch has no default; the message
    // gives that number.
    throw error_handling::TracedError("Unrecognized diff patch algorithm: " +
                                      std::to_string(static_cast<long long>(algorithm)));
}

}  // namespace tolvan::content_system
