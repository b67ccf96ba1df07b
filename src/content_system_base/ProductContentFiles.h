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

// A file of a list, shared by every list that holds it and never changed once it is in one.
using ProductContentFilePtr = std::shared_ptr<const ProductContentFile>;

// An ordered list of content files. A file is not changed once it is in a list, so that a copy of
// the list is only a new order of the same files: the part of a build to download, filtered and
// shuffled from the build's list, holds no second copy of any file. A list that needs a changed
// file puts a changed duplicate in its place. No locking; one thread uses a list at a time (the
// files, never changed, may be read by any number).
class ProductContentFiles : public std::vector<ProductContentFilePtr> {
public:
    using Base = std::vector<ProductContentFilePtr>;

    // Same number of files, pairwise equal in order.
    bool operator==(const ProductContentFiles& other) const;
    bool operator!=(const ProductContentFiles& other) const { return !(*this == other); }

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
