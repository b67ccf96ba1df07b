#include "content_system/ProductContents.h"

#include "content_system/internals/FastFileFilter.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ScopeTimer.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace tolvan::content_system {

using content_system_base::PhysicalFile;
using content_system_base::ProductContentFile;
using content_system_base::ProductContentFiles;
using content_system_base::QovSuppliedDependency;
using fundamentals::ProductId;

ProductContentsConsistencyError::ProductContentsConsistencyError(const std::string& message) : TracedError(message) {}

ProductContentsConsistencyError::ProductContentsConsistencyError(const std::string& message, const std::exception& root)
    : TracedError(message, root)
{
}

template <typename Contents, typename Group>
Group& ProductContents::BiDirectionalIterator<Contents, Group>::operator*() const
{
    if (m_group == nullptr) {
        throw std::out_of_range("Attempt to derefence end of an iterator.");
    }
    return *m_group;
}

template <typename Contents, typename Group>
ProductContents::BiDirectionalIterator<Contents, Group>&
ProductContents::BiDirectionalIterator<Contents, Group>::operator++()
{
    if (m_contents == nullptr) {
        throw std::logic_error("Cannot increment a default constructed iterator.");
    }
    if (m_group == nullptr) {
        throw std::out_of_range("Cannot increment past the end iterator.");
    }
    auto& dlcs = m_contents->m_dlcs;
    auto next = m_group == &m_contents->m_base ? dlcs.begin() : dlcs.upper_bound(m_productId);
    if (next == dlcs.end()) {
        m_group = nullptr;
        m_productId = ProductId();
    } else {
        m_group = &next->second;
        m_productId = next->first;
    }
    return *this;
}

template class ProductContents::BiDirectionalIterator<const ProductContents, const ProductContentFiles>;
template class ProductContents::BiDirectionalIterator<ProductContents, ProductContentFiles>;

ProductContents::ProductContents()
    : m_generation(static_cast<std::uint8_t>(fundamentals::constants::content_system::latestFormatGeneration)),
      m_language(fundamentals::language::Language::NeutralLanguage)
{
}

ProductContents::ProductContents(ProductId productId, std::uint8_t generation,
                                 const fundamentals::Optional<std::uint64_t>& buildId,
                                 fundamentals::language::Language language, std::string versionName)
    : m_productId(std::move(productId)), m_generation(generation), m_buildId(buildId.valueOr(0)), m_language(language),
      m_versionName(std::move(versionName))
{
}

std::vector<ProductId> ProductContents::dlcIds() const
{
    std::vector<ProductId> ids;
    ids.reserve(m_dlcs.size());
    for (const auto& [id, files] : m_dlcs) {
        ids.push_back(id);
    }
    return ids;
}

void ProductContents::addBaseContent(content_system_base::ProductContentFilePtr file)
{
    m_base.push_back(std::move(file));
}

void ProductContents::addDlcContent(const ProductId& dlcId, content_system_base::ProductContentFilePtr file)
{
    if (dlcId == m_productId) {
        throw ProductContentsConsistencyError("Cannot add a DLC with the same Product Identifier as the base.");
    }
    m_dlcs[dlcId].push_back(std::move(file));
}

bool ProductContents::hasDependency(const std::string& name) const
{
    return std::any_of(m_dependencies.begin(), m_dependencies.end(),
                       [&name](const QovSuppliedDependency& dependency) { return dependency.name() == name; });
}

void ProductContents::addDependency(const QovSuppliedDependency& dependency)
{
    if (hasDependency(dependency.name())) {
        throw ProductContentsConsistencyError("Duplicate dependency " + dependency.name());
    }
    m_dependencies.push_back(dependency);
}

void ProductContents::addDependencyContent(const std::string& name, content_system_base::ProductContentFilePtr file)
{
    const auto found =
        std::find_if(m_dependencies.begin(), m_dependencies.end(),
                     [&name](const QovSuppliedDependency& dependency) { return dependency.name() == name; });
    if (found == m_dependencies.end()) {
        throw ProductContentsConsistencyError("No dependency " + name + " to add a file to");
    }
    found->files().push_back(std::move(file));
}

void ProductContents::clear()
{
    m_base.clear();
    m_dlcs.clear();
    m_dependencies.clear();
}

bool ProductContents::empty() const
{
    return m_base.empty() && m_dlcs.empty() && m_dependencies.empty();
}

