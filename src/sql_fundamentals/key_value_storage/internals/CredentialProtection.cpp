/*
 * Encrypts credential values with AES-256-GCM and keeps the one 32-byte key they need in a private
 * file. Both directions fetch the key through currentKey, which reads the file, or creates it when
 * missing, on first use and then serves a copy cached in the process-wide KeyState. The binary
 * form is marker, nonce, cipher text and tag; the text form wraps it in Base64 behind a prefix.
 * Input without the marker or prefix passes through unchanged, so plain values stay readable
 * beside protected ones.
 */
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"

#include "error_handling/TracedError.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace tolvan::sql_fundamentals::key_value_storage::internals {
namespace {

using Key = std::array<unsigned char, 32>;

// The protected form: this marker, a 12-byte nonce, the cipher text and a 16-byte tag. The marker
// begins with a zero byte, which no credential text holds.
constexpr std::string_view marker{"\0TKV1", 5};
// With the 5-byte marker these sizes make 33 bytes the shortest protected form, that of an empty
// value; a 10-byte value takes 5 + 12 + 10 + 16 = 43 bytes.
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;

// The key cache shared by all threads; the mutex must be held to read or change either of the
// other fields.
struct KeyState {
    std::mutex mutex;
    // Unset means that the default key file is used.
    std::optional<std::string> path;
    // Empty until the key is first needed, and again after the path changes.
    std::optional<Key> key;
};

KeyState& keyState()
{
    static KeyState state;
    return state;
}

std::string defaultKeyFile()
{
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetApplicationSupportUserRootPath(),
                                                     "Secrets", "key-value-storage.key");
}

// Builds its message from errno, so a caller must leave or put back the error of the call that
// failed.
[[noreturn]] void throwKeyError(const std::string& what, const std::string& path)
{
    throw error_handling::TracedError("Cannot " + what + " the credentials key '" + path +
                                      "': " + std::strerror(errno));
}

// Returns nullopt for a missing file alone. Other failures throw, because taking them for a
// missing key would lead currentKey to create one, and values stored under the old key need that
// old key.
std::optional<Key> readKeyFile(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the key's own name is a symbolic link; O_CLOEXEC keeps
    // the descriptor out of programs this process starts.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwKeyError("open", path);
    }
    Key key{};
    const ssize_t read = ::read(descriptor, key.data(), key.size());
    // Saved at once, because close may overwrite errno.
    const int readError = errno;
    ::close(descriptor);
    if (read != static_cast<ssize_t>(key.size())) {
        // A short read sets no errno: a 20-byte file, for example, is reported as EINVAL.
        errno = read < 0 ? readError : EINVAL;
        throwKeyError("read", path);
    }
    return key;
}

// A new key is written to a private temporary file and linked into place, so that a process that
// races to create it either wins or reads the complete key of the winner.
Key createKeyFile(const std::string& path)
{
    // The error is not examined here; a folder that could not be made shows up when mkstemp fails
    // below.
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        throw error_handling::TracedError("Cannot generate the credentials key.");
    }
    // mkstemp replaces the X characters in place, so the string must be writable. The temporary
    // file lies beside its target because a hard link cannot cross file systems.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        throwKeyError("create", path);
    }
    ::fchmod(descriptor, 0600);
    // The key is flushed to disk before it gets its final name, so that name does not appear ahead
    // of the contents.
    const bool written =
        ::write(descriptor, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(descriptor) == 0;
    ::close(descriptor);
    // link fails with EEXIST when the name is taken, whereas rename would replace the key another
    // process has just stored.
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
        errno = linkError;
        // Another process stored its key first: that key is used and the one generated here is
        // dropped, so both processes encrypt alike.
        if (written && linkError == EEXIST) {
            if (std::optional<Key> existing = readKeyFile(path)) {
                return *existing;
            }
        }
        throwKeyError("store", path);
    }
    return key;
}

// Holds the mutex through the file work, so that one thread loads or creates the key while others
// wait for the cached result. If that throws, the cache stays empty and the next call tries again.
Key currentKey()
{
    KeyState& state = keyState();
    const std::lock_guard guard(state.mutex);
    if (!state.key) {
        const std::string path = state.path ? *state.path : defaultKeyFile();
        std::optional<Key> key = readKeyFile(path);
        state.key = key ? *key : createKeyFile(path);
    }
    return *state.key;
}

