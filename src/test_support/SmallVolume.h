#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace tolvan::test_support {

// What a body run on a small volume of its own reported.
struct SmallVolumeOutcome {
    // False when no volume could be mounted here; `text` then says why.
    bool mounted = false;
    // What the body returned.
    std::string text;
};

// Runs `body` in a forked child that has a private mount namespace (a user namespace too when the
// process may not make one otherwise) with a new tmpfs of `bytes` bytes mounted on the existing
// empty folder `mountPoint`: a real volume that fills up, seen by no other process. The mount ends
// with the child. Assertions belong in the parent: the body reports in text, and an exception it
// throws is reported as "<exception: ...>".
// `inodes`, when not 0, bounds the files and folders the volume holds too (a volume full of small
// files refuses a new folder, as one full of bytes does not).
SmallVolumeOutcome runOnSmallVolume(const std::filesystem::path& mountPoint, std::size_t bytes,
                                    const std::function<std::string()>& body, std::size_t inodes = 0);

// The same volume for the calling process itself, which must still have a single thread (a new
// user namespace cannot be entered otherwise): for a program started to run on a small volume.
// Answers "" when the volume is mounted, else why it is not.
std::string mountSmallVolumeHere(const std::filesystem::path& mountPoint, std::size_t bytes, std::size_t inodes = 0);

// Writes a file "filler" into the folder until the volume is full; returns how many bytes it took.
std::size_t fillVolume(const std::filesystem::path& folder);

}  // namespace tolvan::test_support
