/*
 * Resolves the log sets a report names into one flat list. The fixed logs are added as bare file
 * names without looking whether they exist, while updater and plug-in logs are searched for in the
 * logs folder on each call. Updater hits are cut down to file names and plug-in hits stay full
 * paths, so one list can hold both forms.
 */
#include "problem_reporter/legacy/internals/LogFileSets.h"

#include "file_system/DirectoryListing.h"
#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/Constants.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/ApplicationEnvironment.h"

#include <fmt/format.h>

namespace tolvan::problem_reporter::legacy {
namespace {

std::string logSetsServiceLog()
{
    return fundamentals::constants::clientServiceName + ".log";
}

std::vector<file_system::Path> logSetsFindInLogsFolder(const std::string& pattern)
{
    return file_system::findFiles(file_system::Path(ApplicationEnvironment::GetLogsPath()), pattern,
                                  file_system::FindFilesPolicy::NonRecursive, 0);
}

}  // namespace

std::vector<std::string> updaterFailureLogNames()
{
    // The two fixed names come first, and found files follow in the order findFiles returns them.
    std::vector<std::string> names{"TolvanClient.log", logSetsServiceLog()};
    // Nothing stands between the stem and the star, so with the stem TolvanUpdater both
    // TolvanUpdater.log and TolvanUpdater-2.log match.
    for (const auto& path :
         logSetsFindInLogsFolder(fundamentals::constants::log_file_names::updaterStemName + "*.log")) {
        names.push_back(file_system::filenameFromPath(path.string()));
    }
    return names;
}

std::vector<std::string> findPluginLogFilePaths(const std::string& platform)
{
    // fmt::runtime defers the format check to this call, so a malformed constant would throw here.
    // The star for the plug-in matches each plug-in of the platform, and a star as platform
    // matches across platforms.
    const std::string pattern = fmt::format(fmt::runtime(fundamentals::constants::pluginLogFilenameFormat),
                                            fmt::arg("platform", platform), fmt::arg("pluginId", "*"));
    std::vector<std::string> paths;
    for (const auto& path : logSetsFindInLogsFolder(pattern)) {
        paths.push_back(path.string());
    }
    return paths;
}

namespace internals {

std::vector<std::string> logFiles(std::initializer_list<LogSet> sets)
{
    using fundamentals::constants::log_file_names::clientInitializationName;
    std::vector<std::string> files;
    // The list is taken by value so that its strings can be moved out of it.
    const auto add = [&files](std::vector<std::string> more) {
        files.insert(files.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    // Duplicates stay in: Updater together with Service lists the service's log twice.
    for (const LogSet set : sets) {
        switch (set) {
        case LogSet::Updater:
            add(updaterFailureLogNames());
            break;
        case LogSet::Service:
            add({logSetsServiceLog()});
            break;
        case LogSet::ServiceInstallation:
            add({"ClientServiceInstallation.log"});
            break;
        case LogSet::Initialization:
            add({clientInitializationName + ".log"});
            break;
        case LogSet::ElevatedInitialization:
            add({clientInitializationName + "_elevated.log"});
            break;
        case LogSet::Redistributable:
            add({fundamentals::constants::log_file_names::vs2015RedistName + ".log"});
            break;
        case LogSet::Overlay:
            add({"TolvanOverlay.log"});
            break;
        case LogSet::CommunicationService:
            add({"CommunicationService.log", "CommunicationServiceInitialization.log"});
            break;
        case LogSet::Browser:
            add({"ClientHelper.log", "ClientHelper-MainWindow.log", "ClientHelper-FriendsWindow.log",
                 "ClientHelper-Gpu.log", "cef.log"});
            break;
        case LogSet::AllPlugins:
            add(findPluginLogFilePaths("*"));
            break;
        }
    }
    return files;
}

}  // namespace internals
}  // namespace tolvan::problem_reporter::legacy
