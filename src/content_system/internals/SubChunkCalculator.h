#pragma once

#include <cstdint>
#include <string>

namespace tolvan::content_system_base {
class FileChunk;
}

namespace tolvan::content_system::internals {

// The cut of chunks into sub-chunks: every sub-chunk is one range request, one unit of progress and
// one flag of a download state file, so everything that plans, tracks or records a download uses
// the same calculator. A small immutable value; queries are pure arithmetic.
class SubChunkCalculator {
public:
    static constexpr std::uint64_t defaultSubChunkSize = 10485760;
    static constexpr std::uint64_t legacySubChunkSize = 1048576;

    // The calculator of the running client: "subChunkSize" of the global "config.json", else 10 MiB.
    SubChunkCalculator();
    // The same, read from the configuration file at `configurationPath`.
    explicit SubChunkCalculator(const std::string& configurationPath);

    // 1 MiB whatever the configuration says, for state files written with that size.
    static SubChunkCalculator Legacy1MBSubChunkCalculator();

    std::uint32_t numberOfSubChunksInChunk(const content_system_base::FileChunk& chunk) const;
    std::uint64_t subChunkSize(const content_system_base::FileChunk& chunk, std::uint32_t index) const;
    std::uint64_t subChunkOffsetInInstallLocation(const content_system_base::FileChunk& chunk,
                                                  std::uint32_t index) const;
    std::uint64_t maxSubChunkSize() const { return m_subChunkSize; }

private:
    std::uint64_t m_subChunkSize = defaultSubChunkSize;
};

}  // namespace tolvan::content_system::internals
