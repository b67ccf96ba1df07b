#pragma once

#include "test_support/BuiltPaths.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::plugin_platform::test {

// Writes a plug-in folder "<folder>/<platform>_<guid>" whose manifest names a script: the test
// plug-in, as the manager's interpreter, plays the script's lines. Gives the folder.
inline std::string installScriptedPlugin(const std::string& folder, const std::string& platform,
                                         const std::string& guid, const std::vector<std::string>& script,
                                         const std::string& version = "1.0.0")
{
    const std::string directory = folder + "/" + platform + "_" + guid;
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/manifest.json") << R"({"platform":")" << platform << R"(","guid":")" << guid
                                                << R"(","version":")" << version << R"(","script":"script.jsonl"})";
    std::ofstream file(directory + "/script.jsonl");
    for (const std::string& line : script) {
        file << line << '\n';
    }
    return directory;
}

// The same plug-in as a program of its own: a copy of the test plug-in beside its script.
inline std::string installNativePlugin(const std::string& folder, const std::string& platform, const std::string& guid,
                                       const std::vector<std::string>& script)
{
    const std::string directory = installScriptedPlugin(folder, platform, guid, script);
    std::filesystem::copy_file(TOLVAN_TEST_PLUGIN_EXECUTABLE, directory + "/plugin",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(directory + "/manifest.json")
        << R"({"platform":")" << platform << R"(","guid":")" << guid << R"(","version":"1.0.0","executable":"plugin"})";
    return directory;
}

}  // namespace tolvan::plugin_platform::test
