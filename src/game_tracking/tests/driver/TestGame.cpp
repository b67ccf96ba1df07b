// A stand-in game for the launch tests. On start it writes "<own path>.run" (through a temporary
// and a rename, so a reader sees it whole): "pid=", "cwd=", "argc=" and one "argv[i]=" line each.
// "<own path>.save" naming a folder makes it write "game.sav" there. "<own path>.launcher" naming
// another program makes it start that program (no arguments) and exit at once, as a launcher
// that hands over to the real game (with "<own path>.stay" as well, it runs on as a game does, so
// that a case can end it once its game has been seen); otherwise it runs until "<own path>.quit"
// exists or its own folder is gone. While it runs, "<own path>.become" naming another program
// makes it become that program (an exec, the same process under another executable).
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;  // NOLINT

namespace {

std::string ownPath()
{
    char buffer[PATH_MAX] = {};
    const auto length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

void writeWhole(const std::string& path, const std::string& content)
{
    const auto temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << content;
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto self = ownPath();
    std::ostringstream run;
    run << "pid=" << ::getpid() << "\n";
    run << "cwd=" << std::filesystem::current_path().string() << "\n";
    run << "argc=" << argc << "\n";
    for (int index = 0; index < argc; ++index) {
        run << "argv[" << index << "]=" << argv[index] << "\n";
    }

    const auto saveFolder = firstLine(self + ".save");
    if (!saveFolder.empty()) {
        std::filesystem::create_directories(saveFolder);
        writeWhole(saveFolder + "/game.sav", "saved by " + std::to_string(::getpid()) + "\n");
    }

    const auto next = firstLine(self + ".launcher");
    if (!next.empty()) {
        pid_t child = 0;
        char* childArgv[] = {const_cast<char*>(next.c_str()), nullptr};
        if (::posix_spawn(&child, next.c_str(), nullptr, nullptr, childArgv, environ) != 0) {
            return 3;
        }
        run << "child=" << child << "\n";
        if (!std::filesystem::exists(self + ".stay")) {
            writeWhole(self + ".run", run.str());
            return 0;
        }
    }

    writeWhole(self + ".run", run.str());
    const auto quit = self + ".quit";
    // A case that ended removes its folder, with a quit it wrote just before: a game that had not
    // looked yet would otherwise run on forever, holding the test run's output open.
    const auto folder = std::filesystem::path(self).parent_path();
    for (;;) {
        std::error_code ignored;
        if (std::filesystem::exists(quit, ignored) || !std::filesystem::exists(folder, ignored)) {
            return 0;
        }
        if (const auto other = firstLine(self + ".become"); !other.empty()) {
            char* otherArgv[] = {const_cast<char*>(other.c_str()), nullptr};
            ::execv(other.c_str(), otherArgv);
            return 4;
        }
        // The child's own pacing while it runs; the tests never wait on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