// Frees the context on the throwing paths too.
struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

[[noreturn]] void throwCipherError(const char* what)
{
    throw error_handling::TracedError(std::string("Cannot ") + what + " a credentials value.");
}

}  // namespace

std::string CredentialProtection::protect(const std::string& rowKey, const std::string& value)
{
    // A copy, so a later change of the cached key does not affect this call.
    const Key key = currentKey();
    // A fresh random nonce for each call: GCM must not use one nonce twice under the same key.
    // Protecting the same value twice therefore gives different bytes.
    std::array<unsigned char, nonceSize> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        throwCipherError("protect");
    }
    Context context(EVP_CIPHER_CTX_new());
    // GCM adds no padding, so the cipher text is exactly as long as the value.
    std::string cipherText(value.size(), '\0');
    std::array<unsigned char, tagSize> tag{};
    int length = 0;
    int finalLength = 0;
    // The order matters: the row key goes in first, with a null output because it is authenticated
    // but not encrypted, then the value. The tag can be fetched only after the final step.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(rowKey), static_cast<int>(rowKey.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()), &length, bytes(value),
                          static_cast<int>(value.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()) + length,
                            &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        throwCipherError("protect");
    }
    std::string result(marker);
    result.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    result.append(cipherText);
    result.append(reinterpret_cast<const char*>(tag.data()), tag.size());
    return result;
}

std::string CredentialProtection::unprotect(const std::string& rowKey, const std::string& stored)
{
    // Both tests must hold before the offsets below are valid; anything else is taken as a plain
    // value.
    if (stored.size() < marker.size() + nonceSize + tagSize || !stored.starts_with(marker)) {
        return stored;
    }
    const Key key = currentKey();
    const std::string_view nonce = std::string_view(stored).substr(marker.size(), nonceSize);
    // For a stored value of 43 bytes the cipher text starts at 17 and is 43 - 5 - 12 - 16 = 10
    // bytes long.
    const std::string_view cipherText =
        std::string_view(stored).substr(marker.size() + nonceSize, stored.size() - marker.size() - nonceSize - tagSize);
    std::array<unsigned char, tagSize> tag{};
    std::memcpy(tag.data(), stored.data() + stored.size() - tagSize, tagSize);
    Context context(EVP_CIPHER_CTX_new());
    std::string plain(cipherText.size(), '\0');
    int length = 0;
    int finalLength = 0;
    // The final step compares the tag, so the tag must be set before it. Until then the bytes in
    // plain are unverified, and they are returned only when it succeeds.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(rowKey), static_cast<int>(rowKey.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, bytes(cipherText),
                          static_cast<int>(cipherText.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) !=
            1) {
        throw error_handling::TracedError("The protected credentials value of key '" + rowKey +
                                          "' cannot be read: it does not match the credentials key.");
    }
    return plain;
}

namespace {
constexpr std::string_view protectedTextPrefix = "protected:v1:";
}  // namespace

// Base64 is needed because the protected bytes include zeros and other bytes that a text column
// may not keep.
std::string CredentialProtection::protectAsText(const std::string& rowKey, const std::string& value)
{
    return std::string(protectedTextPrefix) + fundamentals::string_algorithms::toBase64(protect(rowKey, value));
}

std::string CredentialProtection::unprotectText(const std::string& rowKey, const std::string& stored)
{
    if (!stored.starts_with(protectedTextPrefix)) {
        return stored;
    }
    const std::string protectedBytes =
        fundamentals::string_algorithms::fromBase64(std::string_view(stored).substr(protectedTextPrefix.size()));
    // Checked here because unprotect would hand back unrecognised bytes as a plain value, while
    // behind the prefix they can only be an error.
    if (protectedBytes.size() < marker.size() + nonceSize + tagSize || !protectedBytes.starts_with(marker)) {
        throw error_handling::TracedError("The protected credentials value of key '" + rowKey +
                                          "' cannot be read: it is not in the protected form.");
    }
    return unprotect(rowKey, protectedBytes);
}

// Drops the cached key as well, so that the next use reads or creates the key at the new path.
void CredentialProtection::setKeyFileForTesting(std::string path)
{
    KeyState& state = keyState();
    const std::lock_guard guard(state.mutex);
    state.path = std::move(path);
    state.key.reset();
}

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
