/*
 * Starts and stops the communication service and prepares its JSON configuration. Starting as a
 * service, stopping and the running check all go to the controller handed to the constructor,
 * while starting as a process goes around it and runs the executable from the package folder
 * directly. The configuration function needs no launcher object: it reads what is there, sets two
 * members and replaces the file.
 */
#include "service_message_interchange/CommServiceLauncher.h"

#include "file_system/ReplacementFile.h"
#include "process_launching/StartInfo.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/CommServiceController.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ServiceProcessLauncher.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvan::service_message_interchange {

using service_library::Logger;

CommServiceLauncher::CommServiceLauncher(std::unique_ptr<service_library::ServiceController> controller)
    : ServiceLauncher(std::move(controller))
{
}

std::string CommServiceLauncher::executablePath()
{
    return (std::filesystem::path(ApplicationEnvironment::GetGlobalRedistributablePackagePath()) /
            std::string(service_library::COMM_SERVICE_EXECUTABLE))
        .string();
}

bool CommServiceLauncher::startAsService()
{
    return controller().startAsync();
}

bool CommServiceLauncher::startAsProcess()
{
    process_launching::StartInfo info;
    info.command = executablePath();
    // With an error code the check does not throw: a missing path, a directory and a failing
    // lookup all come out as false and end here.
    std::error_code error;
    if (!std::filesystem::is_regular_file(info.command, error)) {
        Logger::Error("CommService executable '{}' does not exist.", info.command);
        return false;
    }
    info.initialDirectory = ApplicationEnvironment::GetGlobalRedistributablePackagePath();
    info.elevationMode = process_launching::ElevationMode::DontChange;
    // The service is meant to keep running, so waiting for its end would block the caller.
    info.waitForTermination = false;
    try {
        ServiceProcessLauncher launcher;
        launcher.launchProcess(info);
    } catch (const std::exception& failure) {
        Logger::Error("Launching the communication service failed: {}", failure.what());
    }
    return true;
}

void CommServiceLauncher::stop()
{
    controller().stopAsync();
}

bool CommServiceLauncher::isRunning()
{
    return controller().isRunning();
}

void setupCommServiceConfiguration(const std::string& path, std::string_view region, std::string_view environmentType)
{
    if (path.empty()) {
        Logger::Error("Path to communication configuration file is empty.");
        return;
    }
    try {
        Poco::JSON::Object::Ptr configuration = new Poco::JSON::Object();
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            Logger::Debug("Creating communication configuration file '{}'.", path);
        } else {
            std::ifstream file(path, std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            bool readable = false;
            try {
                const Poco::Dynamic::Var parsed = Poco::JSON::Parser().parse(text.str());
                // Valid JSON need not be an object: "[1]" parses without an exception but holds an
                // array, so readable stays false and the file is made anew.
                if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
                    configuration = parsed.extract<Poco::JSON::Object::Ptr>();
                    readable = true;
                }
            } catch (const Poco::Exception&) {
                readable = false;
            }
            if (!readable) {
                Logger::Error("Unable to read JSON from file '{}'. Recreating the file.", path);
                configuration = new Poco::JSON::Object();
            }
        }
        // Setting replaces a member of the same name or adds it. A file with a region and a "port"
        // member, for example, keeps "port" and gets the new region.
        configuration->set("environmentType", std::string(environmentType));
        configuration->set("region", std::string(region));
        std::ostringstream written;
        configuration->stringify(written);
        file_system::ReplacementFile file(path);
        // The short-circuit order matters: commit is reached only when the file opened and took
        // the whole text, so a partly written text never takes the place of the old configuration.
        // Mode 0644 lets the owner write and everyone read.
        if (!file.isOpen() || !file.write(written.str()) || !file.commit(0644)) {
            Logger::Error("Failed to write communication config to '{}' file.", path);
        }
    } catch (const std::exception& failure) {
        Logger::Error("Failed to write communication config to '{}' file. Error: '{}'", path, failure.what());
    }
}

}  // namespace tolvan::service_message_interchange
