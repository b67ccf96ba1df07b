/*
 * Makes a uniquely named folder on construction; on destruction, gives the owner access throughout
 * the tree, then deletes it.
 */
#include "test_support/TemporaryDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tolvan::test_support {

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-test-XXXXXX").string();
    // mkdtemp overwrites the X's in this buffer, so pattern holds the real folder's path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("Cannot create a temporary folder from " + pattern);
    }
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // The error_code overloads keep filesystem errors from throwing out of the destructor, which
    // would terminate the test binary.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so removal does not stop early.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, and so does permissions: without the symlink check, a linked
        // folder outside the tree would be changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The iterator yields only entries below m_path, not the folder itself.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace tolvan::test_support
