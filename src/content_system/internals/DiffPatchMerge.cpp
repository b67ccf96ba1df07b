#include "content_system/internals/ContentFilters.h"

#include "fundamentals/ScopeTimer.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiffPatchFile;
using content_system_base::GameFile;
using content_system_base::ProductContentFiles;
using content_system_base::SmallFilesContainer;
using service_library::Logger;

void mergeDiffPatchGroup(const ProductContentFiles& patches, const ProductContentFiles& installed,
                         ProductContentFiles& target)
{
    std::vector<const content_system_base::ProductContentFile*> sorted;
    sorted.reserve(patches.size());
    for (const auto& entry : patches) {
        if (entry) {
            sorted.push_back(entry.get());
        }
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto* left, const auto* right) { return *left < *right; });

    std::map<std::string, const DiffPatchFile*> held;
    std::set<std::string> discarded;
    for (const auto* entry : sorted) {
        if (dynamic_cast<const SmallFilesContainer*>(entry)) {
            target.push_back(entry->duplicate());
            continue;
        }
        const auto* patch = dynamic_cast<const DiffPatchFile*>(entry);
        if (patch == nullptr) {
            continue;
        }
        if (discarded.count(patch->targetFilePath()) != 0) {
            Logger::Error("Discarding conflicting diff patch ({}).", toText(*patch));
            continue;
        }
        const auto present = held.find(patch->targetFilePath());
        if (present != held.end()) {
            Logger::Error("Found conflicting diff patches: ({}) and ({}). Discarding both.", toText(*patch),
                          toText(*present->second));
            held.erase(present);
            discarded.insert(patch->targetFilePath());
            continue;
        }
        held.emplace(patch->targetFilePath(), patch);
    }

    std::unordered_map<std::string, std::string> installedHashes;
    for (const auto& file : installed) {
        if (file) {
            installedHashes.emplace(file->installPathFileName(), file->md5());
        }
    }

    std::set<std::string> accepted;
    for (auto& entry : target) {
        const auto* file = dynamic_cast<const GameFile*>(entry.get());
        if (file == nullptr) {
            continue;
        }
        const auto found = held.find(file->installPathFileName());
        if (found == held.end()) {
            continue;
        }
        const DiffPatchFile& patch = *found->second;
        if (file->md5() != patch.targetFileHash()) {
            Logger::Error("Target file with for diff patch ({}) has mismatched hash ({}). Discarding patch.",
                          toText(patch), file->md5());
            held.erase(found);
            continue;
        }
        const auto source = installedHashes.find(patch.sourceFilePath());
        if (source == installedHashes.end()) {
            Logger::Error("Cannot find source file among installed files for diff patch: {}. Discarding patch.",
                          toText(patch));
            held.erase(found);
            continue;
        }
        if (source->second != patch.sourceFileHash()) {
            Logger::Error(
                "Installed file with matching source path for diff patch ({}) has mismatched hash ({}). Discarding "
                "patch.",
                toText(patch), source->second);
            held.erase(found);
            continue;
        }
        // The target's list shares this file: the download's list takes a marked duplicate.
        entry = content_system_base::patchedDuplicate(*file, patch.md5());
        accepted.insert(patch.targetFilePath());
    }

    for (const auto& [targetPath, patch] : held) {
        if (accepted.count(targetPath) != 0) {
            target.push_back(patch->duplicate());
        } else {
            Logger::Info("Diff patch ({}) exists but its target was not found in final files!", toText(*patch));
        }
    }
}

}  // namespace

void mergeDiffPatchIntoProductContents(const ProductContents& diffPatchContents, const ProductContents& installed,
                                       ProductContents& target)
{
    const fundamentals::ScopeTimer timer("mergeDiffPatchIntoProductContents");
    if (diffPatchContents.empty()) {
        Logger::Debug("Diff patch contents are empty. Nothing to merge.");
        return;
    }
    mergeDiffPatchGroup(diffPatchContents.base(), installed.base(), target.base());
    for (auto& [dlcId, files] : target.dlcs()) {
        const auto patches = diffPatchContents.dlcs().find(dlcId);
        const auto installedGroup = installed.dlcs().find(dlcId);
        if (patches != diffPatchContents.dlcs().end() && installedGroup != installed.dlcs().end()) {
            mergeDiffPatchGroup(patches->second, installedGroup->second, files);
        }
    }
}

}  // namespace tolvan::content_system::internals
