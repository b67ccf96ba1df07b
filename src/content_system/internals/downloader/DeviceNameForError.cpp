#include "content_system/internals/downloader/DeviceNameForError.h"

#include "file_system/Volumes.h"

#include <exception>

namespace tolvan::content_system::internals {

std::string deviceNameForError(const std::string& path)
{
    try {
        return file_system::determineDeviceName(path);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tolvan::content_system::internals
