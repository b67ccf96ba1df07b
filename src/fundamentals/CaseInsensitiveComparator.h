#pragma once

#include <string_view>

namespace tolvan::fundamentals {

// The less-than ordering of ordered containers whose text keys compare regardless of case: texts
// that differ only in case are the same key. Both sides are lower-cased (by Unicode's rules, not
// the user's locale) and compared as unsigned bytes. Stateless; usable from any thread.
struct CaseInsensitiveComparator {
    bool operator()(std::string_view left, std::string_view right) const;
};

}  // namespace tolvan::fundamentals
