// 256x256 tiles of several kinds, each through the reader's steps beside
// GraphicsMagick doing the same work on the same bytes in the same run:
// - decoding alone: MemoryImage against the library's read from a blob made
//   once, the cost of our layer (the borrowed blob, the record, the check);
// - decoding and export to raw 8-bit RGBA: MemoryImage, the texture loader's
//   task and a decompression worker's step, against the library's read and
//   its own "RGBA" blob export, and against its read and a copy of its pixel
//   cache into an RGBA buffer, the least the library needs to turn a tile's
//   bytes into texture samples;
// - the export alone, the same three ways from an image already decoded.
// Each tile is encoded once per run, so that every measurement of a kind
// decodes the same bytes, random ones included.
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

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using oxengine::renderer::BlobLoadingTask;
using oxengine::renderer::ImageDecompressionTask;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureLoaderDecompressionWorker;

const unsigned kTileSide = 256;
const size_t kRgbaBytes = kTileSide * kTileSide * 4;

enum TileKind { kJpeg, kPng, kGreyPng, kPalettePng, kNoisyJpeg, kColourPng, kPhotoJpeg };
const char* const kKindNames[] = {"JPEG",       "PNG",        "grey PNG",  "palette PNG",
                                  "noisy JPEG", "colour PNG", "photo JPEG"};

// A photo that Debian ships: Grace Hopper's portrait in the package
// python-matplotlib-data (scripts/install-deps.sh installs it), 512 x 600.
// Read where the package puts it, never copied into this repository.
const char* const kPhotoPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// Every sample differs from its neighbours in all three channels, and there
// are far more colours than a palette holds: a true-colour PNG.
Magick::Image colourPicture()
{
    std::vector<unsigned char> rgb;
    rgb.reserve(kTileSide * kTileSide * 3);
    for (unsigned y = 0; y < kTileSide; ++y)
        for (unsigned x = 0; x < kTileSide; ++x) {
            rgb.push_back(static_cast<unsigned char>(x));
            rgb.push_back(static_cast<unsigned char>(y));
            rgb.push_back(static_cast<unsigned char>((x * y + 3 * x) >> 4));
        }
    return Magick::Image(kTileSide, kTileSide, "RGB", Magick::CharPixel, rgb.data());
}

// A 256 x 256 crop of the face and collar, where the photo has its detail.
Magick::Image photoCrop()
{
    Magick::Image photo;
    photo.read(kPhotoPath);
    photo.crop(Magick::Geometry(kTileSide, kTileSide, 128, 96));
    photo.page(Magick::Geometry(kTileSide, kTileSide, 0, 0));
    return photo;
}

Magick::Image picture(TileKind kind)
{
    Magick::Image tile;
    tile.size(Magick::Geometry(kTileSide, kTileSide));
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
    case kColourPng:
        tile = colourPicture();
        tile.type(Magick::TrueColorType);
        break;
    case kPhotoJpeg:
        tile = photoCrop();
        break;
    }
    return tile;
}

bool isJpeg(TileKind kind)
{
    return kind == kJpeg || kind == kNoisyJpeg || kind == kPhotoJpeg;
}

std::vector<unsigned char> encode(TileKind kind)
{
    Magick::Image tile = picture(kind);
    tile.depth(8);
    tile.magick(isJpeg(kind) ? "JPEG" : "PNG");
    if (kind == kNoisyJpeg || kind == kPhotoJpeg)
        tile.quality(85);
    Magick::Blob encoded;
    tile.write(&encoded);
    const unsigned char* bytes = static_cast<const unsigned char*>(encoded.data());
    return std::vector<unsigned char>(bytes, bytes + encoded.length());
}

// The tile's bytes, encoded on first use and kept for the run; empty, with
// the reason in why, when the tile cannot be made.
const std::vector<unsigned char>& encodedTile(TileKind kind, std::string& why)
{
    static const bool started = (oxengine::core::ImageLibrary::start(""), true);
    (void)started;
    static std::map<TileKind, std::vector<unsigned char>> tiles;
    static std::map<TileKind, std::string> failures;
    if (tiles.count(kind) == 0) {
        try {
            if (kind == kPhotoJpeg && !std::ifstream(kPhotoPath))
                throw std::runtime_error(std::string(kPhotoPath) + " is absent: install python-matplotlib-data");
            tiles[kind] = encode(kind);
        } catch (const std::exception& e) {
            tiles[kind].clear();
            failures[kind] = e.what();
        }
    }
    why = failures[kind];
    return tiles[kind];
}

// The tile for the benchmark's argument, or nullptr after skipping it.
const std::vector<unsigned char>* tileFor(benchmark::State& state)
{
    const TileKind kind = static_cast<TileKind>(state.range(0));
    state.SetLabel(kKindNames[kind]);
    std::string why;
    const std::vector<unsigned char>& bytes = encodedTile(kind, why);
    if (bytes.empty()) {
        state.SkipWithError(("no tile: " + why).c_str());
        return nullptr;
    }
    return &bytes;
}

