#pragma once

#include "content_system/internals/downloader/RequestedFileAction.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace tolvan::content_system_base {
class DiffPatchFile;
class GameFile;
class ProductContentFile;
}  // namespace tolvan::content_system_base

namespace tolvan::content_system::internals {

class FilesAllocator;

// A file a diff patch of the download produces: the generation and product of its file list and
// the file itself (owned by the product contents).
struct DiffPatchTarget {
    std::uint8_t generation = 0;
    fundamentals::ProductId productId;
    std::reference_wrapper<const content_system_base::GameFile> file;
};

// The targets of the download's diff patches outside small-files containers, by install path. A
// standard unordered map keeps a maximum load factor of 1.0.
using DiffPatchTargets = std::unordered_map<std::string, DiffPatchTarget>;

// A physical file packed in a small-files container.
bool isInSmallFilesContainer(const content_system_base::ProductContentFile& file);

// The action of a diff patch that is already complete on disk: `apply` when its target is
// registered and allocated, `done` when the target is complete, `fallback` (logged as an error)
// when the target is not registered or neither allocated nor complete.
RequestedFileAction selectActionForDiffPatch(const fundamentals::ProductId& productId, const DiffPatchTargets& targets,
                                             const FilesAllocator& allocator,
                                             const content_system_base::DiffPatchFile& patch, RequestedFileAction apply,
                                             RequestedFileAction done, RequestedFileAction fallback);

}  // namespace tolvan::content_system::internals