bool ProductContents::containsDuplicates(const fundamentals::AbortSignal& abort) const
{
    bool found = m_base.containsDuplicates(abort);
    for (const auto& [id, files] : m_dlcs) {
        found = files.containsDuplicates(abort) || found;
    }
    for (const auto& dependency : m_dependencies) {
        found = dependency.files().containsDuplicates(abort) || found;
    }
    return found;
}

template <typename Visitor>
void ProductContents::forEachFile(Visitor&& visitor) const
{
    const auto visitGroup = [&visitor](const ProductContentFiles& files) {
        for (const auto& file : files) {
            if (file) {
                visitor(*file);
            }
        }
    };
    visitGroup(m_base);
    for (const auto& [id, files] : m_dlcs) {
        visitGroup(files);
    }
    for (const auto& dependency : m_dependencies) {
        visitGroup(dependency.files());
    }
}

namespace {

std::size_t presentFilesCount(const ProductContentFiles& files)
{
    return static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const auto& file) { return file != nullptr; }));
}

}  // namespace

std::size_t ProductContents::baseFilesCount() const
{
    return presentFilesCount(m_base);
}

std::size_t ProductContents::dlcFilesCount() const
{
    std::size_t count = 0;
    for (const auto& [id, files] : m_dlcs) {
        count += presentFilesCount(files);
    }
    return count;
}

std::size_t ProductContents::dependencyFilesCount() const
{
    std::size_t count = 0;
    for (const auto& dependency : m_dependencies) {
        count += presentFilesCount(dependency.files());
    }
    return count;
}

std::size_t ProductContents::filesCount() const
{
    return baseFilesCount() + dlcFilesCount() + dependencyFilesCount();
}

std::size_t ProductContents::chunksCount() const
{
    std::size_t count = 0;
    forEachFile([&count](const ProductContentFile& file) {
        if (const auto* physical = dynamic_cast<const PhysicalFile*>(&file)) {
            count += physical->chunks().size();
        }
    });
    return count;
}

std::uint64_t ProductContents::subChunksCount(const internals::SubChunkCalculator& calculator) const
{
    std::uint64_t count = 0;
    forEachFile([&count, &calculator](const ProductContentFile& file) {
        if (const auto* physical = dynamic_cast<const PhysicalFile*>(&file)) {
            for (const auto& chunk : physical->chunks()) {
                count += calculator.numberOfSubChunksInChunk(chunk);
            }
        }
    });
    return count;
}

std::uint64_t ProductContents::filesSize() const
{
    std::uint64_t total = 0;
    forEachFile([&total](const ProductContentFile& file) {
        if (const auto* physical = dynamic_cast<const PhysicalFile*>(&file)) {
            total += physical->fileSize();
        }
    });
    return total;
}

std::uint64_t ProductContents::compressedFilesSize() const
{
    std::uint64_t total = 0;
    forEachFile([&total](const ProductContentFile& file) {
        if (const auto* physical = dynamic_cast<const PhysicalFile*>(&file)) {
            total += physical->compressedFileSize();
        }
    });
    return total;
}

void ProductContents::removeOverriddenFiles(const fundamentals::AbortSignal& abort)
{
    const fundamentals::ScopeTimer timer("Removing duplicates...");
    internals::FastFileFilter filter(
        internals::hashFileInstallPath, [](const ProductContentFile& held, const ProductContentFile& candidate) {
            return &held == &candidate || (held.isSamePathAndType(candidate) && !internals::isSupportFile(held));
        });
    for (auto group = m_dlcs.rbegin(); group != m_dlcs.rend(); ++group) {
        if (abort) {
            return;
        }
        filter.removeMatching(abort, group->second, internals::FastFileFilter::EraseAllMatching,
                              internals::FastFileFilter::Optimization::None);
        filter.include(group->second, internals::FastFileFilter::IncludeAll);
    }
    filter.removeMatching(abort, m_base, internals::FastFileFilter::EraseAllMatching,
                          internals::FastFileFilter::Optimization::None);
}

bool ProductContents::operator==(const ProductContents& other) const
{
    if (this == &other) {
        return true;
    }
    return m_generation == other.m_generation && m_productId == other.m_productId && m_buildId == other.m_buildId &&
           m_language == other.m_language && m_versionName == other.m_versionName && m_base == other.m_base &&
           m_dlcs == other.m_dlcs && m_dependencies == other.m_dependencies;
}

ProductContents::const_iterator ProductContents::begin() const
{
    return empty() ? end() : const_iterator(this, &m_base, m_productId);
}

