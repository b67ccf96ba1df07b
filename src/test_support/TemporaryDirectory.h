#pragma once

#include <filesystem>
#include <string>

namespace tolvan::test_support {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Each test gets its own, so test binaries can run in parallel.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string string() const { return m_path.string(); }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

}  // namespace tolvan::test_support
