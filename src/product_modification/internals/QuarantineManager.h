#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tolvan::product_modification::internals {

// Why a quarantine release failed: the error's domain ("NSCocoaErrorDomain" for a missing item,
// "NSPOSIXErrorDomain" for a failed removal), its code and its description.
struct QuarantineError {
    std::string domain;
    int code = 0;
    std::string description;
};

// The quarantine mark of downloaded items, kept in the extended attribute
// "user.com.apple.quarantine" of this platform's user namespace. Acts on an item itself, never on
// the target of a link, and only on that item (not on what a folder holds). Stateless; any thread.
class QuarantineManager {
public:
    using Retrieval = std::function<bool(const std::string& path)>;
    using Removal = std::function<bool(const std::string& path, QuarantineError& error)>;
    using AccessErrorTest = std::function<bool(const QuarantineError& error)>;

    static constexpr const char* attributeName = "user.com.apple.quarantine";
    // Acts on a link itself.
    static constexpr int noFollowOption = 1;

    // The size of the attribute's value, or -1 (with errno set) when it is absent or cannot be read;
    // a file system without such attributes counts as absent.
    ssize_t getXAttr(const std::string& name, const std::string& path, int options) const;
    // 0 on success, -1 with errno set.
    int removeXAttr(const std::string& name, const std::string& path, int options) const;
    // Something exists at the path (a final link counts as itself).
    bool itemExistsAtPath(const std::string& path) const;

    // True when the attribute was removed; false without an error when nothing was there, false
    // with the error filled when the item is missing or the removal failed.
    bool releaseItemFromQuarantineAtPath(const std::string& path, const Retrieval& retrieval, const Removal& removal,
                                         const AccessErrorTest& isAccessError, QuarantineError* error) const;
    bool releaseItemFromQuarantineAtPath(const std::string& path, QuarantineError* error) const;
};

}  // namespace tolvan::product_modification::internals