// The pixel cache's samples narrowed to 8 bits, opacity turned into alpha:
// what a texture upload needs, by the shortest way the library offers.
void copyPixels(const Magick::Image& image, std::vector<unsigned char>& rgba)
{
    const size_t count = image.columns() * image.rows();
    const Magick::PixelPacket* pixels = image.getConstPixels(0, 0, image.columns(), image.rows());
    const bool matte = image.matte();
    unsigned char* out = rgba.data();
    for (size_t i = 0; i < count; ++i, out += 4) {
        out[0] = ScaleQuantumToChar(pixels[i].red);
        out[1] = ScaleQuantumToChar(pixels[i].green);
        out[2] = ScaleQuantumToChar(pixels[i].blue);
        out[3] = matte ? static_cast<unsigned char>(255 - ScaleQuantumToChar(pixels[i].opacity)) : 255;
    }
}

// Whether the copy gives the samples the library's "RGBA" export gives, so
// that the baseline does the same work.
bool copiesTheExport(const Magick::Blob& tile, std::vector<unsigned char>& rgba)
{
    Magick::Image image;
    image.read(tile);
    copyPixels(image, rgba);
    Magick::Blob samples;
    image.write(&samples, "RGBA", 8);
    return samples.length() == rgba.size() &&
           std::equal(rgba.begin(), rgba.end(), static_cast<const unsigned char*>(samples.data()));
}

void throughMemoryImage(benchmark::State& state)
{
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    const std::vector<unsigned char>& bytes = *tile;
    for (auto _ : state) {
        oxengine::core::MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!image.isValid())
            state.SkipWithError("tile did not decode");
        benchmark::DoNotOptimize(image.image());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(throughMemoryImage)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickDirectly(benchmark::State& state)
{
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    const std::vector<unsigned char>& bytes = *tile;
    const Magick::Blob blob(bytes.data(), bytes.size());
    for (auto _ : state) {
        Magick::Image image;
        image.read(blob);
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(graphicsMagickDirectly)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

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
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    const std::vector<unsigned char>& bytes = *tile;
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
    if (delegate->bytes != static_cast<int64_t>(state.iterations() * kRgbaBytes))
        state.SkipWithError("not every tile came out");
}
BENCHMARK(readerDecodeAndExport)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickDecodeAndExport(benchmark::State& state)
{
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    const std::vector<unsigned char>& bytes = *tile;
    const Magick::Blob blob(bytes.data(), bytes.size());
    for (auto _ : state) {
        Magick::Image image;
        image.read(blob);
        Magick::Blob samples;
        image.write(&samples, "RGBA", 8);
        if (samples.length() != kRgbaBytes)
            state.SkipWithError("the export is not 8-bit RGBA");
    }
}
BENCHMARK(graphicsMagickDecodeAndExport)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickDecodeAndCopy(benchmark::State& state)
{
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    const Magick::Blob blob(tile->data(), tile->size());
    std::vector<unsigned char> rgba(kRgbaBytes);
    if (!copiesTheExport(blob, rgba)) {
        state.SkipWithError("the copy differs from the \"RGBA\" export");
        return;
    }
    for (auto _ : state) {
        Magick::Image image;
        image.read(blob);
        copyPixels(image, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(graphicsMagickDecodeAndCopy)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

// The export alone, from an image already decoded: the texture loader's task
// with its own copy of the image and the worker's step, against the
// library's "RGBA" blob export of a handle of its own and the copy of its
// pixels.
void readerExport(benchmark::State& state)
{
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    const std::vector<unsigned char>& bytes = *tile;
    const oxengine::core::MemoryImage decoded(bytes.data(), static_cast<int32_t>(bytes.size()));
    const boost::shared_ptr<CountingDelegate> delegate = boost::make_shared<CountingDelegate>();
    TextureLoaderDecompressionWorker worker(delegate);
    const boost::shared_ptr<Texture> texture =
        boost::make_shared<Texture>(boost::weak_ptr<oxengine::renderer::interface::TextureDelegate>());
    for (auto _ : state)
        worker.processDecompressionTask(boost::make_shared<ImageDecompressionTask>(decoded.image(), texture));
    if (delegate->bytes != static_cast<int64_t>(state.iterations() * kRgbaBytes))
        state.SkipWithError("not every tile came out");
}
BENCHMARK(readerExport)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickExport(benchmark::State& state)
{
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    const std::vector<unsigned char>& bytes = *tile;
    Magick::Image decoded;
    decoded.read(Magick::Blob(bytes.data(), bytes.size()));
    for (auto _ : state) {
        Magick::Image image = decoded;
        Magick::Blob samples;
        image.write(&samples, "RGBA", 8);
        if (samples.length() != kRgbaBytes)
            state.SkipWithError("the export is not 8-bit RGBA");
    }
}
BENCHMARK(graphicsMagickExport)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

void graphicsMagickCopy(benchmark::State& state)
{
    const std::vector<unsigned char>* tile = tileFor(state);
    if (tile == nullptr)
        return;
    Magick::Image decoded;
    decoded.read(Magick::Blob(tile->data(), tile->size()));
    std::vector<unsigned char> rgba(kRgbaBytes);
    for (auto _ : state) {
        copyPixels(decoded, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(graphicsMagickCopy)->DenseRange(kJpeg, kPhotoJpeg)->Unit(benchmark::kMicrosecond);

} // namespace
