#pragma once

#include "test_support/FileContents.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tolvan::test_support {

// A settings file (such as the machine-wide "config.json" of a test's root) that holds the given
// text while the object lives: a bound the product reads from its settings is set small for one
// case, and what the file held before (or that there was none) comes back afterwards, so that a
// failed case leaves nothing for the next.
class HeldSettingsFile {
public:
    HeldSettingsFile(std::filesystem::path file, const std::string& text)
        : m_file(std::move(file)), m_before(readFileContentsIfOpened(m_file))
    {
        writeFileContents(m_file, text);
    }
    ~HeldSettingsFile()
    {
        if (m_before) {
            writeFileContents(m_file, *m_before);
            return;
        }
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }
    HeldSettingsFile(const HeldSettingsFile&) = delete;
    HeldSettingsFile& operator=(const HeldSettingsFile&) = delete;

private:
    std::filesystem::path m_file;
    std::optional<std::string> m_before;
};

}  // namespace tolvan::test_support
