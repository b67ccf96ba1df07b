/*
 * Translates an inotify mask into the bits of the eventKinds table; bits add up, so one event can
 * carry several kinds.
 */
#include "operating_system/internals/FileSystemEventKinds.h"

#include <sys/inotify.h>

namespace tolvan::operating_system::internals {

std::uint32_t eventKindsOf(std::uint32_t mask, bool aboutWatchedPath, bool isSymlink)
{
    std::uint32_t kinds = 0;
    if ((mask & IN_Q_OVERFLOW) != 0) {
        kinds |= 0x1 | 0x4;
    }
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        kinds |= 0x20;
    }
    if ((mask & IN_UNMOUNT) != 0) {
        kinds |= 0x80;
    }
    if ((mask & IN_CREATE) != 0) {
        kinds |= 0x100;
    }
    if ((mask & IN_DELETE) != 0) {
        kinds |= 0x200;
    }
    if ((mask & IN_ATTRIB) != 0) {
        kinds |= 0x400;
    }
    if ((mask & (IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
        kinds |= 0x800;
    }
    if ((mask & IN_MODIFY) != 0) {
        kinds |= 0x1000;
    }
    // Only events about an entry get a type bit. A directory created in a watched folder gives
    // 0x100 | 0x20000 = 0x20100; IN_ISDIR wins over isSymlink, and a plain file is what remains.
    const bool itemEvent = (mask & (IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY)) != 0;
    if (itemEvent && !aboutWatchedPath) {
        kinds |= (mask & IN_ISDIR) != 0 ? 0x20000 : (isSymlink ? 0x40000 : 0x10000);
    }
    return kinds;
}

}  // namespace tolvan::operating_system::internals
