#pragma once

#include "content_system/BuildSelectionStrategy.h"
#include "content_system/ProductContents.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::fundamentals {
class PauseSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::content_system {
// The log channel of the filters' per-file lines.
inline constexpr std::string_view filteredFilesChannel = "FilteredFiles";
}  // namespace tolvan::content_system

// The filters that cut a build's contents down to what must be downloaded. Each runs on the thread
// of its caller and changes only the contents handed to it; on abort it stops quietly.
namespace tolvan::content_system::internals {

namespace pcfs_filter {

using Files = content_system_base::ProductContentFiles;

// Of several same-path, same-kind files only the last stays.
void duplicateRemover(const fundamentals::AbortSignal& abort, const fundamentals::ProductId& productId, Files& files);
// Shuffles the group with the process-wide generator.
void randomizeOrder(const fundamentals::AbortSignal& abort, const fundamentals::ProductId& productId, Files& files);
// Drops the DLC groups that were not requested.
void unrequestedDlcsRemover(ProductContents& contents, const std::set<fundamentals::ProductId>& requestedDlcs,
                            const fundamentals::AbortSignal& abort);
// Drops small-files containers that no file of the group refers to; `containers` lives across groups.
void unreferencedSfcRemover(const fundamentals::AbortSignal& abort, const fundamentals::ProductId& productId,
                            Files& files, std::set<std::string>& containers);
// Drops non-support files whose MD5 a non-support file of `other` has, recording their paths.
void matchingHashRemover(const fundamentals::AbortSignal& abort, const fundamentals::ProductId& productId, Files& files,
                         const ProductContents& other, std::set<std::string>& paths);
// Drops files equal to a file of `other`.
void matchingFilesRemover(const fundamentals::AbortSignal& abort, const fundamentals::ProductId& productId,
                          Files& files, const ProductContents& other);
// Drops files with the path and kind of a file of `other`.
void matchingPathAndTypeRemover(const fundamentals::AbortSignal& abort, const fundamentals::ProductId& productId,
                                Files& files, const ProductContents& other);

}  // namespace pcfs_filter

namespace product_retrieval_filters {

void retrievalFilter(ProductContents& contents, const std::set<fundamentals::ProductId>& requestedDlcs,
                     const fundamentals::AbortSignal& abort);
// On an update, drops files that are installed already under another path.
void relocatedFilter(BuildSelectionStrategy strategy, const ProductContents& installed, ProductContents& download,
                     const fundamentals::AbortSignal& abort);
void unreferencedSfcFilter(ProductContents& contents, const fundamentals::AbortSignal& abort);

}  // namespace product_retrieval_filters

// The files still to download to reach `target` from `installed`. `target` keeps the removal of
// unrequested DLCs and overridden files. Throws NotSupported when the build has no base or DLC
// file. With `useDiffPatches` set the diff patch from the installed build to the target build is
// fetched and folded in, so changed files are made from patches where the service has them.
ProductContents requiredDownload(const ProductContents& installed, bool useDiffPatches, BuildSelectionStrategy strategy,
                                 const fundamentals::ProductId& productId,
                                 const fundamentals::language::Language& language,
                                 const std::set<fundamentals::ProductId>& requestedDlcs, ProductContents& target,
                                 const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                                 http::AuthenticatedRequestSender& sender);

// The paths whose base name contains the product id or an id of both DLC sets.
std::vector<std::string> filterPaths(const fundamentals::ProductId& productId,
                                     const std::set<fundamentals::ProductId>& firstDlcs,
                                     const std::set<fundamentals::ProductId>& secondDlcs,
                                     const std::vector<std::string>& paths);

// Folds verified diff patches into the download list `target` and marks their target files.
void mergeDiffPatchIntoProductContents(const ProductContents& diffPatchContents, const ProductContents& installed,
                                       ProductContents& target);

}  // namespace tolvan::content_system::internals
