#include "content_system/internals/SubChunkCalculator.h"

#include "content_system_base/FileChunk.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "service_library/Logger.h"
#include "json/JsonSerializer.h"

#include <Poco/JSON/Object.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace tolvan::content_system::internals {

namespace {

// The configured size; the default for a missing file or key, for a file that is no JSON object,
// and, with a warning, for a value that is not a positive 32-bit number (every query divides by it).
std::uint64_t configuredSubChunkSize(const std::string& configurationPath)
{
    std::error_code error;
    if (configurationPath.empty() || !std::filesystem::exists(configurationPath, error)) {
        return SubChunkCalculator::defaultSubChunkSize;
    }
    try {
        Poco::JSON::Object::Ptr configuration;
        if (!json::JsonSerializer::readFromFile(configuration, file_system::Path(configurationPath)) ||
            configuration.isNull()) {
            return SubChunkCalculator::defaultSubChunkSize;
        }
        if (!configuration->has("subChunkSize")) {
            return SubChunkCalculator::defaultSubChunkSize;
        }
        const Poco::Dynamic::Var value = configuration->get("subChunkSize");
        const auto size = value.convert<std::uint32_t>();
        if (size == 0) {
            throw std::invalid_argument("zero");
        }
        return size;
    } catch (const std::exception&) {
        service_library::Logger::Warning("Incorrect value for field 'subChunkSize' in config.json");
        return SubChunkCalculator::defaultSubChunkSize;
    }
}

}  // namespace

SubChunkCalculator::SubChunkCalculator() : SubChunkCalculator(fundamentals::constants::globalConfigurationFilePath) {}

SubChunkCalculator::SubChunkCalculator(const std::string& configurationPath)
    : m_subChunkSize(configuredSubChunkSize(configurationPath))
{
}

SubChunkCalculator SubChunkCalculator::Legacy1MBSubChunkCalculator()
{
    SubChunkCalculator calculator;
    calculator.m_subChunkSize = legacySubChunkSize;
    return calculator;
}

std::uint32_t SubChunkCalculator::numberOfSubChunksInChunk(const content_system_base::FileChunk& chunk) const
{
    return static_cast<std::uint32_t>((chunk.compressedSize() + m_subChunkSize - 1) / m_subChunkSize);
}

std::uint64_t SubChunkCalculator::subChunkSize(const content_system_base::FileChunk& chunk, std::uint32_t index) const
{
    const std::uint64_t start = static_cast<std::uint64_t>(index) * m_subChunkSize;
    if (start >= chunk.compressedSize()) {
        return 0;
    }
    return std::min(chunk.compressedSize() - start, m_subChunkSize);
}

std::uint64_t SubChunkCalculator::subChunkOffsetInInstallLocation(const content_system_base::FileChunk& chunk,
                                                                  std::uint32_t index) const
{
    return chunk.offsetInInstallLocation() + static_cast<std::uint64_t>(index) * m_subChunkSize;
}

}  // namespace tolvan::content_system::internals
