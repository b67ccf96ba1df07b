#pragma once

#include "content_system_base/ProductContentFile.h"

#include <fmt/core.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::content_system_base {

// An ordered list of exclusively owned content files with value semantics: a copy duplicates
// every file, a move takes them over. No locking; one thread uses a list at a time.
class ProductContentFiles : public std::vector<std::unique_ptr<ProductContentFile>> {
public:
    using Base = std::vector<std::unique_ptr<ProductContentFile>>;

    ProductContentFiles() = default;
    ProductContentFiles(const ProductContentFiles& other);
    ProductContentFiles(ProductContentFiles&& other) noexcept = default;
    ProductContentFiles& operator=(const ProductContentFiles& other);
    ProductContentFiles& operator=(ProductContentFiles&& other) noexcept = default;
    ~ProductContentFiles() = default;

    // Same number of files, pairwise equal in order.
    bool operator==(const ProductContentFiles& other) const;
    bool operator!=(const ProductContentFiles& other) const { return !(*this == other); }

    // Replaces the files by duplicates of those of `other`.
    void fill(const ProductContentFiles& other);

    // True when two files have the same comparison path and concrete class; every such file is
    // logged. False for an empty list and for a scan stopped by the abort signal.
    bool containsDuplicates(const fundamentals::AbortSignal& abort) const;
};

// Each file as "'{path}' ({md5}) ", the pieces joined by a blank.
std::string toText(const ProductContentFiles& files);
std::ostream& operator<<(std::ostream& stream, const ProductContentFiles& files);

}  // namespace tolvan::content_system_base

template <>
struct fmt::formatter<tolvan::content_system_base::ProductContentFiles> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::content_system_base::ProductContentFiles& files,
                                         fmt::format_context& context) const;
};
