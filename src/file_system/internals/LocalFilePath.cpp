#include "file_system/internals/LocalFilePath.h"

#include <QUrl>

namespace tolvan::file_system::internals {

QString toLocalFilePath(const std::string& path)
{
    if (path.empty()) {
        return {};
    }
    const QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    // A URL's scheme begins with a letter, so an absolute path is never one; parsing it as a URL
    // would cost more than the file system call it is made for.
    if (path.front() == '/') {
        return text;
    }
    const QUrl url(text, QUrl::TolerantMode);
    if (url.scheme() == QLatin1String("file")) {
        return url.toLocalFile();
    }
    return text;
}

}  // namespace tolvan::file_system::internals
