#include "content_system/internals/ContentFilters.h"

#include "content_system/internals/DiffPatchInformationRetrieval.h"
#include "content_system/internals/FastFileFilter.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/Join.h"
#include "fundamentals/Optional.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/RandomNumberGenerator.h"
#include "fundamentals/ScopeTimer.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>
#include <random>

namespace tolvan::content_system::internals {

using content_system_base::PhysicalFile;
using content_system_base::ProductContentFile;
using content_system_base::SmallFilesContainer;
using fundamentals::AbortSignal;
using fundamentals::ProductId;
using service_library::Logger;

namespace {

bool filtersSamePathAndType(const ProductContentFile& held, const ProductContentFile& candidate)
{
    return held.isSamePathAndType(candidate);
}

bool filtersEqualFiles(const ProductContentFile& held, const ProductContentFile& candidate)
{
    return held == candidate;
}

// Drops every file of the group that `equality` matches to a file of any group of `other`.
void filtersRemoveMatchingOther(const AbortSignal& abort, pcfs_filter::Files& files, const ProductContents& other,
                                const FastFileFilter::EqualityFunction& equality)
{
    FastFileFilter filter(hashFileInstallPath, equality);
    filter.include(abort, other, AppliesTo::All, FastFileFilter::IncludeAll);
    filter.removeMatching(abort, files, FastFileFilter::EraseAllMatching, FastFileFilter::Optimization::None);
}

// The download order shuffle: one engine for the process, used under its own mutex because
// retrievals of several products may shuffle at the same time.
struct ShuffleEngine {
    std::mutex mutex;
    std::mt19937 engine{static_cast<std::mt19937::result_type>(fundamentals::internals::randomDeviceSeed())};
};

ShuffleEngine& shuffleEngine()
{
    static ShuffleEngine engine;
    return engine;
}

}  // namespace

namespace pcfs_filter {

void duplicateRemover(const AbortSignal& abort, const ProductId&, Files& files)
{
    std::size_t position = 0;
    while (position < files.size()) {
        if (abort) {
            return;
        }
        bool erased = false;
        for (std::size_t later = position + 1; later < files.size(); ++later) {
            if (abort) {
                return;
            }
            if (files[position] && files[later] && files[position]->isSamePathAndType(*files[later])) {
                Logger::ChannelInfo(filteredFilesChannel, "The two files '{}' and '{}' are duplicates.",
                                    files[position]->installPathFileName(), files[later]->installPathFileName());
                files.erase(files.begin() + static_cast<std::ptrdiff_t>(position));
                erased = true;
                break;
            }
        }
        if (!erased) {
            ++position;
        }
    }
}

void randomizeOrder(const AbortSignal&, const ProductId&, Files& files)
{
    if (files.size() < 2) {
        return;
    }
    ShuffleEngine& shuffle = shuffleEngine();
    const std::lock_guard<std::mutex> guard(shuffle.mutex);
    for (std::size_t index = 0; index + 1 < files.size(); ++index) {
        std::uniform_int_distribution<std::size_t> distribution(0, files.size() - 1 - index);
        const std::size_t offset = distribution(shuffle.engine);
        if (offset != 0) {
            std::swap(files[index], files[index + offset]);
        }
    }
}

void unrequestedDlcsRemover(ProductContents& contents, const std::set<ProductId>& requestedDlcs,
                            const AbortSignal& abort)
{
    applyToContents<AppliesTo::Dlcs>(abort, contents,
                                     [&requestedDlcs](const AbortSignal&, const ProductId& dlcId, Files& files) {
                                         if (requestedDlcs.count(dlcId) == 0) {
                                             while (!files.empty()) {
                                                 files.pop_back();
                                             }
                                         }
                                     });
}

void unreferencedSfcRemover(const AbortSignal& abort, const ProductId&, Files& files, std::set<std::string>& containers)
{
    if (!files.empty()) {
        for (const auto& file : files) {
            if (abort) {
                return;
            }
            if (dynamic_cast<const SmallFilesContainer*>(file.get())) {
                containers.insert(file->md5());
            }
        }
        for (const auto& file : files) {
            if (abort) {
                return;
            }
            const auto* physical = dynamic_cast<const PhysicalFile*>(file.get());
            if (physical != nullptr && physical->sfcReference().hasValue()) {
                containers.erase(physical->sfcReference().value().hash);
            }
        }
    }
    for (const std::string& md5 : containers) {
        if (abort) {
            return;
        }
        std::erase_if(files, [&md5](const auto& file) {
            return dynamic_cast<const SmallFilesContainer*>(file.get()) != nullptr && file->md5() == md5;
        });
    }
}

void matchingHashRemover(const AbortSignal& abort, const ProductId& productId, Files& files,
                         const ProductContents& other, std::set<std::string>& paths)
{
    Logger::ChannelInfo(filteredFilesChannel, "Removing matching file hashes for product {}.", productId.str());
    const fundamentals::ScopeTimer timer("Removing matching file hashes");
    FastFileFilter filter(hashFileMd5, [](const ProductContentFile& held, const ProductContentFile& candidate) {
        return held.md5() == candidate.md5();
    });
    filter.include(abort, other, AppliesTo::All, [](const ProductContentFile& file) { return !isSupportFile(file); });
    filter.removeMatching(
        abort, files,
        [&paths](const ProductContentFile& entry, const ProductContentFile& held) {
            if (isSupportFile(entry)) {
                return false;
            }
            Logger::ChannelInfo(filteredFilesChannel, "The file hashes match '{}' to '{}'.", held.installPathFileName(),
                                entry.installPathFileName());
            paths.insert(entry.installPathFileName());
            return true;
        },
        FastFileFilter::Optimization::None);
}

void matchingFilesRemover(const AbortSignal& abort, const ProductId&, Files& files, const ProductContents& other)
{
    const fundamentals::ScopeTimer timer("Removing known valid files");
    filtersRemoveMatchingOther(abort, files, other, filtersEqualFiles);
}

void matchingPathAndTypeRemover(const AbortSignal& abort, const ProductId&, Files& files, const ProductContents& other)
{
    const fundamentals::ScopeTimer timer("Removing matching path and type files");
    filtersRemoveMatchingOther(abort, files, other, filtersSamePathAndType);
}

}  // namespace pcfs_filter

namespace product_retrieval_filters {

void retrievalFilter(ProductContents& contents, const std::set<ProductId>& requestedDlcs, const AbortSignal& abort)
{
    pcfs_filter::unrequestedDlcsRemover(contents, requestedDlcs, abort);
    if (!abort) {
        contents.removeOverriddenFiles(abort);
    }
}

void relocatedFilter(BuildSelectionStrategy strategy, const ProductContents& installed, ProductContents& download,
                     const AbortSignal& abort)
{
    if (strategy != BuildSelectionStrategy::Update) {
        return;
    }
    std::set<std::string> paths;
    applyToContents<AppliesTo::BaseAndDlcs>(abort, download, pcfs_filter::matchingHashRemover, installed, paths);
    if (abort) {
        return;
    }
    Logger::Info("Removed {} relocated files from the retrieval list.", paths.size());
    for (const std::string& path : paths) {
        Logger::Debug("Relocated retrieval file: '{}'.", path);
    }
}

void unreferencedSfcFilter(ProductContents& contents, const AbortSignal& abort)
{
    std::set<std::string> containers;
    applyToContents<AppliesTo::BaseAndDlcs>(abort, contents, pcfs_filter::unreferencedSfcRemover, containers);
    if (abort) {
        return;
    }
    Logger::Info("Removed {} unreferenced SFCs from the download list.", containers.size());
    if (!containers.empty()) {
        Logger::Debug("Unreferenced download SFCs: '{}'",
                      fundamentals::string_algorithms::join(containers.begin(), containers.end(), "', '"));
    }
}

}  // namespace product_retrieval_filters

ProductContents requiredDownload(const ProductContents& installed, bool useDiffPatches, BuildSelectionStrategy strategy,
                                 const ProductId& productId, const fundamentals::language::Language& language,
                                 const std::set<ProductId>& requestedDlcs, ProductContents& target,
                                 const AbortSignal& abort, const fundamentals::PauseSignal& pause,
                                 http::AuthenticatedRequestSender& sender)
{
    pcfs_filter::unrequestedDlcsRemover(target, requestedDlcs, abort);
    if (!abort) {
        target.removeOverriddenFiles(abort);
    }
    if (abort) {
        return ProductContents();
    }
    if (target.baseFilesCount() == 0 && target.dlcFilesCount() == 0) {
        throw content_system_base::NotSupported(
            "There are no depots available for the current Operating System/bitness/language.");
    }
    ProductContents download = target;
    applyToContents<AppliesTo::All>(abort, download, pcfs_filter::matchingFilesRemover, installed);
    if (!abort) {
        product_retrieval_filters::relocatedFilter(strategy, installed, download, abort);
    }
    if (!abort && useDiffPatches) {
        // Patches are published for every system at once, so the request names none.
        const DiffPatchInformationRetrieval retrieval(sender, abort, pause);
        const ProductContents patches = retrieval.fetch(productId, language, installed.buildId(), download.buildId(),
                                                        fundamentals::nullOpt, fundamentals::nullOpt);
        if (!abort) {
            mergeDiffPatchIntoProductContents(patches, installed, download);
        }
    }
    if (!abort) {
        product_retrieval_filters::unreferencedSfcFilter(download, abort);
    }
    if (abort) {
        return ProductContents();
    }
    return download;
}

std::vector<std::string> filterPaths(const ProductId& productId, const std::set<ProductId>& firstDlcs,
                                     const std::set<ProductId>& secondDlcs, const std::vector<std::string>& paths)
{
    Logger::Info("Filtering paths: '{}'.", fundamentals::string_algorithms::join(paths.begin(), paths.end(), "', '"));
    std::set<ProductId> ids{productId};
    if (!firstDlcs.empty() && !secondDlcs.empty()) {
        for (const ProductId& dlc : firstDlcs) {
            if (secondDlcs.count(dlc) != 0) {
                ids.insert(dlc);
            }
        }
    }
    std::vector<QRegularExpression> patterns;
    for (const ProductId& id : ids) {
        patterns.emplace_back(QRegularExpression::fromWildcard(QString("*%1*").arg(QString::fromStdString(id.str())),
                                                               Qt::CaseInsensitive));
    }
    std::vector<std::string> kept;
    for (const std::string& path : paths) {
        const QString baseName = QFileInfo(fundamentals::string_algorithms::toQString(path)).baseName();
        if (std::any_of(patterns.begin(), patterns.end(), [&baseName](const QRegularExpression& pattern) {
                return pattern.match(baseName).hasMatch();
            })) {
            kept.push_back(path);
        }
    }
    Logger::Info("Filtered paths: '{}'.", fundamentals::string_algorithms::join(kept.begin(), kept.end(), "', '"));
    return kept;
}

}  // namespace tolvan::content_system::internals
