/*
 * Keeps refresh tokens in JSON files that map a hash of the login name to a token: one file per
 * user, and a machine-wide one as a fallback. Loading tries the user's file first; a token found
 * just in the shared file is moved over through store(). Storing and removing read the whole
 * object, change one key and replace the file, so entries under other keys survive. A file that
 * does not parse is left alone and the operation reports failure.
 */
#include "authentication/RefreshToken.h"

#include "file_system/ReplacementFile.h"
#include "fundamentals/PathAlgorithms.h"
#include "hashing/Hashing.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <fmt/format.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvan::authentication {
namespace {

using service_library::Logger;

constexpr const char* tokenFileName = "tokens.json";

// Goes by the effective user and falls back on the number when there is no account entry, so uid
// 1001 without one gives "1001". The name is copied at once because getpwuid returns storage that
// a later call may overwrite.
std::string tokenLoginName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name) : std::to_string(::geteuid());
}

std::string userTokenFile()
{
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetApplicationSupportUserRootPath(),
                                                     tokenFileName);
}

std::string sharedTokenFile()
{
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetApplicationSupportRootPath(),
                                                     tokenFileName);
}

// Callers treat the first two differently: Missing lets store() begin a new list and counts as a
// successful removal, while Unreadable makes both fail.
enum class TokenFileRead { Missing, Unreadable, Read };

// The object of a token file; Missing for a file that is absent or cannot be read.
TokenFileRead readTokenFile(const std::string& path, Poco::JSON::Object::Ptr& object)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return TokenFileRead::Missing;
    }
    std::ostringstream text;
    text << file.rdbuf();
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(text.str());
        // Valid JSON such as [1] parses but is no object. Throwing here sends it down the same
        // path as a syntax error, since JSONException derives from Poco::Exception.
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
            throw Poco::JSON::JSONException("The top-level value is not an object.");
        }
        object = parsed.extract<Poco::JSON::Object::Ptr>();
        return TokenFileRead::Read;
    } catch (const Poco::Exception& error) {
        Logger::Warning("Failed to deserialize file {}. Error {}.", path, error.displayText());
        return TokenFileRead::Unreadable;
    }
}

// Whether the machine-wide file may be trusted: owned by this user or root, and writable by no one
// else. Another user could otherwise plant a token there.
bool sharedTokenFileTrusted(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    const bool owned = status.st_uid == ::geteuid() || status.st_uid == 0;
    // Mode 0644 passes, while 0664 is refused for its group write bit.
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!owned || othersWrite || !S_ISREG(status.st_mode)) {
        Logger::Warning("Ignoring the token file {}: it is not owned by this user or may be written by others.", path);
        return false;
    }
    return true;
}

// A save killed before its rename leaves its temporary, holding a token, beside the file: before
// anything is written, and even when nothing is (a sign-out with no token stored), the temporaries
// of ended writers go. Clients before the shared replacement named them after the file
// ("tokens.json.tmp-<pid>-<n>").
void removeStaleTokenTemporaries(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    file_system::removeStaleTemporaries(folder);
    file_system::removeStaleTemporaries(folder, std::filesystem::path(path).filename().string() + ".tmp-");
}

// Writes the whole file through the one replacement of settings and state files.
// Empty when written, else why not in a person's words: a full disk is named as such.
std::string replaceTokenFile(const std::string& path, const std::string& content, mode_t mode)
{
    file_system::ReplacementFile file(path);
    if (!file.write(content) || !file.commit(mode)) {
        const int error = file.error();
        Logger::Error("Failed to write the token file {}. Error {}.", path, std::strerror(error));
        if (error == ENOSPC || error == EDQUOT) {
            return fmt::format("the disk that holds '{}' is full ({})",
                               std::filesystem::path(path).parent_path().string(), std::strerror(error));
        }
        // An error number of 0 has no failure text of its own, so EIO takes its place in the
        // message.
        return fmt::format("'{}' could not be written ({})", path, std::strerror(error != 0 ? error : EIO));
    }
    return {};
}

std::string compactJson(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    object.stringify(text);
    return text.str();
}

// Gives a token or nothing: a missing file, one that does not parse, an absent key and a blank
// value all look the same to the caller and differ just in the log.
fundamentals::Optional<std::string> tokenFromFile(const std::string& path, const std::string& key)
{
    Poco::JSON::Object::Ptr object;
    const TokenFileRead read = readTokenFile(path, object);
    if (read == TokenFileRead::Missing) {
        Logger::Info("Tokens.json file is empty. No user logged in.");
        return fundamentals::nullOpt;
    }
    if (read == TokenFileRead::Unreadable) {
        return fundamentals::nullOpt;
    }
    if (!object->has(key)) {
        Logger::Info("No token present for user {}.", tokenLoginName());
        return fundamentals::nullOpt;
    }
    const std::string token = object->getValue<std::string>(key);
    // Only a value made up entirely of whitespace counts as empty. One with spaces around it is
    // returned untrimmed.
    if (token.find_first_not_of(" \t\r\n") == std::string::npos) {
        Logger::Warning("Token is empty for user {}.", tokenLoginName());
        return fundamentals::nullOpt;
    }
    return token;
}

