// Opening a large document (about 200 MB of payload) with the checksum on,
// beside a plain pass over the same mapped bytes: the ratio of the two is the
// cost of the CRC-32 and the header and table-of-contents parse.
#include "backend/oxlr/core/InputFile.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const uint64_t kPayloadBytes = 200ull << 20;

class LargeDocument {
public:
    LargeDocument()
    {
        char pattern[] = "/tmp/oxlr-benchmark-XXXXXX";
        const int descriptor = mkstemp(pattern);
        m_path = pattern;
        close(descriptor);
        const std::string bytes = oxlr::fixture::SampleDocument::large(kPayloadBytes).build();
        std::ofstream(m_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_file = std::make_unique<oxengine::core::MemoryMappedFile>(m_path, "r");
    }
    ~LargeDocument()
    {
        m_file.reset();
        std::remove(m_path.c_str());
    }

    const void* data() const { return m_file->data(); }
    int64_t size() const { return m_file->size(); }
    bool isLoaded() const { return m_file->isLoaded(); }

private:
    std::string m_path;
    std::unique_ptr<oxengine::core::MemoryMappedFile> m_file;
};

const LargeDocument& document()
{
    static LargeDocument instance;
    return instance;
}

void openDocument(benchmark::State& state, bool verify)
{
    const LargeDocument& doc = document();
    if (!doc.isLoaded()) {
        state.SkipWithError("the document could not be mapped");
        return;
    }
    for (auto _ : state) {
        oxlr::core::InputFile file(doc.data(), doc.size(), verify);
        benchmark::DoNotOptimize(file.numberOfPages());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * doc.size());
}

void BM_OpenVerified(benchmark::State& state)
{
    openDocument(state, true);
}

void BM_OpenUnverified(benchmark::State& state)
{
    openDocument(state, false);
}

// Every byte read once, eight at a time: what any pass over the mapping costs.
void BM_PlainPassOverMappedBytes(benchmark::State& state)
{
    const LargeDocument& doc = document();
    if (!doc.isLoaded()) {
        state.SkipWithError("the document could not be mapped");
        return;
    }
    const char* bytes = static_cast<const char*>(doc.data());
    const size_t size = static_cast<size_t>(doc.size());
    for (auto _ : state) {
        uint64_t sum = 0;
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            memcpy(&word, bytes + i, 8);
            sum ^= word;
        }
        for (; i < size; ++i)
            sum += static_cast<unsigned char>(bytes[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * doc.size());
}

} // namespace

BENCHMARK(BM_PlainPassOverMappedBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenVerified)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenUnverified)->Unit(benchmark::kMillisecond);
