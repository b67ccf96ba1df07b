#pragma once

#include "content_system/ProductContents.h"
#include "content_system/ProgressUpdate.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "test_support/FileContents.h"

#include <QObject>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Builds, files, recording installers and progress recorders shared by the product operation tests.
namespace tolvan::product_modification::testing_support {

using content_system::ProductContents;
using content_system_base::InstallFileAttributes;
using fundamentals::ProductId;

inline std::unique_ptr<content_system_base::GameFile>
gameFile(const std::string& path, const std::string& md5,
         InstallFileAttributes attributes = InstallFileAttributes::None)
{
    return std::make_unique<content_system_base::GameFile>(path, md5, fundamentals::nullOpt, fundamentals::nullOpt,
                                                           attributes);
}

inline std::unique_ptr<content_system_base::SupportFile> supportFile(const std::string& path, const std::string& md5)
{
    return std::make_unique<content_system_base::SupportFile>(path, md5, fundamentals::nullOpt, fundamentals::nullOpt,
                                                              InstallFileAttributes::None);
}

inline std::unique_ptr<content_system_base::ExecutableSupportFile>
executableSupportFile(const std::string& path, const std::vector<std::string>& arguments)
{
    auto file = std::make_unique<content_system_base::ExecutableSupportFile>(path, "md5-" + path, fundamentals::nullOpt,
                                                                             "", false);
    file->arguments = arguments;
    return file;
}

inline ProductContents contentsOf(const std::string& productId, const std::string& versionName = "v1")
{
    return ProductContents(ProductId(productId), 2, std::uint64_t{77}, fundamentals::language::Language("en-US"),
                           versionName);
}

inline ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A program that appends "RUN <its path>" and then one line per argument to the log, and exits with
// the number in "<its path>.code" (0 without that file).
inline void writeRecordingProgram(const std::filesystem::path& program, const std::filesystem::path& log)
{
    test_support::writeFileContents(program, "#!/bin/sh\n{ echo \"RUN $0\"; for argument in \"$@\"; do printf "
                                             "'%s\\n' \"$argument\"; done; } >> '" +
                                                 log.string() +
                                                 "'\ncode=0\n[ -f \"$0.code\" ] && code=$(cat \"$0.code\")\n"
                                                 "exit $code\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
}

// One run of a recording program: its path and its arguments.
struct RecordedRun {
    std::string program;
    std::vector<std::string> arguments;
};

inline std::vector<RecordedRun> recordedRuns(const std::filesystem::path& log)
{
    std::vector<RecordedRun> runs;
    const std::string text = test_support::readFileContents(log);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind("RUN ", 0) == 0) {
            runs.push_back({line.substr(4), {}});
        } else if (!runs.empty()) {
            runs.back().arguments.push_back(line);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return runs;
}

// Every progress update a source emits, in order.
template <typename Source>
class ProgressRecorder {
public:
    explicit ProgressRecorder(Source& source)
    {
        QObject::connect(
            &source, &Source::progressEvent, &source,
            [this](const content_system::ProgressUpdate& update) { updates.push_back(update); }, Qt::DirectConnection);
    }

    std::vector<content_system::ProgressUpdate> updates;
};

}  // namespace tolvan::product_modification::testing_support
