// What one decompression worker spends on a page tile: stretching it to
// power-of-two sides (point sampling) and exporting raw 8-bit RGBA, measured
// on the worker's own step. A 256x256 tile is only exported; a 255x255 one is
// stretched to 256x256 first, the cost a page with odd tile sides pays.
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

namespace {

using oxengine::renderer::BlobLoadingTask;
using oxengine::renderer::ImageDecompressionTask;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureLoaderDecompressionWorker;

// Counts the results instead of uploading them.
class CountingDelegate final : public oxengine::renderer::interface::TextureLoaderWorkerDelegate {
public:
    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& task) override
    {
        bytes += task->blob.length();
    }
    int64_t bytes = 0;
};

Magick::Image tile(size_t side)
{
    static const bool initialised = (Magick::InitializeMagick(nullptr), true);
    (void)initialised;
    Magick::Image image;
    image.size(Magick::Geometry(side, side));
    image.read("gradient:red-blue");
    return image;
}

void resampleAndConvert(benchmark::State& state)
{
    const size_t side = static_cast<size_t>(state.range(0));
    const boost::shared_ptr<CountingDelegate> delegate = boost::make_shared<CountingDelegate>();
    TextureLoaderDecompressionWorker worker(delegate);
    const boost::shared_ptr<ImageDecompressionTask> task = boost::make_shared<ImageDecompressionTask>(
        tile(side), boost::make_shared<Texture>(boost::weak_ptr<oxengine::renderer::interface::TextureDelegate>()));
    for (auto _ : state)
        worker.processDecompressionTask(task);
    if (delegate->bytes == 0)
        state.SkipWithError("no pixels came out");
    state.SetBytesProcessed(delegate->bytes);
}
BENCHMARK(resampleAndConvert)->Arg(256)->Arg(255)->Unit(benchmark::kMicrosecond);

} // namespace
