#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <string>

namespace tolvan::content_system::internals {

// Which build of a product the download folder holds: a small record in the folder's support
// directory ("__support/{product}.build", the build id as decimal text), written once a run has
// planned every file of its build. A run that finds another build recorded (or none) trusts no
// state file and no file by its size alone: every file that looks complete is checked against its
// manifest MD5 first. Files are written to a temporary and renamed, never through a link.
// Functions run on the caller's thread.
class DownloadFolderBuild {
public:
    DownloadFolderBuild(std::string downloadFolder, fundamentals::ProductId productId);

    // The build recorded, or nothing (no record, or one that does not read as a build id).
    fundamentals::Optional<std::uint64_t> recorded() const;
    // Throws DiskAccessError when the record cannot be written.
    void record(std::uint64_t buildId) const;
    std::string path() const;

private:
    std::string m_downloadFolder;
    fundamentals::ProductId m_productId;
};

}  // namespace tolvan::content_system::internals
