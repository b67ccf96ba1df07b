#pragma once

namespace Poco {
class Path;
}
namespace tolvan::content_system {
class ProductContents;
}

namespace tolvan::product_modification {

// Writes "qovgame-tolvanFileList.ini" into a folder: one section per base game, DLC and
// redistributable dependency, each listing its entries. Failures are logged, never thrown. The
// file is never written through a link at its place. Stateless; any thread.
class FileListWriter {
public:
    FileListWriter() = default;

    void write(const Poco::Path& folder, const Poco::Path& supportRoot,
               const content_system::ProductContents& contents) const;
};

}  // namespace tolvan::product_modification
