#pragma once

#include "browser/ResourceProvider.h"

#include <string>

namespace tolvan::resources {

// The client's icons as the PNG files of one folder, "tolvan-<resolution>.png" (the installed
// client's "icons" among its resources). Reads the file on each call; any thread.
class IconFolderProvider : public browser::ResourceProvider {
public:
    // The installed client's icons.
    IconFolderProvider();
    explicit IconFolderProvider(std::string folder);

    std::string iconRawPNG(unsigned int resolution) const override;
    bool iconExists(unsigned int resolution) const override;

    const std::string& folder() const { return m_folder; }

private:
    std::string iconPath(unsigned int resolution) const;

    std::string m_folder;
};

}  // namespace tolvan::resources
