#pragma once

#include "content_system_base/ProductContentFiles.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::content_system {

namespace internals {
class SubChunkCalculator;
}

// The contents were about to break one of their rules (a DLC named like the base, a repeated
// dependency name).
class ProductContentsConsistencyError : public error_handling::TracedError {
public:
    explicit ProductContentsConsistencyError(const std::string& message);
    ProductContentsConsistencyError(const std::string& message, const std::exception& root);
};

// Every file of one product build: the base product's group, one group per DLC (ordered by id as
// text) and the redistributable dependencies, with the build's identity. A plain value; one thread
// uses an object at a time.
class ProductContents {
public:
    using Files = content_system_base::ProductContentFiles;
    using DlcMap = std::map<fundamentals::ProductId, Files>;
    using Dependencies = std::vector<content_system_base::QovSuppliedDependency>;

    // Walks the file groups (base, then DLCs in map order); dependencies are not visited.
    template <typename Contents, typename Group>
    class BiDirectionalIterator {
    public:
        BiDirectionalIterator() = default;
        BiDirectionalIterator(Contents* contents, Group* group, fundamentals::ProductId productId)
            : m_group(group), m_productId(std::move(productId)), m_contents(contents)
        {
        }

        Group& operator*() const;
        Group* operator->() const { return &**this; }
        BiDirectionalIterator& operator++();
        bool operator==(const BiDirectionalIterator& other) const { return m_group == other.m_group; }
        bool operator!=(const BiDirectionalIterator& other) const { return !(*this == other); }

        // The id of the current group: the base product's for the base, the DLC's for a DLC group.
        const fundamentals::ProductId& productId() const { return m_productId; }

    private:
        Group* m_group = nullptr;
        fundamentals::ProductId m_productId;
        Contents* m_contents = nullptr;
    };

    using const_iterator = BiDirectionalIterator<const ProductContents, const Files>;
    using iterator = BiDirectionalIterator<ProductContents, Files>;

    // Empty id, the newest generation, build 0, the neutral language.
    ProductContents();
    ProductContents(fundamentals::ProductId productId, std::uint8_t generation,
                    const fundamentals::Optional<std::uint64_t>& buildId, fundamentals::language::Language language,
                    std::string versionName);

    const fundamentals::ProductId& productId() const { return m_productId; }
    std::uint8_t generation() const { return m_generation; }
    std::uint64_t buildId() const { return m_buildId; }
    const fundamentals::language::Language& language() const { return m_language; }
    const std::string& versionName() const { return m_versionName; }

    Files& base() { return m_base; }
    const Files& base() const { return m_base; }
    DlcMap& dlcs() { return m_dlcs; }
    const DlcMap& dlcs() const { return m_dlcs; }
    std::vector<fundamentals::ProductId> dlcIds() const;
    const Dependencies& dependencies() const { return m_dependencies; }
    Dependencies& mutableDependencies() { return m_dependencies; }

    void addBaseContent(content_system_base::ProductContentFilePtr file);
    // Throws ProductContentsConsistencyError for the base product's own id.
    void addDlcContent(const fundamentals::ProductId& dlcId, content_system_base::ProductContentFilePtr file);
    bool hasDependency(const std::string& name) const;
    // Throws ProductContentsConsistencyError for a name already present.
    void addDependency(const content_system_base::QovSuppliedDependency& dependency);
    // Throws ProductContentsConsistencyError when no dependency has the name.
    void addDependencyContent(const std::string& name, content_system_base::ProductContentFilePtr file);

    void clear();
    bool empty() const;
    // True when one group (base, a DLC, a dependency) holds duplicates.
    bool containsDuplicates(const fundamentals::AbortSignal& abort) const;

