#include "content_system_base/ProductContentFiles.h"

#include "fundamentals/AbortSignal.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <ostream>
#include <string_view>
#include <unordered_map>

namespace tolvan::content_system_base {

ProductContentFiles::ProductContentFiles(const ProductContentFiles& other) : Base()
{
    fill(other);
}

ProductContentFiles& ProductContentFiles::operator=(const ProductContentFiles& other)
{
    if (this != &other) {
        fill(other);
    }
    return *this;
}

bool ProductContentFiles::operator==(const ProductContentFiles& other) const
{
    if (this == &other) {
        return true;
    }
    return size() == other.size() && std::equal(begin(), end(), other.begin(), [](const auto& left, const auto& right) {
               return left == right || (left && right && *left == *right);
           });
}

void ProductContentFiles::fill(const ProductContentFiles& other)
{
    Base copies;
    copies.reserve(other.size());
    for (const auto& file : other) {
        copies.push_back(file ? file->duplicate() : nullptr);
    }
    Base::operator=(std::move(copies));
}

bool ProductContentFiles::containsDuplicates(const fundamentals::AbortSignal& abort) const
{
    // Keyed by views of the files' own paths: the files outlive the map.
    std::unordered_multimap<std::string_view, const ProductContentFile*> byPath;
    byPath.reserve(static_cast<std::size_t>(static_cast<double>(size()) / 0.75));
    bool found = false;
    for (const auto& file : *this) {
        if (abort) {
            return false;
        }
        if (!file) {
            continue;
        }
        const auto [first, last] = byPath.equal_range(file->comparisonInstallPathFileName());
        const auto duplicate =
            std::find_if(first, last, [&file](const auto& entry) { return entry.second->isSamePathAndType(*file); });
        if (duplicate != last) {
            service_library::Logger::Error("Detected duplicate ProductContentFile with {} file hash: {}",
                                           duplicate->second->md5() == file->md5() ? "identical" : "different",
                                           file->installPathFileName());
            found = true;
            continue;
        }
        byPath.emplace(file->comparisonInstallPathFileName(), file.get());
    }
    return found;
}

std::string toText(const ProductContentFiles& files)
{
    std::string text;
    for (const auto& file : files) {
        if (!file) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += "'" + file->installPathFileName() + "' (" + file->md5() + ") ";
    }
    return text;
}

std::ostream& operator<<(std::ostream& stream, const ProductContentFiles& files)
{
    return stream << toText(files);
}

}  // namespace tolvan::content_system_base

fmt::format_context::iterator fmt::formatter<tolvan::content_system_base::ProductContentFiles>::format(
    const tolvan::content_system_base::ProductContentFiles& files, fmt::format_context& context) const
{
    const std::string text = tolvan::content_system_base::toText(files);
    return std::copy(text.begin(), text.end(), context.out());
}
