#pragma once

#include "content_system/ProductContents.h"

#include <cstdint>
#include <functional>
#include <unordered_set>

namespace tolvan::content_system::internals {

// A hash set of non-owning pointers to files, matched by the hash and equality given at
// construction. The files pointed to must outlive the filter. One thread uses a filter at a time.
class FastFileFilter {
public:
    using File = content_system_base::ProductContentFile;
    using HashFunction = std::function<std::uint64_t(const File&)>;
    using EqualityFunction = std::function<bool(const File&, const File&)>;
    using IncludePredicate = std::function<bool(const File&)>;
    // Called with the group's entry and the held file it matches.
    using ErasePredicate = std::function<bool(const File&, const File&)>;

    enum class Optimization : std::uint8_t {
        None = 0,
        // Stops once as many files were erased as the filter holds.
        StopAfterFilterSizeMatches = 1,
    };

    struct IndirectHash {
        const HashFunction* function;
        std::size_t operator()(const File* file) const { return static_cast<std::size_t>((*function)(*file)); }
    };
    struct IndirectEqual {
        const EqualityFunction* function;
        bool operator()(const File* held, const File* candidate) const { return (*function)(*held, *candidate); }
    };

    static bool IncludeAll(const File&) { return true; }
    static bool EraseAllMatching(const File&, const File&) { return true; }

    FastFileFilter(HashFunction hash, EqualityFunction equality);
    FastFileFilter(const FastFileFilter&) = delete;
    FastFileFilter& operator=(const FastFileFilter&) = delete;

    // Holds the file unless it is null, refused, or an equal file is held already.
    void include(const File* file, const IncludePredicate& predicate);
    void include(const content_system_base::ProductContentFiles& files, const IncludePredicate& predicate);
    void include(const fundamentals::AbortSignal& abort, const ProductContents& contents, AppliesTo selection,
                 const IncludePredicate& predicate);

    // Erases from the group every file that matches a held file and that the predicate accepts.
    void removeMatching(const fundamentals::AbortSignal& abort, content_system_base::ProductContentFiles& files,
                        const ErasePredicate& predicate, Optimization optimization) const;

    std::size_t size() const { return m_files.size(); }
    // The held file equal to `file`, or null.
    const File* find(const File& file) const;

private:
    HashFunction m_hash;
    EqualityFunction m_equality;
    std::unordered_set<const File*, IndirectHash, IndirectEqual> m_files;
};

// The standard string hash of the comparison path, and of the MD5 text.
std::uint64_t hashFileInstallPath(const content_system_base::ProductContentFile& file);
std::uint64_t hashFileMd5(const content_system_base::ProductContentFile& file);

// True for SupportFile and the kinds derived from it.
bool isSupportFile(const content_system_base::ProductContentFile& file);

}  // namespace tolvan::content_system::internals
