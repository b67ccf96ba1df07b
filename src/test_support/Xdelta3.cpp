/*
 * Makes and applies xdelta3 patches by running the xdelta3 tool, found through the search path, as
 * a child process. The two functions on strings go through xdelta3Transform, which writes both
 * inputs to a temporary folder, runs the tool and reads its output file back. They throw when the
 * tool fails, while encodeXdelta3File works on the caller's own files and hands back the exit
 * code.
 */
#include "test_support/Xdelta3.h"
#include "test_support/FileContents.h"

#include "test_support/TemporaryDirectory.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace tolvan::test_support {
namespace {

void xdelta3WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers both steps: a stream that could not be opened is still failed after the
    // write.
    if (!stream) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string xdelta3ReadFile(const std::filesystem::path& path)
{
    return readFileContents(path);
}

// Runs xdelta3 with the mode ("-e" or "-d") over the two input files into the output file; the
// tool's exit code, -1 when it could not be started or did not exit.
int xdelta3Run(const std::string& mode, const std::filesystem::path& source, const std::filesystem::path& input,
               const std::filesystem::path& output)
{
    std::vector<std::string> arguments{"xdelta3", mode, "-f", "-s", source.string(), input.string(), output.string()};
    // The pointers lead into the strings of arguments, which must stay unchanged until the spawn
    // has returned; the null entry ends the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "xdelta3", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    // A child ended by a signal has no exit code, so it yields -1 as well.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// With "-e" the input is the target and the output the patch; with "-d" it is the other way round.
std::string xdelta3Transform(const std::string& mode, const std::string& source, const std::string& input)
{
    const TemporaryDirectory folder;
    xdelta3WriteFile(folder / "source", source);
    xdelta3WriteFile(folder / "input", input);
    if (xdelta3Run(mode, folder / "source", folder / "input", folder / "output") != 0) {
        throw std::runtime_error("xdelta3 " + mode + " failed");
    }
    return xdelta3ReadFile(folder / "output");
}

}  // namespace

int encodeXdelta3File(const std::filesystem::path& source, const std::filesystem::path& target,
                      const std::filesystem::path& patch)
{
    return xdelta3Run("-e", source, target, patch);
}

std::string makeXdelta3Patch(const std::string& source, const std::string& target)
{
    return xdelta3Transform("-e", source, target);
}

std::string applyXdelta3Patch(const std::string& source, const std::string& patch)
{
    return xdelta3Transform("-d", source, patch);
}

}  // namespace tolvan::test_support
