#include "product_modification/internals/RelocationPlan.h"

#include "content_system/ProductContents.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/ProductContentFiles.h"

#include <unordered_map>

namespace tolvan::product_modification::internals {
namespace {

bool relocationTakesPart(const content_system_base::ProductContentFilePtr& file)
{
    return file && dynamic_cast<const content_system_base::SupportFile*>(file.get()) == nullptr;
}

template <typename Visit>
void forEachRelocatable(const content_system::ProductContents& contents, const Visit& visit)
{
    for (const auto& group : contents) {
        for (const auto& file : group) {
            if (relocationTakesPart(file)) {
                visit(*file);
            }
        }
    }
}

}  // namespace

RelocationPlan planRelocations(const content_system::ProductContents& target,
                               const content_system::ProductContents& installed)
{
    std::unordered_map<std::string, std::set<std::string>> wanted;
    forEachRelocatable(target, [&wanted](const content_system_base::ProductContentFile& file) {
        wanted[file.md5()].insert(file.installPathFileName());
    });

    RelocationPlan plan;
    forEachRelocatable(installed, [&](const content_system_base::ProductContentFile& file) {
        const auto found = wanted.find(file.md5());
        if (found == wanted.end()) {
            return;
        }
        const std::size_t before = found->second.size();
        found->second.erase(file.installPathFileName());
        plan[file.installPathFileName()].stillNeeded = found->second.size() < before;
    });
    forEachRelocatable(installed, [&](const content_system_base::ProductContentFile& file) {
        const auto found = wanted.find(file.md5());
        if (found == wanted.end()) {
            return;
        }
        if (!found->second.empty()) {
            plan[file.installPathFileName()].targets = found->second;
        }
        wanted.erase(found);
    });
    std::erase_if(plan, [](const auto& entry) { return entry.second.targets.empty(); });
    return plan;
}

}  // namespace tolvan::product_modification::internals