// True means the key needs no further removal, so removing it twice succeeds both times. False
// means the file did not parse or could not be replaced.
bool removeFromFile(const std::string& path, const std::string& key, bool userFile)
{
    if (userFile) {
        removeStaleTokenTemporaries(path);
    }
    Poco::JSON::Object::Ptr object;
    const TokenFileRead read = readTokenFile(path, object);
    if (read == TokenFileRead::Missing) {
        return true;
    }
    if (read == TokenFileRead::Unreadable) {
        return false;
    }
    if (!object->has(key)) {
        return true;
    }
    object->remove(key);
    struct stat status {};
    // The user's file always gets 0600. The shared file keeps its own permission bits, so that
    // other accounts can still read it if they could before: 0100644 masked with 0777 gives 0644.
    // If stat fails, 0600 is used.
    const mode_t mode = userFile || ::stat(path.c_str(), &status) != 0 ? 0600 : (status.st_mode & 0777);
    return replaceTokenFile(path, compactJson(*object), mode).empty();
}

}  // namespace

RefreshToken::~RefreshToken() = default;

// Entries are found by this value alone, so a change to the hash or to the login name behind it
// makes stored tokens unfindable.
std::string tokenStoreKey()
{
    return hashing::md5StringHasher(tokenLoginName());
}

bool QovRefreshToken::exists()
{
    // Not a pure query: tryLoad() may move a token from the shared file to the user's file on the
    // way.
    return tryLoad().hasValue();
}

fundamentals::Optional<std::string> QovRefreshToken::tryLoad()
{
    const std::string key = tokenStoreKey();
    if (fundamentals::Optional<std::string> token = tokenFromFile(userTokenFile(), key)) {
        return token;
    }
    const std::string shared = sharedTokenFile();
    if (!std::filesystem::exists(shared) || !sharedTokenFileTrusted(shared)) {
        return fundamentals::nullOpt;
    }
    fundamentals::Optional<std::string> token = tokenFromFile(shared, key);
    if (token.hasValue()) {
        // Moves the token, as store() also drops the shared entry. If the user's file does not
        // parse, store() returns before that step, so the shared entry remains and the next load
        // finds it again.
        store(*token);
    }
    return token;
}

bool QovRefreshToken::store(const std::string& token)
{
    const std::string key = tokenStoreKey();
    const std::string path = userTokenFile();
    removeStaleTokenTemporaries(path);
    Poco::JSON::Object::Ptr object;
    const TokenFileRead read = readTokenFile(path, object);
    // Cleared on each call, so that the reason for an earlier failure is not taken for the outcome
    // of this one.
    m_storeFailure.clear();
    // Starting a new list here would wipe out whatever the file holds under other keys.
    if (read == TokenFileRead::Unreadable) {
        m_storeFailure = fmt::format("'{}' holds no token list that can be read", path);
        return false;
    }
    if (read == TokenFileRead::Missing) {
        object = new Poco::JSON::Object;
    }
    object->set(key, token);
    std::string content;
    try {
        // Serialized in full before the token file is touched, so a failure leaves the stored list
        // as it was.
        content = compactJson(*object);
    } catch (const Poco::Exception& error) {
        Logger::Error("Failed to serialize user refreshToken. Error {}.", error.displayText());
        m_storeFailure = "the token list could not be written out";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    // The error_code overload reports instead of throwing. If the folder is still missing
    // afterwards, the replacement below fails and supplies the reason.
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    m_storeFailure = replaceTokenFile(path, content, 0600);
    const bool written = m_storeFailure.empty();
    const std::string shared = sharedTokenFile();
    // An older token left in the shared file would come back through the fallback in tryLoad()
    // once the user's file no longer had one.
    if (std::filesystem::exists(shared) && sharedTokenFileTrusted(shared)) {
        removeFromFile(shared, key, false);
    }
    return written;
}

bool QovRefreshToken::remove()
{
    const std::string key = tokenStoreKey();
    bool removed = removeFromFile(userTokenFile(), key, true);
    const std::string shared = sharedTokenFile();
    if (std::filesystem::exists(shared) && sharedTokenFileTrusted(shared)) {
        // The call stands left of the && so that it runs even when the first removal failed. With
        // the user's file unreadable, the shared entry still goes and the result is false.
        removed = removeFromFile(shared, key, false) && removed;
    }
    return removed;
}

}  // namespace tolvan::authentication
