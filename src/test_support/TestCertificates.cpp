/*
 * Makes a self-signed authority and a server certificate signed by it, both in memory, and writes
 * them with the server's key as PEM files. The named sets are built on first use, share one
 * temporary folder and last until the process exits. A failed step that is checked throws, so a
 * set becomes available only once its three files have been written.
 */
#include "test_support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvan::test_support {
namespace {

// Lets the smart pointers below release OpenSSL objects with their own free functions, also when a
// later step throws.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void requireOpenSsl(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("Cannot make the test certificates: ") + what);
    }
}

Key makeCertificateKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    requireOpenSsl(key != nullptr, "key generation");
    return key;
}

// The context gives OpenSSL both certificates, since "hash" is computed from the subject's key and
// "keyid" is read from the issuer.
void addCertificateExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    requireOpenSsl(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_EXTENSION_free(extension);
}

// A null issuer makes a self-signed authority, and issuerKey must then be the certificate's own
// key. Otherwise the result is a server leaf, and issuerKey must belong to issuer.
Certificate makeCertificate(EVP_PKEY* key, const std::string& commonName, long serial, X509* issuer,
                            EVP_PKEY* issuerKey)
{
    Certificate certificate(X509_new());
    requireOpenSsl(certificate != nullptr, "certificate");
    // The encoded version counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from one hour ago, which tolerates a slightly late clock, until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // For the authority the signer is the certificate itself, so its subject has to be filled in
    // before it is copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (issuer == nullptr) {
        addCertificateExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addCertificateExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addCertificateExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        std::string addresses;
        for (int last = 1; last <= 9; ++last) {
            addresses += (addresses.empty() ? "" : ",") + std::string("IP:127.0.0.") + std::to_string(last);
        }
        addCertificateExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addCertificateExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature");
        addCertificateExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        addCertificateExtension(certificate.get(), signer, NID_subject_alt_name, addresses.c_str());
        addCertificateExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers all the fields and extensions above.
    // X509_sign returns the signature's size, or 0 on failure.
    requireOpenSsl(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

template <typename Write>
void writePemFile(const std::string& path, Write write)
{
    FILE* file = std::fopen(path.c_str(), "w");
    requireOpenSsl(file != nullptr, "writing a file");
    // The result is kept so that the file is closed before a failure throws.
    const bool written = write(file);
    std::fclose(file);
    requireOpenSsl(written, "writing PEM");
}

// The folder of the process's certificate files; removed when the process exits.
const std::filesystem::path& certificateFolder()
{
    static const std::filesystem::path folder = [] {
        // mkdtemp replaces the X characters in place, so the string has to be writable and
        // afterwards holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-test-ca-XXXXXX").string();
        requireOpenSsl(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
        // std::atexit takes a plain function without captures, so the path is passed through a
        // static. It is constructed before the handler is registered and is therefore destroyed
        // only after the handler has run.
        static std::filesystem::path removedAtExit;
        removedAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removedAtExit, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace

TestCertificates::TestCertificates(const std::string& name)
{
    const std::filesystem::path& folder = certificateFolder();
    // The name prefix keeps the sets apart in the shared folder; a second set with the same name
    // would overwrite the first.
    m_caCertificateFile = (folder / (name + "-ca.pem")).string();
    m_leafCertificateFile = (folder / (name + "-leaf.pem")).string();
    m_leafKeyFile = (folder / (name + "-leaf-key.pem")).string();

    // The authority's key is never written out and is freed when the constructor ends, so no
    // further leaf can be signed afterwards.
    const Key caKey = makeCertificateKey();
    const Certificate ca = makeCertificate(caKey.get(), "Tolvan " + name + " test CA", 1, nullptr, caKey.get());
    const Key leafKey = makeCertificateKey();
    const Certificate leaf = makeCertificate(leafKey.get(), "127.0.0.1", 2, ca.get(), caKey.get());

    writePemFile(m_caCertificateFile, [&](FILE* file) { return PEM_write_X509(file, ca.get()) == 1; });
    writePemFile(m_leafCertificateFile, [&](FILE* file) { return PEM_write_X509(file, leaf.get()) == 1; });
    // No cipher or passphrase is given, so the key is stored unencrypted and a server can load it
    // without a prompt.
    writePemFile(m_leafKeyFile, [&](FILE* file) {
        return PEM_write_PrivateKey(file, leafKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

const TestCertificates& TestCertificates::trusted()
{
    // Initialised once, even with concurrent callers; if the constructor throws, the next call
    // tries again.
    static const TestCertificates certificates("trusted");
    return certificates;
}

const TestCertificates& TestCertificates::foreign()
{
    static const TestCertificates certificates("foreign");
    return certificates;
}

}  // namespace tolvan::test_support
