#pragma once

#include <sys/xattr.h>

#include <cerrno>
#include <string>

namespace tolvan::product_modification::testing_support {

inline constexpr const char* quarantineAttribute = "user.com.apple.quarantine";

// Marks the item as downloaded; false where the file system keeps no user attributes.
inline bool markQuarantined(const std::string& path)
{
    const std::string value = "0081;00000000;Browser;";
    return ::lsetxattr(path.c_str(), quarantineAttribute, value.data(), value.size(), 0) == 0;
}

inline bool isQuarantined(const std::string& path)
{
    return ::lgetxattr(path.c_str(), quarantineAttribute, nullptr, 0) >= 0;
}

}  // namespace tolvan::product_modification::testing_support
