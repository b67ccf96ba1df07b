#pragma once

#include "fundamentals/Optional.h"
#include "scheduling/OperationExecutor.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan::content_system_base {
class ProductContentFile;
}

namespace tolvan::content_system::internals {

// What the source files of FileDownloader share: its log channel and the positional access to the
// files being downloaded. Every function runs on the thread that calls it and holds no state.

inline constexpr std::string_view fileDownloaderChannel = "ProductFilesDownloader";

// Positional writes into a file being downloaded below the download folder `root`. No step below
// the root is followed through a link: a link planted at the file's place or at one of its folders
// throws DiskAccessError (its root the file layer's UnsafePathError) instead of redirecting the
// write. False on other failures.
bool fileDownloaderWritePart(const std::string& root, const std::string& path, std::string_view data,
                             std::uint64_t offset);
// What was written into the file is on the disk when it answers true.
bool fileDownloaderFlush(const std::string& root, const std::string& path);
// Exactly `size` bytes from `offset`, or nothing.
fundamentals::Optional<std::string> fileDownloaderReadPart(const std::string& root, const std::string& path,
                                                           std::uint64_t offset, std::uint64_t size);
// The verifiers and file movers a run keeps busy: one per usable core, no more than `limit` where
// one is given, at least two (a worker that waits for the disk must not stall the other) and at
// most 64.
std::uint8_t fileDownloaderWorkerCount(unsigned usableCores, fundamentals::Optional<std::uint16_t> limit);
// The same for the cores the process may run on and the limit of the machine-wide configuration.
std::uint8_t fileDownloaderWorkerCount();
// How the verifiers and file movers wait between their tasks: a thread of each watches for the
// next only with `usableCores` enough for both watches beside the run's own thread and a worker
// (at least four); otherwise they sleep at once. The cores are those of the affinity mask, as for
// the worker count.
scheduling::OperationExecutor::Idle fileDownloaderWorkersIdle(unsigned usableCores);
scheduling::OperationExecutor::Idle fileDownloaderWorkersIdle();

}  // namespace tolvan::content_system::internals