    std::size_t baseFilesCount() const;
    std::size_t dlcFilesCount() const;
    std::size_t dependencyFilesCount() const;
    std::size_t filesCount() const;
    std::size_t size() const { return filesCount(); }
    std::size_t chunksCount() const;
    std::uint64_t subChunksCount(const internals::SubChunkCalculator& calculator) const;
    std::uint64_t filesSize() const;
    std::uint64_t compressedFilesSize() const;

    // Drops the files that a DLC with a greater id (for the base: any DLC) provides at the same
    // path with the same kind; support files always stay.
    void removeOverriddenFiles(const fundamentals::AbortSignal& abort);

    bool operator==(const ProductContents& other) const;
    bool operator!=(const ProductContents& other) const { return !(*this == other); }

    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();

private:
    template <typename Contents, typename Group>
    friend class BiDirectionalIterator;

    // Every file of the base, the DLCs and the dependencies, in that order.
    template <typename Visitor>
    void forEachFile(Visitor&& visitor) const;

    fundamentals::ProductId m_productId;
    std::uint8_t m_generation;
    std::uint64_t m_buildId = 0;
    Files m_base;
    DlcMap m_dlcs;
    Dependencies m_dependencies;
    fundamentals::language::Language m_language;
    std::string m_versionName;
};

ProductContents::const_iterator begin(const ProductContents& contents);
ProductContents::const_iterator end(const ProductContents& contents);
ProductContents::const_iterator cbegin(const ProductContents& contents);
ProductContents::const_iterator cend(const ProductContents& contents);
ProductContents::iterator begin(ProductContents& contents);
ProductContents::iterator end(ProductContents& contents);

// The identity and files of `first` and the files of `second` that `first` lacks (by path and
// kind); a default-constructed contents when the abort signal stops it.
ProductContents productContentsUnion(const ProductContents& first, const ProductContents& second,
                                     const fundamentals::AbortSignal& abort);

std::string toText(const ProductContents& contents);
std::ostream& operator<<(std::ostream& stream, const ProductContents& contents);

// The file groups that applyToContents visits.
enum class AppliesTo : std::uint8_t {
    Base = 1,
    Dlcs = 2,
    BaseAndDlcs = 3,
    Dependencies = 4,
    All = 255,
};

constexpr bool appliesToIncludes(AppliesTo selection, AppliesTo part)
{
    return (static_cast<std::uint8_t>(selection) & static_cast<std::uint8_t>(part)) != 0;
}

// Runs `function(abort, groupProductId, files, arguments...)` over the selected groups, stopping
// after any call when the abort signal is set; DLC groups and dependencies left without files are
// removed once all of them were visited.
template <AppliesTo selection, typename Function, typename... Arguments>
void applyToContents(const fundamentals::AbortSignal& abort, ProductContents& contents, Function&& function,
                     Arguments&&... arguments)
{
    if constexpr (appliesToIncludes(selection, AppliesTo::Base)) {
        function(abort, contents.productId(), contents.base(), arguments...);
    }
    if (abort) {
        return;
    }
    if constexpr (appliesToIncludes(selection, AppliesTo::Dlcs)) {
        for (auto& [dlcId, files] : contents.dlcs()) {
            function(abort, dlcId, files, arguments...);
            if (abort) {
                return;
            }
        }
        std::erase_if(contents.dlcs(), [](const auto& entry) { return entry.second.empty(); });
        if (abort) {
            return;
        }
    }
    if constexpr (appliesToIncludes(selection, AppliesTo::Dependencies)) {
        for (auto& dependency : contents.mutableDependencies()) {
            function(abort, fundamentals::ProductId(), dependency.files(), arguments...);
            if (abort) {
                return;
            }
        }
        std::erase_if(contents.mutableDependencies(), [](const content_system_base::QovSuppliedDependency& dependency) {
            return dependency.files().empty();
        });
    }
}

}  // namespace tolvan::content_system

namespace tolvan::fundamentals::string_algorithms {
template <>
std::string toString<content_system::ProductContents>(const content_system::ProductContents& value);
}  // namespace tolvan::fundamentals::string_algorithms
