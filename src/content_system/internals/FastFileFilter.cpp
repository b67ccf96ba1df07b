/*
 * Collects pointers to files that count as equal under a caller-supplied rule, then strips
 * matching entries from other file groups. The include overloads narrow from whole product
 * contents to groups to single files, and the last does the insertion. Removal looks entries up by
 * the same rule and leaves the filter unchanged. When the abort signal is raised, work stops early
 * without an error, so callers must test the signal themselves before relying on a result.
 */
#include "content_system/internals/FastFileFilter.h"

#include <string>

namespace tolvan::content_system::internals {

// The set's functors point at m_hash and m_equality, which are therefore declared, and so built,
// before m_files. Deleted copying keeps those pointers valid.
FastFileFilter::FastFileFilter(HashFunction hash, EqualityFunction equality)
    : m_hash(std::move(hash)), m_equality(std::move(equality)),
      m_files(0, IndirectHash{&m_hash}, IndirectEqual{&m_equality})
{
}

void FastFileFilter::include(const File* file, const IncludePredicate& predicate)
{
    if (file != nullptr && predicate(*file)) {
        m_files.insert(file);
    }
}

void FastFileFilter::include(const content_system_base::ProductContentFiles& files, const IncludePredicate& predicate)
{
    // An upper bound, as refused files and duplicates are not inserted; it avoids rehashing
    // midway.
    m_files.reserve(m_files.size() + files.size());
    for (const auto& file : files) {
        include(file.get(), predicate);
    }
}

void FastFileFilter::include(const fundamentals::AbortSignal& abort, const ProductContents& contents,
                             AppliesTo selection, const IncludePredicate& predicate)
{
    if (appliesToIncludes(selection, AppliesTo::Base)) {
        include(contents.base(), predicate);
    }
    if (appliesToIncludes(selection, AppliesTo::Dlcs)) {
        for (const auto& [dlcId, files] : contents.dlcs()) {
            if (abort) {
                return;
            }
            include(files, predicate);
        }
    }
    if (appliesToIncludes(selection, AppliesTo::Dependencies)) {
        for (const auto& dependency : contents.dependencies()) {
            if (abort) {
                return;
            }
            include(dependency.files(), predicate);
        }
    }
}

const FastFileFilter::File* FastFileFilter::find(const File& file) const
{
    const auto found = m_files.find(&file);
    return found == m_files.end() ? nullptr : *found;
}

void FastFileFilter::removeMatching(const fundamentals::AbortSignal& abort,
                                    content_system_base::ProductContentFiles& files, const ErasePredicate& predicate,
                                    Optimization optimization) const
{
    if (abort || files.empty()) {
        return;
    }
    // Kept files are moved forward in one pass, so erasing many files stays linear.
    std::size_t erased = 0;
    auto kept = files.begin();
    auto position = files.begin();
    for (; position != files.end(); ++position) {
        // Correct just when no held file matches two entries: with 2 held files the search ends
        // after 2 erasures, and a later duplicate stays.
        if (optimization == Optimization::StopAfterFilterSizeMatches && erased >= m_files.size()) {
            break;
        }
        const File* held = *position ? find(**position) : nullptr;
        if (held != nullptr && predicate(**position, *held)) {
            position->reset();
            ++erased;
        } else {
            if (kept != position) {
                *kept = std::move(*position);
            }
            ++kept;
        }
        // The current entry is already handled, so position steps past it before the unexamined
        // rest is moved up below.
        if (abort) {
            ++position;
            break;
        }
    }
    for (; position != files.end(); ++position, ++kept) {
        if (kept != position) {
            *kept = std::move(*position);
        }
    }
    // What lies from kept onwards has been moved from or reset.
    files.erase(kept, files.end());
}

std::uint64_t hashFileInstallPath(const content_system_base::ProductContentFile& file)
{
    return std::hash<std::string>{}(file.comparisonInstallPathFileName());
}

std::uint64_t hashFileMd5(const content_system_base::ProductContentFile& file)
{
    return std::hash<std::string>{}(file.md5());
}

bool isSupportFile(const content_system_base::ProductContentFile& file)
{
    return dynamic_cast<const content_system_base::SupportFile*>(&file) != nullptr;
}

}  // namespace tolvan::content_system::internals
