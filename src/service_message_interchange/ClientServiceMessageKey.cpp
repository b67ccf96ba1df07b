#include "service_message_interchange/ClientServiceMessageKey.h"

#include "error_handling/TracedError.h"
#include "file_system/ReplacementFile.h"
#include "fundamentals/Constants.h"
#include "security/RsaKeys.h"
#include "service_library/Logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace tolvan::service_message_interchange {

using service_library::Logger;

namespace {

constexpr int clientServiceKeyBits = 2048;

std::optional<security::RsaPrivateKey> readClientServiceKey(const std::string& keyFile)
{
    std::ifstream stream(keyFile, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    try {
        return security::RsaPrivateKey(std::move(text));
    } catch (const error_handling::TracedError&) {
        // Neither the text nor the error (which may quote it) is logged.
        Logger::Warning("The client service key in {} is not a usable key; it is replaced.", keyFile);
        return std::nullopt;
    }
}

}  // namespace

std::string clientServiceMessageKeyFile()
{
    return (std::filesystem::path(fundamentals::constants::userRootPath) / "ClientServiceKey.pem").string();
}

security::RsaPrivateKey clientServiceMessageKey(const std::string& keyFile)
{
    if (auto key = readClientServiceKey(keyFile)) {
        return std::move(*key);
    }
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(keyFile).parent_path(), ignored);
    auto generated = security::makeRsaKey(clientServiceKeyBits).first;
    file_system::ReplacementFile file(keyFile);
    if (!file.isOpen() || !file.write(generated.pem()) || !file.commit(S_IRUSR | S_IWUSR)) {
        throw error_handling::TracedError("Failed to store the client service key in " + keyFile + ": " +
                                          std::strerror(file.error()));
    }
    return generated;
}

}  // namespace tolvan::service_message_interchange
