#include "security/internals/OwnedKey.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tolvan::security::internals {

using error_handling::TracedError;
using service_library::Logger;

namespace {

// Encrypted keys are refused instead of asking for a password on the terminal.
int noPassword(char*, int, int, void*)
{
    return 0;
}

}  // namespace

void KeyDeleter::operator()(EVP_PKEY* key) const noexcept
{
    EVP_PKEY_free(key);
}

OwnedKey makeRsa(const std::string& pem, KeyType keyType)
{
    BIO* bio = BIO_new_mem_buf(pem.c_str(), -1);
    if (bio == nullptr) {
        throw TracedError("Failed to allocate memory for BIO object.");
    }
    EVP_PKEY* key = nullptr;
    if (keyType == KeyType::Private) {
        key = PEM_read_bio_PrivateKey(bio, nullptr, &noPassword, nullptr);
    } else if (keyType == KeyType::Public) {
        key = PEM_read_bio_PUBKEY(bio, nullptr, &noPassword, nullptr);
    }
    if (BIO_free(bio) != 1) {
        Logger::Warning("Failed to free BIO key.");
    }
    OwnedKey owned(key);
    if (!owned || EVP_PKEY_is_a(owned.get(), "RSA") != 1) {
        ERR_clear_error();
        throw TracedError("Failed to read the key BIO into the RSA object.");
    }
    return owned;
}

std::string asPem(const OwnedKey& key, KeyType keyType)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        throw TracedError("Failed to create BIO object in extraction. " + allOpenSslErrors());
    }
    struct BioRelease {
        BIO* bio;
        ~BioRelease() { BIO_free_all(bio); }
    } release{bio};

    int written = 0;
    if (keyType == KeyType::Public) {
        written = PEM_write_bio_PUBKEY(bio, key.get());
    } else if (keyType == KeyType::Private) {
        written = PEM_write_bio_PrivateKey_traditional(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }
    if (written != 1) {
        throw TracedError("Failed to write PEM BIO object in extraction. " + allOpenSslErrors());
    }
    BUF_MEM* buffer = nullptr;
    BIO_get_mem_ptr(bio, &buffer);
    if (buffer == nullptr) {
        throw TracedError("Failed to get buffer memory pointer object in extraction. " + allOpenSslErrors());
    }
    if (buffer->data == nullptr || buffer->length == 0) {
        throw TracedError("Failed to point to the PEM key in extraction. " + allOpenSslErrors());
    }
    return std::string(buffer->data, buffer->length);
}

std::string allOpenSslErrors()
{
    std::string result;
    unsigned long code = ERR_get_error();
    do {
        char text[1024] = {};
        ERR_error_string_n(code, text, sizeof(text));
        result += text;
        result += ", ";
        code = ERR_get_error();
    } while (code != 0);
    result.resize(result.size() - 2);
    return result;
}

}  // namespace tolvan::security::internals
