// 256x256 tiles of several kinds, each through the reader's steps beside
// GraphicsMagick doing the same work on the same bytes in the same run:
// - decoding alone: MemoryImage against the library's read from a blob made
//   once, the cost of our layer (the borrowed blob, the record, the check);
// - decoding and export to raw 8-bit RGBA: MemoryImage, the texture loader's
//   task and a decompression worker's step, against the library's read and
//   its own "RGBA" blob export. Their ratio is what the reader adds to the
//   least the library needs to turn a tile's bytes into texture samples.
// The image library runs as the reader starts it: one thread per image.
#include "oxengine/core/ImageLibrary.h"
#include "oxengine/core/MemoryImage.h"
#include "oxengine/renderer/BlobLoadingTask.h"
#include "oxengine/renderer/ImageDecompressionTask.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/TextureLoaderDecompressionWorker.h"
#include "oxengine/renderer/interface/TextureDelegate.h"
#include "oxengine/renderer/interface/TextureLoaderWorkerDelegate.h"

#include <Magick++.h>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using oxengine::renderer::BlobLoadingTask;
using oxengine::renderer::ImageDecompressionTask;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureLoaderDecompressionWorker;

enum TileKind { kJpeg, kPng, kGreyPng, kPalettePng, kNoisyJpeg };
const char* const kKindNames[] = {"JPEG", "PNG", "grey PNG", "palette PNG", "noisy JPEG"};

Magick::Image picture(TileKind kind)
{
    Magick::Image tile;
    tile.size(Magick::Geometry(256, 256));
    switch (kind) {
    case kJpeg:
    case kPng:
        tile.read("gradient:red-blue");
        break;
    case kGreyPng:
        tile.read("gradient:white-black");
        tile.type(Magick::GrayscaleType);
        break;
    case kPalettePng:
        tile.read("plasma:fractal");
        tile.quantizeColors(200);
        tile.quantize();
        tile.type(Magick::PaletteType);
        break;
    case kNoisyJpeg:
        tile.read("plasma:fractal");
        tile.addNoise(Magick::GaussianNoise);
        break;
    }
    return tile;
}

std::vector<unsigned char> encodedTile(TileKind kind)
{
    static const bool started = (oxengine::core::ImageLibrary::start(""), true);
    (void)started;
    Magick::Image tile = picture(kind);
    tile.depth(8);
    tile.magick(kind == kJpeg || kind == kNoisyJpeg ? "JPEG" : "PNG");
    if (kind == kNoisyJpeg)
        tile.quality(85);
    Magick::Blob encoded;
    tile.write(&encoded);
    const unsigned char* bytes = static_cast<const unsigned char*>(encoded.data());
    return std::vector<unsigned char>(bytes, bytes + encoded.length());
}

void throughMemoryImage(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(static_cast<TileKind>(state.range(0)));
    for (auto _ : state) {
        oxengine::core::MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!image.isValid())
            state.SkipWithError("tile did not decode");
        benchmark::DoNotOptimize(image.image());
    }
    state.SetLabel(kKindNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(throughMemoryImage)->DenseRange(kJpeg, kNoisyJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickDirectly(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(static_cast<TileKind>(state.range(0)));
    const Magick::Blob blob(bytes.data(), bytes.size());
    for (auto _ : state) {
        Magick::Image image;
        image.read(blob);
        benchmark::DoNotOptimize(image);
    }
    state.SetLabel(kKindNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(graphicsMagickDirectly)->DenseRange(kJpeg, kNoisyJpeg)->Unit(benchmark::kMicrosecond);

// Takes the worker's results instead of uploading them.
class CountingDelegate final : public oxengine::renderer::interface::TextureLoaderWorkerDelegate {
public:
    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& task) override
    {
        bytes += static_cast<int64_t>(task->blob.length());
    }
    int64_t bytes = 0;
};

void readerDecodeAndExport(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(static_cast<TileKind>(state.range(0)));
    const boost::shared_ptr<CountingDelegate> delegate = boost::make_shared<CountingDelegate>();
    TextureLoaderDecompressionWorker worker(delegate);
    const boost::shared_ptr<Texture> texture =
        boost::make_shared<Texture>(boost::weak_ptr<oxengine::renderer::interface::TextureDelegate>());
    for (auto _ : state) {
        boost::shared_ptr<ImageDecompressionTask> task;
        {
            const oxengine::core::MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));
            task = boost::make_shared<ImageDecompressionTask>(image.image(), texture);
        }
        worker.processDecompressionTask(task);
    }
    if (delegate->bytes != static_cast<int64_t>(state.iterations()) * 256 * 256 * 4)
        state.SkipWithError("not every tile came out");
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(readerDecodeAndExport)->DenseRange(kJpeg, kNoisyJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickDecodeAndExport(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(static_cast<TileKind>(state.range(0)));
    const Magick::Blob blob(bytes.data(), bytes.size());
    for (auto _ : state) {
        Magick::Image image;
        image.read(blob);
        Magick::Blob samples;
        image.write(&samples, "RGBA", 8);
        if (samples.length() != 256 * 256 * 4)
            state.SkipWithError("the export is not 8-bit RGBA");
    }
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(graphicsMagickDecodeAndExport)->DenseRange(kJpeg, kNoisyJpeg)->Unit(benchmark::kMicrosecond);

// The export alone, from an image already decoded: the texture loader's task
// with its own copy of the image and the worker's step, against the
// library's "RGBA" blob export of a handle of its own.
void readerExport(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(static_cast<TileKind>(state.range(0)));
    const oxengine::core::MemoryImage decoded(bytes.data(), static_cast<int32_t>(bytes.size()));
    const boost::shared_ptr<CountingDelegate> delegate = boost::make_shared<CountingDelegate>();
    TextureLoaderDecompressionWorker worker(delegate);
    const boost::shared_ptr<Texture> texture =
        boost::make_shared<Texture>(boost::weak_ptr<oxengine::renderer::interface::TextureDelegate>());
    for (auto _ : state)
        worker.processDecompressionTask(boost::make_shared<ImageDecompressionTask>(decoded.image(), texture));
    if (delegate->bytes != static_cast<int64_t>(state.iterations()) * 256 * 256 * 4)
        state.SkipWithError("not every tile came out");
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(readerExport)->DenseRange(kJpeg, kNoisyJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickExport(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = encodedTile(static_cast<TileKind>(state.range(0)));
    Magick::Image decoded;
    decoded.read(Magick::Blob(bytes.data(), bytes.size()));
    for (auto _ : state) {
        Magick::Image image = decoded;
        Magick::Blob samples;
        image.write(&samples, "RGBA", 8);
        if (samples.length() != 256 * 256 * 4)
            state.SkipWithError("the export is not 8-bit RGBA");
    }
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(graphicsMagickExport)->DenseRange(kJpeg, kNoisyJpeg)->Unit(benchmark::kMicrosecond);

} // namespace
