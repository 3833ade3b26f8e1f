// Opening a document grown to 1 GiB as the shell opens one: the file mapped,
// then read with its checksum checked (OXLRMemoryMapped over InputFile). The
// checksum is the open's only pass over the whole file, so the open is set
// beside libdeflate's CRC-32 over the same mapped bytes in the same run; the
// counter x_crc is the ratio of the two. Boost's and zlib's CRC-32 over the
// same bytes show what the choice of library gained.
#include "backend/oxlr/core/Crc32.h"
#include "client/OXLRMemoryMapped.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "tools/oxlr-fixture/SampleDocument.h"
#include "TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>
#include <boost/make_shared.hpp>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const uint64_t kDocumentBytes = 1ull << 30;
const size_t kFillerChunk = 1u << 20;
const size_t kChecksumAt = 4;
const size_t kHeaderStart = 8;
const int kHeaderStrings = 3;

size_t payloadStartOf(const std::string& container)
{
    size_t position = kHeaderStart;
    for (int i = 0; i < kHeaderStrings; ++i)
        position = container.find('\0', position) + 1;
    return position;
}

// The sample document with noise after its table of contents up to 1 GiB, and
// the checksum recomputed over it all: a valid document that the reader opens,
// whose open is all checksum. Written once per run, removed at the end.
class GrownDocument {
public:
    GrownDocument()
        : m_path(m_directory.file("grown.oxlr"))
    {
        const std::string sample = oxlr::fixture::SampleDocument::make({}).build();
        m_payloadStart = payloadStartOf(sample);
        p_writeWithFiller(sample);
        p_storeChecksum();
        p_leaveThePageCache();
        m_mapping = std::make_unique<oxengine::core::MemoryMappedFile>(m_path, "r");
        if (!m_mapping->isLoaded())
            throw std::runtime_error("the grown document could not be mapped");
    }

    const std::string& path() const { return m_path; }
    size_t payloadStart() const { return m_payloadStart; }
    // A mapping held for the whole run, as an open document holds its own.
    const unsigned char* payload() const { return static_cast<const unsigned char*>(m_mapping->data()) + m_payloadStart; }
    size_t payloadSize() const { return m_mapping->size() - m_payloadStart; }

private:
    void p_writeWithFiller(const std::string& sample)
    {
        std::ofstream out(m_path, std::ios::binary);
        out.write(sample.data(), static_cast<std::streamsize>(sample.size()));
        std::mt19937_64 noise(20240601);
        std::string filler(kFillerChunk, '\0');
        for (size_t i = 0; i + 8 <= filler.size(); i += 8) {
            const uint64_t word = noise();
            memcpy(&filler[i], &word, 8);
        }
        for (uint64_t written = sample.size(); written < kDocumentBytes; written += filler.size()) {
            filler[0] = static_cast<char>(written >> 20); // no two chunks alike
            const uint64_t length = std::min<uint64_t>(filler.size(), kDocumentBytes - written);
            out.write(filler.data(), static_cast<std::streamsize>(length));
        }
        if (!out)
            throw std::runtime_error("the grown document could not be written");
    }

    void p_storeChecksum()
    {
        uint32_t crc = 0;
        {
            oxengine::core::MemoryMappedFile mapped(m_path, "r");
            crc = oxlr::core::Crc32::of(static_cast<const char*>(mapped.data()) + m_payloadStart,
                                        mapped.size() - m_payloadStart);
        }
        const unsigned char stored[] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                        static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
        std::fstream out(m_path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(kChecksumAt);
        out.write(reinterpret_cast<const char*>(stored), sizeof(stored));
    }

    // The pages its writer left in the page cache are cut as the writes
    // came; a document the reader opens was read from disk, in the pages a
    // read chooses. Written out and dropped, the file is read back by the
    // first pass over the held mapping, as the first open of a user's.
    void p_leaveThePageCache()
    {
        const int descriptor = open(m_path.c_str(), O_RDONLY);
        if (descriptor < 0 || fdatasync(descriptor) != 0
            || posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) != 0)
            throw std::runtime_error("the grown document could not leave the page cache");
        close(descriptor);
    }

    oxtest::TemporaryDirectory m_directory;
    std::string m_path;
    size_t m_payloadStart = 0;
    std::unique_ptr<oxengine::core::MemoryMappedFile> m_mapping;
};

const GrownDocument& document()
{
    static GrownDocument instance;
    return instance;
}

double s_crcSeconds = 0;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().payloadSize()));
}

void BM_Crc32OverTheMappedBytes(benchmark::State& state)
{
    const GrownDocument& doc = document();
    benchmark::DoNotOptimize(libdeflate_crc32(0, doc.payload(), doc.payloadSize())); // pages touched once
    double total = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(libdeflate_crc32(0, doc.payload(), doc.payloadSize()));
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    s_crcSeconds = total / static_cast<double>(state.iterations());
    setBytes(state);
}

void openAsTheShellDoes(benchmark::State& state, bool verify)
{
    const GrownDocument& doc = document();
    double total = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto file = boost::make_shared<oxengine::core::MemoryMappedFile>(doc.path(), "r");
        auto opened = boost::make_shared<OXLRMemoryMapped>(file, verify);
        const bool loaded = opened->hasTableOfContents();
        const double seconds = secondsSince(start);
        if (!loaded) {
            state.SkipWithError("the grown document did not open");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double mean = total / static_cast<double>(state.iterations());
    if (s_crcSeconds > 0)
        state.counters["x_crc"] = mean / s_crcSeconds;
    setBytes(state);
}

void BM_OpenAsTheShellDoes(benchmark::State& state)
{
    openAsTheShellDoes(state, true);
}

// The mapping and the table of contents without the checksum.
void BM_OpenUnverified(benchmark::State& state)
{
    openAsTheShellDoes(state, false);
}

void BM_Crc32ByteAtATimeBoost(benchmark::State& state)
{
    const GrownDocument& doc = document();
    for (auto _ : state) {
        boost::crc_32_type crc;
        crc.process_bytes(doc.payload(), doc.payloadSize());
        benchmark::DoNotOptimize(crc.checksum());
    }
    setBytes(state);
}

void BM_Crc32Zlib(benchmark::State& state)
{
    const GrownDocument& doc = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, doc.payload(), doc.payloadSize()));
    setBytes(state);
}

} // namespace

BENCHMARK(BM_Crc32OverTheMappedBytes)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_OpenAsTheShellDoes)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_OpenUnverified)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Crc32ByteAtATimeBoost)->Unit(benchmark::kMillisecond);
