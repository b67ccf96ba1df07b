// A stand-in overlay for the launch tests: writes its arguments, one per line, to "<own path>.args"
// (through a temporary and a rename) and stays up until it is killed.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    char buffer[PATH_MAX] = {};
    const auto length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    const std::string self = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
    const auto target = self + ".args";
    const auto temporary = target + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << "cwd=" << std::filesystem::current_path().string() << "\n";
        for (int index = 1; index < argc; ++index) {
            file << argv[index] << "\n";
        }
    }
    std::filesystem::rename(temporary, target);
    for (;;) {
        ::pause();
    }
}
