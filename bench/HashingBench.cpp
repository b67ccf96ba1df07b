/*
 * Compares the library's file hashers with a bare read-and-digest loop over OpenSSL, for MD5 and
 * SHA-256. Both benchmarks hash one shared generated file and pass two callables to compare, which
 * times them in turn and reports throughput and their ratio. The file is created on first use,
 * before any clock starts.
 */
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "hashing/Hashing.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 256 shifted left by 20 is 268,435,456 bytes, a whole number of the 1 MiB blocks written below,
// so the file gets exactly this size.
constexpr std::size_t benchFileSize = std::size_t{256} << 20;

// A 256 MiB file of varied bytes, written once per run and removed at exit.
class BenchFile {
public:
    BenchFile()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "tolvan-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and it creates the
        // folder itself.
        m_folder = ::mkdtemp(folder.data());
        m_path = m_folder + "/data.bin";
        std::ofstream stream(m_path, std::ios::binary);
        std::vector<unsigned char> block(1 << 20);
        unsigned state = 12345;
        for (std::size_t written = 0; written < benchFileSize; written += block.size()) {
            for (auto& byte : block) {
                // The unsigned arithmetic wraps by definition, and the fixed start value gives the
                // same bytes in every run. The top byte is used because the low bits of such a
                // generator repeat after short periods.
                state = state * 1103515245U + 12345U;
                byte = static_cast<unsigned char>(state >> 24);
            }
            stream.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
    }
    ~BenchFile() { std::filesystem::remove_all(m_folder); }

    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

// The static is built on the first call and destroyed at program exit, so both benchmarks share
// one file.
const BenchFile& benchFile()
{
    static const BenchFile file;
    return file;
}

// The same work without our layer: read the file and feed OpenSSL's digest.
std::string directDigest(const std::string& path, const EVP_MD* type)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, type, nullptr);
    std::vector<char> buffer(1 << 20);
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        EVP_DigestUpdate(context, buffer.data(), read);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::fclose(file);
    // Built with an explicit length, since a raw digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Runs both sides in every iteration, so a change in the machine's load tends to touch both sums
// and not just one.
template <typename Ours, typename Direct>
void compare(benchmark::State& state, Ours&& ours, Direct&& direct)
{
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> oursTime{};
    std::chrono::duration<double> directTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(ours());
        oursTime += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(direct());
        directTime += Clock::now() - start;
    }
    const double mebibytes = static_cast<double>(benchFileSize) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["ours_MiB/s"] = mebibytes / oursTime.count();
    state.counters["direct_MiB/s"] = mebibytes / directTime.count();
    // The times are swapped to give a ratio of speeds: 0.5 s for ours against 0.4 s direct gives
    // 0.8, so below 1 means ours is slower.
    state.counters["ours/direct"] = directTime.count() / oursTime.count();
}

void md5Of256MiBFile(benchmark::State& state)
{
    const tolvan::file_system::Path path(benchFile().path());
    compare(
        state, [&] { return tolvan::hashing::md5FileHasher(path, tolvan::fundamentals::AbortSignal::nonAbortable_); },
        [&] { return directDigest(path.string(), EVP_md5()); });
}
BENCHMARK(md5Of256MiBFile)->Iterations(3)->Unit(benchmark::kMillisecond);

void sha256Of256MiBFile(benchmark::State& state)
{
    const tolvan::file_system::Path path(benchFile().path());
    compare(
        state,
        [&] { return tolvan::hashing::sha256FileHasher(path, tolvan::fundamentals::AbortSignal::nonAbortable_); },
        [&] { return directDigest(path.string(), EVP_sha256()); });
}
BENCHMARK(sha256Of256MiBFile)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
