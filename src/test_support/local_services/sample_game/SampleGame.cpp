// tolvan-sample-game: the executable of the local services' sample game "Harbour Lights", a tiny
// real program for trying the client's launches, play time and cloud saves.
//
// It keeps its save in the folder "$XDG_DATA_HOME/Harbour Lights/saves" (XDG_DATA_HOME defaults
// to ~/.local/share): on start it writes "slot-1.sav" there, whole through a temporary and a
// rename, counting the starts ("starts=N") and naming its process ("pid=N"). Then it runs until it
// is told to end, by a file in the folder "$XDG_DATA_HOME/Harbour Lights/control" that it removes
// once read: "quit" ends it with status 0, "crash" makes it abort as a crashing game does. SIGTERM
// and SIGINT end it with status 0 as well. While it runs, "running" in the control folder holds
// its process id.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t sampleGameStopRequested = 0;

void sampleGameOnStopSignal(int)
{
    sampleGameStopRequested = 1;
}

fs::path sampleGameFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return fs::path(data) / "Harbour Lights";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : ".") / ".local/share/Harbour Lights";
}

std::string sampleGameRead(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Whole or not at all: a reader (or the cloud storage) never sees half a save.
bool sampleGameWriteWhole(const fs::path& file, const std::string& text)
{
    const fs::path temporary = file.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.flush();
        if (!stream) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    return !error;
}

// The number of starts an earlier save counted; 0 for none or one it cannot read.
long sampleGameStartsOf(const std::string& save)
{
    std::istringstream lines(save);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("starts=")) {
            try {
                return std::stol(line.substr(7));
            } catch (const std::exception&) {
                return 0;
            }
        }
    }
    return 0;
}

// Takes the control file away; whether it was there.
bool sampleGameTakeControl(const fs::path& file)
{
    std::error_code error;
    return fs::remove(file, error);
}

}  // namespace

int main()
{
    struct sigaction stop {};
    stop.sa_handler = sampleGameOnStopSignal;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);

    const fs::path folder = sampleGameFolder();
    const fs::path saves = folder / "saves";
    const fs::path control = folder / "control";
    std::error_code error;
    fs::create_directories(saves, error);
    fs::create_directories(control, error);
    if (!fs::is_directory(saves) || !fs::is_directory(control)) {
        std::cerr << "tolvan-sample-game: cannot make " << saves.string() << " and " << control.string() << std::endl;
        return 1;
    }
    const fs::path save = saves / "slot-1.sav";
    const long starts = sampleGameStartsOf(sampleGameRead(save)) + 1;
    std::ostringstream text;
    text << "Harbour Lights save\nstarts=" << starts << "\npid=" << ::getpid() << "\n";
    if (!sampleGameWriteWhole(save, text.str())) {
        std::cerr << "tolvan-sample-game: cannot write " << save.string() << std::endl;
        return 1;
    }
    sampleGameWriteWhole(control / "running", std::to_string(::getpid()) + "\n");
    std::cout << "Harbour Lights runs (start " << starts << "), its save is " << save.string() << std::endl;

    // The game's frame loop: a tenth of a second per frame, reading its controls between frames.
    while (sampleGameStopRequested == 0) {
        if (sampleGameTakeControl(control / "crash")) {
            fs::remove(control / "running", error);
            std::abort();
        }
        if (sampleGameTakeControl(control / "quit")) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fs::remove(control / "running", error);
    return 0;
}
