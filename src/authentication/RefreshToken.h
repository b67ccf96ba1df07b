#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::authentication {

// Keeps the refresh token of the signed-in account between runs, one per operating-system user.
class RefreshToken {
public:
    virtual ~RefreshToken();
    virtual bool exists() = 0;
    virtual fundamentals::Optional<std::string> tryLoad() = 0;
    virtual bool store(const std::string& token) = 0;
    virtual bool remove() = 0;
};

// The store in "tokens.json" of the per-user folder (mode 0600, in a 0700 folder, replaced whole by
// a rename), keyed by the MD5 of the user's login name. Tokens of earlier installations in the
// machine-wide "tokens.json" are taken over once, and only from a file that only the user (or
// root) can write.
class QovRefreshToken : public RefreshToken {
public:
    bool exists() override;
    fundamentals::Optional<std::string> tryLoad() override;
    bool store(const std::string& token) override;
    bool remove() override;

    // Why the last store() failed, for a person to read where the log may not be written either
    // ("the disk that holds '<folder>' is full"); empty after a store that succeeded.
    const std::string& storeFailure() const { return m_storeFailure; }

private:
    std::string m_storeFailure;
};

// The key of the current operating-system user in the token files.
std::string tokenStoreKey();

}  // namespace tolvan::authentication