ProductContents::const_iterator ProductContents::end() const
{
    return const_iterator(this, nullptr, ProductId());
}

ProductContents::iterator ProductContents::begin()
{
    return empty() ? end() : iterator(this, &m_base, m_productId);
}

ProductContents::iterator ProductContents::end()
{
    return iterator(this, nullptr, ProductId());
}

ProductContents::const_iterator begin(const ProductContents& contents)
{
    return contents.begin();
}
ProductContents::const_iterator end(const ProductContents& contents)
{
    return contents.end();
}
ProductContents::const_iterator cbegin(const ProductContents& contents)
{
    return contents.begin();
}
ProductContents::const_iterator cend(const ProductContents& contents)
{
    return contents.end();
}
ProductContents::iterator begin(ProductContents& contents)
{
    return contents.begin();
}
ProductContents::iterator end(ProductContents& contents)
{
    return contents.end();
}

namespace {

bool unionHasSamePathAndType(const ProductContentFiles& files, const ProductContentFile& file)
{
    return std::any_of(files.begin(), files.end(),
                       [&file](const auto& present) { return present && present->isSamePathAndType(file); });
}

}  // namespace

ProductContents productContentsUnion(const ProductContents& first, const ProductContents& second,
                                     const fundamentals::AbortSignal& abort)
{
    ProductContents result = first;
    ProductContents working = second;
    internals::FastFileFilter firstFiles(internals::hashFileInstallPath,
                                         [](const ProductContentFile& held, const ProductContentFile& candidate) {
                                             return held.isSamePathAndType(candidate);
                                         });
    firstFiles.include(abort, first, AppliesTo::All, internals::FastFileFilter::IncludeAll);
    applyToContents<AppliesTo::All>(
        abort, working,
        [&firstFiles](const fundamentals::AbortSignal& signal, const ProductId&, ProductContentFiles& files) {
            firstFiles.removeMatching(signal, files, internals::FastFileFilter::EraseAllMatching,
                                      internals::FastFileFilter::Optimization::None);
        });
    if (abort) {
        return ProductContents();
    }
    for (const auto& file : working.base()) {
        if (abort) {
            return ProductContents();
        }
        if (file && !unionHasSamePathAndType(result.base(), *file)) {
            result.addBaseContent(file);
        }
    }
    for (const auto& [dlcId, files] : working.dlcs()) {
        if (abort) {
            return ProductContents();
        }
        for (const auto& file : files) {
            if (abort) {
                return ProductContents();
            }
            if (!file) {
                continue;
            }
            const auto present = result.dlcs().find(dlcId);
            if (present == result.dlcs().end()) {
                result.addDlcContent(dlcId, file);
            } else if (!unionHasSamePathAndType(present->second, *file)) {
                present->second.push_back(file);
            }
        }
    }
    for (const auto& dependency : working.dependencies()) {
        const auto present = std::find_if(
            result.mutableDependencies().begin(), result.mutableDependencies().end(),
            [&dependency](const QovSuppliedDependency& candidate) { return candidate.name() == dependency.name(); });
        if (abort) {
            return ProductContents();
        }
        if (present == result.mutableDependencies().end()) {
            result.addDependency(dependency);
            continue;
        }
        for (const auto& file : dependency.files()) {
            if (abort) {
                return ProductContents();
            }
            if (file && !unionHasSamePathAndType(present->files(), *file)) {
                present->files().push_back(file);
            }
        }
    }
    return result;
}

std::string toText(const ProductContents& contents)
{
    std::string text =
        "Base files (" + contents.productId().str() + "): " + content_system_base::toText(contents.base()) + ";";
    for (const auto& [dlcId, files] : contents.dlcs()) {
        text += " DLC files (" + dlcId.str() + "): " + content_system_base::toText(files) + ";";
    }
    for (const auto& dependency : contents.dependencies()) {
        text += " Dependency '" + dependency.name() + "': " + content_system_base::toText(dependency.files()) + ";";
    }
    return text;
}

std::ostream& operator<<(std::ostream& stream, const ProductContents& contents)
{
    return stream << toText(contents);
}

}  // namespace tolvan::content_system

namespace tolvan::fundamentals::string_algorithms {
template <>
std::string toString<content_system::ProductContents>(const content_system::ProductContents& value)
{
    return content_system::toText(value);
}
}  // namespace tolvan::fundamentals::string_algorithms
