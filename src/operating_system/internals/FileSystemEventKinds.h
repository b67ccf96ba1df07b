#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan::operating_system::internals {

// The event kinds of file-system notifications, in the order in which one event reports them.
struct EventKind {
    std::uint32_t bit;
    std::string_view name;
};

inline constexpr EventKind eventKinds[] = {
    {0x1, "Scan"},     {0x2, "User"},      {0x4, "Kernel"},      {0x8, "Wrapped"},     {0x10, "History"},
    {0x20, "Root"},    {0x40, "Mounted"},  {0x80, "Unmounted"},  {0x100, "Created"},   {0x200, "Removed"},
    {0x400, "Meta"},   {0x800, "Renamed"}, {0x1000, "Modified"}, {0x2000, "Finder"},   {0x4000, "Owner"},
    {0x8000, "Xattr"}, {0x10000, "File"},  {0x20000, "Dir"},     {0x40000, "Symlink"}, {0x80000, "Own"},
};

// The kinds of one inotify event (its mask), given whether it concerns a watched path itself.
std::uint32_t eventKindsOf(std::uint32_t inotifyMask, bool aboutWatchedPath, bool isSymlink);

}  // namespace tolvan::operating_system::internals
