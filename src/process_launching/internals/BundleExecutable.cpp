/*
 * Turns a command that names an application bundle into the program to start. Trailing slashes and
 * the ".app" suffix are examined first; a directory is then searched for its executable, while a
 * path that does not exist is tried without the suffix. Each candidate is checked against the file
 * system, so a returned path was an executable file at that moment.
 */
#include "process_launching/internals/BundleExecutable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tolvan::process_launching::internals {
namespace {

constexpr std::string_view bundleSuffix = ".app";

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    // access() with X_OK also succeeds for a directory that may be searched, hence the test for a
    // regular file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool exists(const std::string& path)
{
    struct stat info {};
    // lstat() does not follow the last link, so a dangling link counts as existing and rules out
    // the fallback to the name without its suffix.
    return ::lstat(path.c_str(), &info) == 0;
}

// The CFBundleExecutable value of an XML property list, when it is a plain file name.
fundamentals::Optional<std::string> declaredExecutable(const std::string& plistPath)
{
    std::ifstream stream(plistPath);
    if (!stream) {
        return fundamentals::nullOpt;
    }
    std::stringstream content;
    content << stream.rdbuf();
    const std::string text = content.str();
    const auto key = text.find("<key>CFBundleExecutable</key>");
    if (key == std::string::npos) {
        return fundamentals::nullOpt;
    }
    const auto open = text.find("<string>", key);
    const auto close = text.find("</string>", open);
    // Without a "<string>" the second search starts at npos and fails too, so a missing opening
    // tag cannot pass this test.
    if (open == std::string::npos || close == std::string::npos) {
        return fundamentals::nullOpt;
    }
    const auto begin = open + std::string_view("<string>").size();
    std::string name = text.substr(begin, close - begin);
    // The bundle's data names a file inside it; never a path that leads elsewhere.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/<&") != std::string::npos) {
        return fundamentals::nullOpt;
    }
    return name;
}

}  // namespace

fundamentals::Optional<std::string> bundleExecutable(const std::string& command)
{
    std::string bundle = command;
    while (bundle.size() > 1 && bundle.back() == '/') {
        bundle.pop_back();
    }
    if (bundle.size() <= bundleSuffix.size() || !bundle.ends_with(bundleSuffix)) {
        return fundamentals::nullOpt;
    }
    const std::string withoutSuffix = bundle.substr(0, bundle.size() - bundleSuffix.size());
    if (isDirectory(bundle)) {
        const auto separator = withoutSuffix.rfind('/');
        const std::string bundleName =
            separator == std::string::npos ? withoutSuffix : withoutSuffix.substr(separator + 1);
        const auto declared = declaredExecutable(bundle + "/Contents/Info.plist");
        // For "/opt/Foo.app/" the bundle is "/opt/Foo.app" and its name "Foo", which gives
        // "/opt/Foo.app/Contents/MacOS/Foo" when the property list declares no usable name.
        const std::string executable =
            bundle + "/Contents/MacOS/" + (declared.hasValue() ? declared.value() : bundleName);
        if (isExecutableFile(executable)) {
            return executable;
        }
        return fundamentals::nullOpt;
    }
    if (!exists(bundle) && isExecutableFile(withoutSuffix)) {
        return withoutSuffix;
    }
    return fundamentals::nullOpt;
}

}  // namespace tolvan::process_launching::internals
