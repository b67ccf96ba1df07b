#pragma once

#include <cstddef>
#include <string>

namespace tolvan::hashing::internals {

// One running MD5 or SHA-256 computation over OpenSSL's digests. Belongs to one thread.
class Digest {
public:
    enum class Algorithm { Md5, Sha256 };

    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void add(const void* data, std::size_t length);
    // Each ends the computation: call one of them once.
    std::string raw();
    std::string hexadecimal();

private:
    void* m_context;
};

// Lower-case hexadecimal digits, two per byte, most significant nibble first.
std::string toHexadecimal(const std::string& bytes);

}  // namespace tolvan::hashing::internals
