/*
 * Compares file lists, finds entries that claim the same path, and turns lists into text for
 * streams and fmt. Null entries are tolerated throughout: they equal only each other and are
 * skipped by the duplicate scan and the text.
 */
#include "content_system_base/ProductContentFiles.h"

#include "fundamentals/AbortSignal.h"
#include "service_library/Logger.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

namespace tolvan::content_system_base {

bool ProductContentFiles::operator==(const ProductContentFiles& other) const
{
    if (this == &other) {
        return true;
    }
    // The size test must come first, as std::equal reads as many elements from the other list as
    // this one has. Pointer equality settles shared files and pairs of nulls without looking
    // inside.
    return size() == other.size() && std::equal(begin(), end(), other.begin(), [](const auto& left, const auto& right) {
               return left == right || (left && right && *left == *right);
           });
}

bool ProductContentFiles::containsDuplicates(const fundamentals::AbortSignal& abort) const
{
    // An open-addressing table of the files seen so far, keyed by their comparison paths: one
    // allocation for the whole list instead of a node per file. Files of one path but of other
    // kinds lie in the same run of slots.
    struct Seen {
        std::size_t hash = 0;
        const ProductContentFile* file = nullptr;
    };
    // A power of two lets a mask replace the modulo, and at least twice the list size keeps half
    // the slots free, so every probe ends at an empty one. For 20 files it grows from 16 through
    // 32 to 64.
    std::size_t capacity = 16;
    while (capacity < size() * 2) {
        capacity *= 2;
    }
    std::vector<Seen> seen(capacity);
    const std::hash<std::string_view> hashOf;
    bool found = false;
    for (const auto& file : *this) {
        // Returns false even if duplicates were already found and logged, so a caller must look at
        // the signal to tell the two apart.
        if (abort) {
            return false;
        }
        if (!file) {
            continue;
        }
        const std::size_t hash = hashOf(file->comparisonInstallPathFileName());
        std::size_t slot = hash & (capacity - 1);
        const ProductContentFile* duplicate = nullptr;
        while (seen[slot].file != nullptr) {
            // The stored hash spares most path comparisons. A file of the same path but another
            // class does not match, and the probe moves on.
            if (seen[slot].hash == hash && seen[slot].file->isSamePathAndType(*file)) {
                duplicate = seen[slot].file;
                break;
            }
            slot = (slot + 1) & (capacity - 1);
        }
        if (duplicate != nullptr) {
            service_library::Logger::Error("Detected duplicate ProductContentFile with {} file hash: {}",
                                           duplicate->md5() == file->md5() ? "identical" : "different",
                                           file->installPathFileName());
            found = true;
            // The duplicate is not stored, so a third file of that path is again compared with the
            // first.
            continue;
        }
        seen[slot] = {hash, file.get()};
    }
    return found;
}

std::string toText(const ProductContentFiles& files)
{
    std::string text;
    for (const auto& file : files) {
        if (!file) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        // The piece ends in a blank and the joiner adds another, so two blanks separate
        // neighbours.
        text += "'" + file->installPathFileName() + "' (" + file->md5() + ") ";
    }
    return text;
}

std::ostream& operator<<(std::ostream& stream, const ProductContentFiles& files)
{
    return stream << toText(files);
}

}  // namespace tolvan::content_system_base

fmt::format_context::iterator fmt::formatter<tolvan::content_system_base::ProductContentFiles>::format(
    const tolvan::content_system_base::ProductContentFiles& files, fmt::format_context& context) const
{
    const std::string text = tolvan::content_system_base::toText(files);
    return std::copy(text.begin(), text.end(), context.out());
}
