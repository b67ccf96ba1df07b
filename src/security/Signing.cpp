#include "security/Signing.h"

#include "error_handling/TracedError.h"
#include "security/internals/OwnedKey.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <memory>

namespace tolvan::security {

using error_handling::TracedError;
using internals::allOpenSslErrors;

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using OwnedContext = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

}  // namespace

Signature sign(const std::string& message, const RsaPrivateKey& privateKey)
{
    OwnedContext context(EVP_MD_CTX_new());
    if (!context) {
        throw TracedError("Failed to create the signing digest object.");
    }
    const internals::OwnedKey key = privateKey.rsa();
    int result = EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    if (result < 1) {
        throw TracedError(fmt::format("Failed to initialise the signing digest object, initialisation result {}, {}.",
                                      result, allOpenSslErrors()));
    }
    result = EVP_DigestUpdate(context.get(), message.data(), message.size());
    if (result < 1) {
        throw TracedError(fmt::format("Failed to update the signing digest object, update result {}, {}.", result,
                                      allOpenSslErrors()));
    }
    std::size_t size = 0;
    result = EVP_DigestSignFinal(context.get(), nullptr, &size);
    if (result < 1) {
        throw TracedError(
            fmt::format("Failed to get the message size for the signing digest object, signature size result {}, {}.",
                        result, allOpenSslErrors()));
    }
    std::vector<std::uint8_t> buffer(size, 0);
    result = EVP_DigestSignFinal(context.get(), buffer.data(), &size);
    if (result < 1) {
        throw TracedError(fmt::format("Failed to finalize the signing digest object, signature status result {}, {}.",
                                      result, allOpenSslErrors()));
    }
    buffer.resize(size);
    return Signature(buffer);
}

bool verify(const Signature& signature, const RsaPublicKey& publicKey, const std::string& message)
{
    OwnedContext context(EVP_MD_CTX_new());
    if (!context) {
        throw TracedError("Failed to create verification context object.");
    }
    const internals::OwnedKey key = publicKey.rsa();
    int result = EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    if (result < 1) {
        throw TracedError(
            fmt::format("Failed to initialise verification digest object, result {}, {}.", result, allOpenSslErrors()));
    }
    result = EVP_DigestUpdate(context.get(), message.data(), message.size());
    if (result < 1) {
        throw TracedError(fmt::format("Failed to add text to verification digest object, result {}, {}.", result,
                                      allOpenSslErrors()));
    }
    const std::vector<std::uint8_t> bytes = signature.decoded();
    result = EVP_DigestVerifyFinal(context.get(), bytes.data(), bytes.size());
    if (result == 1) {
        return true;
    }
    if (result == 0) {
        // A mismatch leaves its reason on the queue; it is an answer, not a failure.
        allOpenSslErrors();
        return false;
    }
    throw TracedError(
        fmt::format("Failed to verify signature, authentication status {}, {}.", result, allOpenSslErrors()));
}

}  // namespace tolvan::security
