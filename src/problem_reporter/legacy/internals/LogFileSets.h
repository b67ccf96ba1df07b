#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace tolvan::problem_reporter::legacy::internals {

// The log files the reports attach, by the set their kind of failure is explained by.
enum class LogSet {
    // The updater's logs (updaterFailureLogNames).
    Updater,
    // The client service's log.
    Service,
    // The client service installation's log.
    ServiceInstallation,
    // The initialisation log.
    Initialization,
    // The elevated initialisation log.
    ElevatedInitialization,
    // The redistributable installer's log.
    Redistributable,
    Overlay,
    CommunicationService,
    // The browser helper's logs.
    Browser,
    // The plug-in logs of every platform.
    AllPlugins,
};

// The files of the sets, each set's in its own order, the sets one after the other.
std::vector<std::string> logFiles(std::initializer_list<LogSet> sets);

}  // namespace tolvan::problem_reporter::legacy::internals
