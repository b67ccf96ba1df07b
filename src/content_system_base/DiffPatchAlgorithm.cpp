/*
 * Maps a manifest's algorithm name to an enum value and tells whether that value can be applied;
 * the text overload goes through the mapping, so the two overloads agree.
 */
#include "content_system_base/DiffPatchAlgorithm.h"

namespace tolvan::content_system_base {

DiffPatchAlgorithm diffPatchAlgorithmFromManifest(const std::string& algorithm)
{
    return algorithm == "xdelta3" ? DiffPatchAlgorithm::Xdelta3 : DiffPatchAlgorithm::Unknown;
}

bool isSupportedDiffPatchAlgorithm(DiffPatchAlgorithm algorithm)
{
    return algorithm != DiffPatchAlgorithm::Unknown;
}

bool isSupportedDiffPatchAlgorithm(const std::string& algorithm)
{
    return isSupportedDiffPatchAlgorithm(diffPatchAlgorithmFromManifest(algorithm));
}

}  // namespace tolvan::content_system_base
