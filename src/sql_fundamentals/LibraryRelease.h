#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/User.h"
#include "sql_fundamentals/Entity.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::sql_fundamentals {

// One row of table LibraryReleases: a release in a user's library. The row id is a cache filled
// by retrieve() and store(), not part of the value: equality takes the user and the key only.
class LibraryRelease : public Entity {
public:
    // Throws TracedError for user id 0 or a key that may not be stored.
    LibraryRelease(fundamentals::User user, fundamentals::GameReleaseKey key);
    LibraryRelease(const LibraryRelease&) = default;
    LibraryRelease(LibraryRelease&&) = default;
    LibraryRelease& operator=(const LibraryRelease&) = default;
    LibraryRelease& operator=(LibraryRelease&&) = default;
    ~LibraryRelease() override;

    unsigned int id() const { return m_id; }
    const fundamentals::User& user() const { return m_user; }
    const fundamentals::GameReleaseKey& key() const { return m_key; }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    void remove(DatabaseSession& session) const override;
    bool exists(DatabaseSession& session) const override;

    friend bool operator==(const LibraryRelease& left, const LibraryRelease& right)
    {
        return left.m_key == right.m_key && left.m_user == right.m_user;
    }

private:
    friend std::vector<LibraryRelease> allLibraryReleasesFor(DatabaseSession& session, unsigned long long userId);
    struct FromKeyText {};

public:
    // As the constructor above, with the key parsed from its text straight into the release; for
    // the reads of whole libraries.
    LibraryRelease(fundamentals::User user, std::string_view keyText, FromKeyText);

private:
    void refuseInvalid() const;

    mutable unsigned int m_id = 0;
    fundamentals::User m_user;
    fundamentals::GameReleaseKey m_key;
};

// "GRK='{grk}', user={user}".
std::ostream& operator<<(std::ostream& stream, const LibraryRelease& release);

// The releases in the user's library (their row ids are not read: every id is 0).
std::vector<LibraryRelease> allLibraryReleasesFor(DatabaseSession& session, unsigned long long userId);

// Adds the keys to the user's library, all or nothing; keys already there stay as they are and
// keys that may not be stored are skipped.
void storeLibraryReleases(DatabaseSession& session, unsigned long long userId,
                          const std::vector<fundamentals::GameReleaseKey>& keys);

// Removes every release of the platform from the user's library.
void removeAllLibraryReleasesFor(DatabaseSession& session, const unsigned long long& userId,
                                 const fundamentals::SupportedPlatform& platform);

// The SQL condition that the release-key column holds a key of one platform: the key begins with
// exactly the platform's text and "_", compared byte by byte (no wildcards, case kept). It has two
// positional parameters, both to be bound to releaseKeyPlatformPrefix(platform).
std::string releaseKeyOfPlatformCondition(const std::string& column);
// The platform's text followed by "_".
std::string releaseKeyPlatformPrefix(const fundamentals::SupportedPlatform& platform);

}  // namespace tolvan::sql_fundamentals
