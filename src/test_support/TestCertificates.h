#pragma once

#include <string>

namespace tolvan::test_support {

// A certificate authority and a leaf certificate signed by it for the addresses 127.0.0.1 to
// 127.0.0.9, made with OpenSSL in the test process, as PEM files in a folder of the process that
// is removed at exit.
class TestCertificates {
public:
    // The test authority that clients under test trust; made on first use.
    static const TestCertificates& trusted();
    // Another authority with its own leaf, which no client trusts.
    static const TestCertificates& foreign();

    const std::string& caCertificateFile() const { return m_caCertificateFile; }
    const std::string& leafCertificateFile() const { return m_leafCertificateFile; }
    const std::string& leafKeyFile() const { return m_leafKeyFile; }

private:
    explicit TestCertificates(const std::string& name);

    std::string m_caCertificateFile;
    std::string m_leafCertificateFile;
    std::string m_leafKeyFile;
};

}  // namespace tolvan::test_support
