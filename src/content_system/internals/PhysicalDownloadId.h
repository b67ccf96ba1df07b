#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace tolvan::content_system::internals {

// A file's install path as the records of its download hold it: one text, shared by the file's
// event context and the id of every sub-chunk of it (in the tracker, the request queue and the
// held states), where each kept a copy. Compared and ordered by the text; never changed.
class SharedPath {
public:
    SharedPath() = default;
    SharedPath(std::string path) : m_path(std::make_shared<const std::string>(std::move(path))) {}
    SharedPath(const char* path) : SharedPath(std::string(path)) {}

    const std::string& str() const { return m_path ? *m_path : empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }

    friend bool operator==(const SharedPath& left, const SharedPath& right)
    {
        return left.m_path == right.m_path || left.str() == right.str();
    }
    friend std::strong_ordering operator<=>(const SharedPath& left, const SharedPath& right)
    {
        return left.m_path == right.m_path ? std::strong_ordering::equal : left.str().compare(right.str()) <=> 0;
    }

private:
    static const std::string& empty();

    std::shared_ptr<const std::string> m_path;
};

// The identity of one sub-chunk download: the downloader that owns it, the file's install path,
// the chunk's index in the file and the sub-chunk's index in the chunk.
struct PhysicalDownloadId {
    std::uint32_t downloaderId = 0;
    SharedPath filePath;
    std::uint64_t chunkIndex = 0;
    std::uint64_t subChunkIndex = 0;

    friend auto operator<=>(const PhysicalDownloadId&, const PhysicalDownloadId&) = default;
    friend bool operator==(const PhysicalDownloadId&, const PhysicalDownloadId&) = default;
};

// Hashes an id by all that its equality compares, so that a download of many files finds one among
// its sub-chunks in about one step instead of a walk down an ordered tree of long, alike paths.
struct PhysicalDownloadIdHash {
    std::size_t operator()(const PhysicalDownloadId& id) const noexcept;
};

// "PhysicalDownloadId(Download ID: …, File Path: …, Chunk ID: …, Sub-chunk ID: …)".
std::string toText(const PhysicalDownloadId& id);
std::ostream& operator<<(std::ostream& stream, const PhysicalDownloadId& id);

}  // namespace tolvan::content_system::internals

template <>
struct fmt::formatter<tolvan::content_system::internals::SharedPath> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const tolvan::content_system::internals::SharedPath& path,
                                         fmt::format_context& context) const
    {
        return fmt::formatter<std::string_view>::format(std::string_view(path.str()), context);
    }
};
