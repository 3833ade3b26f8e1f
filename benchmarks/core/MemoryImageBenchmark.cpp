// Decoding a 256x256 tile through MemoryImage beside GraphicsMagick decoding
// the same bytes from a blob made once: the ratio of the two is the cost of
// our layer (the borrowed blob, the record, the validity check).
#include "oxengine/core/MemoryImage.h"

#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const char* const kFormats[] = {"JPEG", "PNG"};

std::vector<unsigned char> encodedTile(const char* format)
{
    static const bool initialised = (Magick::InitializeMagick(nullptr), true);
    (void)initialised;
    Magick::Image tile;
    tile.size(Magick::Geometry(256, 256));
    tile.read("gradient:red-blue");
    tile.depth(8);
    tile.magick(format);
    Magick::Blob encoded;
    tile.write(&encoded);
    const unsigned char* bytes = static_cast<const unsigned char*>(encoded.data());
    return std::vector<unsigned char>(bytes, bytes + encoded.length());
}

void throughMemoryImage(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(kFormats[state.range(0)]);
    for (auto _ : state) {
        oxengine::core::MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!image.isValid())
            state.SkipWithError("tile did not decode");
        benchmark::DoNotOptimize(image.image());
    }
    state.SetLabel(kFormats[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(throughMemoryImage)->Arg(0)->Arg(1);

void graphicsMagickDirectly(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(kFormats[state.range(0)]);
    const Magick::Blob blob(bytes.data(), bytes.size());
    for (auto _ : state) {
        Magick::Image image;
        image.read(blob);
        benchmark::DoNotOptimize(image);
    }
    state.SetLabel(kFormats[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(graphicsMagickDirectly)->Arg(0)->Arg(1);

} // namespace
