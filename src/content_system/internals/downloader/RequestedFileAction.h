#pragma once

#include <cstdint>
#include <string>

namespace tolvan::content_system::internals {

// What a download run does with one file, chosen for every file before any request is sent.
enum class RequestedFileAction : std::uint8_t {
    Download = 0,              // its chunks are downloaded
    Skip = 1,                  // nothing to do (no content, or a patch that cannot or need not be fetched)
    DiffPatchTarget = 2,       // produced by a diff patch, not downloaded
    UnpackFromSfc = 3,         // unpacked from its small-files container
    Complete = 4,              // already complete on disk
    UnpackedFromSfc = 5,       // already unpacked from its container
    CreateEmpty = 6,           // no chunks: only marked complete
    ApplyDiffPatch = 7,        // a downloaded patch whose target still needs patching
    DiffPatchApplied = 8,      // a downloaded patch whose target is complete
    ApplySfcDiffPatch = 9,     // a patch from a container whose target still needs patching
    SfcDiffPatchApplied = 10,  // a patch from a container whose target is complete
};

// The action stored under the number; throws std::logic_error "Unrecognized action: <n>" above 10.
RequestedFileAction requestedFileActionFromNumber(std::uint8_t number);
std::string toText(RequestedFileAction action);

}  // namespace tolvan::content_system::internals
