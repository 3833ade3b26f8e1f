#include "oxengine/renderer/TextureLoaderDecompressionWorker.h"

#include "oxengine/core/ImageMemoryGate.h"
#include "oxengine/core/MemoryPass.h"

#include "oxengine/renderer/BlobLoadingTask.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/interface/TextureLoaderWorkerDelegate.h"

#include "Eventually.h"
#include "ProcessThreads.h"
#include "SyslogRecorder.h"
#include "ThreadLifetime.h"

#include <Magick++.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <sys/types.h>

using oxengine::core::ImageMemoryGate;
using oxengine::core::MemoryPass;
using oxengine::renderer::BlobLoadingTask;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureLoaderDecompressionWorker;
using oxengine::renderer::interface::TextureDelegate;
using oxengine::renderer::interface::TextureLoaderWorkerDelegate;
using oxtest::SyslogRecorder;
using oxtest::ThreadLifetime;

namespace {

// Bounds every wait: far beyond what a sanitizer build needs.
const std::chrono::seconds kPatience(60);

void initialiseImageLibrary()
{
    static const bool initialised = (Magick::InitializeMagick(nullptr), true);
    (void)initialised;
}

typedef std::vector<unsigned char> Pixel;
const Pixel kRed = {255, 0, 0, 255};
const Pixel kGreen = {0, 255, 0, 255};
const Pixel kBlue = {0, 0, 255, 255};
const Pixel kWhite = {255, 255, 255, 255};

// Four quadrants: red top left, green top right, blue bottom left, white
// bottom right, so that stretching, orientation and filtering all show.
Magick::Image quadrants(size_t width, size_t height)
{
    initialiseImageLibrary();
    std::vector<unsigned char> pixels;
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const bool left = 2 * x < width;
            const bool top = 2 * y < height;
            const Pixel& colour = top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite);
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
    }
    return Magick::Image(width, height, "RGBA", Magick::CharPixel, pixels.data());
}

Pixel pixelAt(const BlobLoadingTask& result, uint32_t x, uint32_t y)
{
    const unsigned char* data = static_cast<const unsigned char*>(result.blob.data()) + (y * result.width + x) * 4;
    return Pixel(data, data + 4);
}

// Collects what the worker hands over, as the loader would.
class CollectingDelegate final : public TextureLoaderWorkerDelegate {
public:
    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& task) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back(task);
        m_arrived.notify_all();
    }

    std::vector<boost::shared_ptr<BlobLoadingTask>> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, kPatience, [this, count] { return m_results.size() >= count; });
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<boost::shared_ptr<BlobLoadingTask>> m_results;
};

// Lets the worker go from inside a hand-over, as a loader whose last owner
// lets go at that moment does: the worker is then destroyed on its own thread.
class LastOwnerDelegate final : public TextureLoaderWorkerDelegate {
public:
    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>&) override
    {
        workerThread = oxtest::ThreadLifetime::currentThread();
        worker.reset();
    }

    boost::shared_ptr<TextureLoaderDecompressionWorker> worker;
    // The kernel's id of the worker's thread, once it has handed a result over.
    std::atomic<pid_t> workerThread{0};
};

// Holds each hand-over on the worker's thread until the test lets that many
// through, as a loader busy elsewhere would; counts what arrived.
class GatedDelegate final : public TextureLoaderWorkerDelegate {
public:
    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& task) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_results.push_back(task);
        m_workerThread = ThreadLifetime::currentThread();
        const size_t arrival = m_results.size();
        m_changed.notify_all();
        m_changed.wait_for(lock, kPatience, [this, arrival] { return m_released >= arrival; });
    }

    // Waits until the given number of hand-overs arrived; answers what did.
    std::vector<boost::shared_ptr<BlobLoadingTask>> waitForArrivals(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kPatience, [this, count] { return m_results.size() >= count; });
        return m_results;
    }

    // The kernel's id of the worker's thread, 0 before anything arrived.
    pid_t workerThread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_workerThread;
    }

    void release(size_t count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = count;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<boost::shared_ptr<BlobLoadingTask>> m_results;
    size_t m_released = 0;
    pid_t m_workerThread = 0;
};

// A stand-in for an image's room in memory, which tells when it was given back.
// Notes when the last of its room is given back.
boost::shared_ptr<MemoryPass> watchedPass(const std::shared_ptr<std::atomic<bool>>& givenBack)
{
    const uint64_t bytes = 1 << 20;
    const std::shared_ptr<std::atomic<uint64_t>> left = std::make_shared<std::atomic<uint64_t>>(bytes);
    return boost::make_shared<MemoryPass>(bytes, [givenBack, left](uint64_t given) {
        if ((*left -= given) == 0)
            *givenBack = true;
    });
}

std::shared_ptr<std::atomic<bool>> notGivenBack()
{
    return std::make_shared<std::atomic<bool>>(false);
}

bool eventually(const std::function<bool()>& condition)
{
    return oxtest::eventually(condition, kPatience);
}

// Notes, on the worker's thread as each result is handed over, whether the
// image's room was given back by then and how many threads the process has.
class HandOverWatcher final : public TextureLoaderWorkerDelegate {
public:
    explicit HandOverWatcher(const std::shared_ptr<std::atomic<bool>>& givenBack = notGivenBack())
        : m_givenBack(givenBack)
    {
    }

    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_givenBackAtHandOver = *m_givenBack;
        m_threadsAtHandOver = oxtest::threadsOfThisProcess();
        m_handedOver = true;
        m_arrived.notify_all();
    }

    bool waitForHandOver()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, kPatience, [this] { return m_handedOver; });
    }

    bool givenBackAtHandOver()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_givenBackAtHandOver;
    }

    size_t threadsAtHandOver()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threadsAtHandOver;
    }

private:
    std::shared_ptr<std::atomic<bool>> m_givenBack;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    bool m_handedOver = false;
    bool m_givenBackAtHandOver = false;
    size_t m_threadsAtHandOver = 0;
};

// Textures that something besides the worker holds, as a page that shows
// them would: a texture that nobody else holds is dropped unconverted.
std::vector<boost::shared_ptr<Texture>>& shownTextures()
{
    static std::vector<boost::shared_ptr<Texture>> shown;
    return shown;
}

boost::shared_ptr<Texture> detachedTexture()
{
    shownTextures().push_back(boost::make_shared<Texture>(boost::weak_ptr<TextureDelegate>()));
    return shownTextures().back();
}

class TextureLoaderDecompressionWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialiseImageLibrary();
        SyslogRecorder::clear();
        shownTextures().clear();
        delegate = boost::make_shared<CollectingDelegate>();
    }

    boost::shared_ptr<CollectingDelegate> delegate;
};

TEST_F(TextureLoaderDecompressionWorkerTest, SidesAreStretchedToPowersOfTwo)
{
    struct Case {
        size_t width, height;
        uint32_t expectedWidth, expectedHeight;
    };
    const Case cases[] = {{300, 200, 512, 256}, {256, 100, 256, 128}, {64, 64, 64, 64}, {1, 1, 1, 1}, {2, 3, 2, 4}};
    for (const Case& c : cases) {
        boost::shared_ptr<CollectingDelegate> collector = boost::make_shared<CollectingDelegate>();
        TextureLoaderDecompressionWorker worker(collector);
        const boost::shared_ptr<Texture> texture = detachedTexture();
        const Magick::Image image = quadrants(c.width, c.height);

        worker.decompressImageForTexture(image, texture);

        const std::vector<boost::shared_ptr<BlobLoadingTask>> results = collector->waitFor(1);
        ASSERT_EQ(results.size(), 1u) << c.width << "x" << c.height;
        const BlobLoadingTask& result = *results[0];
        EXPECT_EQ(result.width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(result.height, c.expectedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(result.blob.length(), size_t(c.expectedWidth) * c.expectedHeight * 4);
        EXPECT_EQ(result.texture, texture);
        // The caller's image keeps its own size.
        EXPECT_EQ(image.columns(), c.width);
        EXPECT_EQ(image.rows(), c.height);
    }
}

TEST_F(TextureLoaderDecompressionWorkerTest, PixelsAreRawRGBATopRowFirstAndPointSampled)
{
    TextureLoaderDecompressionWorker worker(delegate);

    worker.decompressImageForTexture(quadrants(300, 200), detachedTexture());

    const std::vector<boost::shared_ptr<BlobLoadingTask>> results = delegate->waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    const BlobLoadingTask& result = *results[0];
    ASSERT_EQ(result.blob.length(), 512u * 256 * 4);
    EXPECT_EQ(pixelAt(result, 0, 0), kRed);
    EXPECT_EQ(pixelAt(result, 511, 0), kGreen);
    EXPECT_EQ(pixelAt(result, 0, 255), kBlue);
    EXPECT_EQ(pixelAt(result, 511, 255), kWhite);
    // Point sampling copies source pixels; a filter would blend the edges.
    for (uint32_t y = 0; y < result.height; ++y) {
        for (uint32_t x = 0; x < result.width; ++x) {
            const Pixel pixel = pixelAt(result, x, y);
            ASSERT_TRUE(pixel == kRed || pixel == kGreen || pixel == kBlue || pixel == kWhite) << x << "," << y;
        }
    }
}

TEST_F(TextureLoaderDecompressionWorkerTest, AFailingImageIsLoggedAndTheNextOneStillDone)
{
    TextureLoaderDecompressionWorker worker(delegate);
    const boost::shared_ptr<Texture> good = detachedTexture();

    worker.decompressImageForTexture(Magick::Image(), detachedTexture());
    worker.decompressImageForTexture(quadrants(4, 4), good);

    const std::vector<boost::shared_ptr<BlobLoadingTask>> results = delegate->waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->texture, good);
    EXPECT_EQ(SyslogRecorder::count(":start Exception starting image decompression task"), 1u);
}

TEST_F(TextureLoaderDecompressionWorkerTest, AResultForAGoneLoaderIsDroppedAndLogged)
{
    boost::shared_ptr<CollectingDelegate> shortLived = boost::make_shared<CollectingDelegate>();
    TextureLoaderDecompressionWorker worker(shortLived);
    shortLived.reset();

    worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());

    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const std::string message =
        ":processDecompressionTask Unable to acquire texture loader worker delegate shared pointer.";
    while (SyslogRecorder::count(message) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(SyslogRecorder::count(message), 1u);
}

TEST_F(TextureLoaderDecompressionWorkerTest, TheThreadAnnouncesItsStartAndStopAndIsJoined)
{
    {
        TextureLoaderDecompressionWorker worker(delegate);
        worker.decompressImageForTexture(quadrants(8, 8), detachedTexture());
        delegate->waitFor(1);
    }

    EXPECT_EQ(SyslogRecorder::count("Info:oxengine/renderer/TextureLoaderDecompressionWorker.cpp:"), 2u);
    EXPECT_EQ(SyslogRecorder::count(":start Start texture loader decompression worker thread"), 1u);
    EXPECT_EQ(SyslogRecorder::count(":start Stop image decompression worker thread."), 1u);
}

TEST_F(TextureLoaderDecompressionWorkerTest, AWorkerDestroyedOnItsOwnThreadLetsTheThreadFinish)
{
    boost::shared_ptr<LastOwnerDelegate> owner = boost::make_shared<LastOwnerDelegate>();
    owner->worker = boost::make_shared<TextureLoaderDecompressionWorker>(owner);

    owner->worker->decompressImageForTexture(quadrants(2, 2), detachedTexture());

    // The detached thread must also be gone before the test returns: the image
    // library tears itself down at exit and must not meet it still running.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (owner->workerThread == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(owner->workerThread, 0) << "no result was handed over";
    EXPECT_TRUE(ThreadLifetime::waitForEnd(owner->workerThread, kPatience)) << "the worker's thread is still running";
    EXPECT_EQ(SyslogRecorder::count("Stop image decompression worker thread."), 1u);
    EXPECT_EQ(SyslogRecorder::count("Exception"), 0u);
}

// Stopping waits for the worker's thread, and that wait is where an
// interruption of the stopping thread surfaces; what stopping raises is
// logged under the destructor whose work it is.
TEST_F(TextureLoaderDecompressionWorkerTest, AnExceptionWhileStoppingIsLoggedUnderTheDestructor)
{
    const boost::shared_ptr<GatedDelegate> gate = boost::make_shared<GatedDelegate>();
    std::promise<void> interrupted;
    std::future<void> interruptedSeen = interrupted.get_future();
    boost::thread stopper([&gate, &interruptedSeen] {
        TextureLoaderDecompressionWorker worker(gate);
        worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());
        // A standard future is no interruption point: the interruption waits
        // for the worker's destruction, just below.
        interruptedSeen.wait_for(kPatience);
    });
    gate->waitForArrivals(1);
    const pid_t workerThread = gate->workerThread();
    stopper.interrupt();
    interrupted.set_value();

    const bool stopped = stopper.timed_join(boost::posix_time::seconds(kPatience.count()));
    gate->release(1000);
    if (!stopped)
        stopper.join();

    ASSERT_NE(workerThread, 0) << "no result was handed over";
    EXPECT_TRUE(ThreadLifetime::waitForEnd(workerThread, kPatience)) << "the worker's thread is still running";
    EXPECT_EQ(SyslogRecorder::count("Error:oxengine/renderer/TextureLoaderDecompressionWorker.cpp:"), 1u);
    EXPECT_EQ(SyslogRecorder::count(
                  ":~TextureLoaderDecompressionWorker Exception while trying to stop image decompression worker thread."),
              1u);
}

TEST_F(TextureLoaderDecompressionWorkerTest, AWorkerToldToStopSkipsTheRestOfItsBatch)
{
    const boost::shared_ptr<GatedDelegate> gated = boost::make_shared<GatedDelegate>();
    TextureLoaderDecompressionWorker worker(gated);
    const boost::shared_ptr<Texture> first = detachedTexture();
    worker.decompressImageForTexture(quadrants(2, 2), first);
    ASSERT_EQ(gated->waitForArrivals(1).size(), 1u);
    // Queued while the worker hands the first result over: one batch of three.
    const std::vector<boost::shared_ptr<Texture>> batch = {detachedTexture(), detachedTexture(), detachedTexture()};
    for (const boost::shared_ptr<Texture>& texture : batch)
        worker.decompressImageForTexture(quadrants(2, 2), texture);
    gated->release(1);
    ASSERT_EQ(gated->waitForArrivals(2).size(), 2u) << "the batch never started";

    // Told to stop while it hands over the first image of the batch.
    std::thread stopper([&worker] { worker.stop(); });
    const std::string terminated = ":decompressImageForTexture Texture loader has been terminated.";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (SyslogRecorder::count(terminated) == 0 && std::chrono::steady_clock::now() < deadline) {
        worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool told = SyslogRecorder::count(terminated) > 0;
    gated->release(1000);
    stopper.join();

    ASSERT_TRUE(told) << "the worker was never told to stop";
    const std::vector<boost::shared_ptr<BlobLoadingTask>> results = gated->waitForArrivals(0);
    ASSERT_EQ(results.size(), 2u) << "the rest of the batch was processed after the stop";
    EXPECT_EQ(results[0]->texture, first);
    EXPECT_EQ(results[1]->texture, batch[0]);
    EXPECT_EQ(SyslogRecorder::count(":start Stop image decompression worker thread."), 1u);
}

// Notes the room held in an account as each result is handed over, and keeps
// the results.
class AccountAtHandOver final : public TextureLoaderWorkerDelegate {
public:
    explicit AccountAtHandOver(const ImageMemoryGate& gate)
        : m_gate(gate)
    {
    }

    void onImageDecompressed(const boost::shared_ptr<BlobLoadingTask>& result) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heldAtHandOver.push_back(m_gate.heldBytes());
        m_results.push_back(result);
        m_arrived.notify_all();
    }

    std::vector<uint64_t> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, kPatience, [this, count] { return m_results.size() >= count; });
        return m_heldAtHandOver;
    }

    void dropResults()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.clear();
    }

private:
    const ImageMemoryGate& m_gate;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<uint64_t> m_heldAtHandOver;
    std::vector<boost::shared_ptr<BlobLoadingTask>> m_results;
};

// A decode waiting for room must not wait for the worker's hand-over, nor for
// the rest of its batch: once converted, an image holds only what its texture
// will (mipmaps included when its settings make them), and that room travels
// with the pixels until the texture goes.
TEST_F(TextureLoaderDecompressionWorkerTest, AnImagesRoomShrinksToItsTexturesBeforeItsResultIsHandedOver)
{
    ImageMemoryGate gate(1ull << 30);
    const boost::shared_ptr<AccountAtHandOver> watcher = boost::make_shared<AccountAtHandOver>(gate);
    TextureLoaderDecompressionWorker worker(watcher);
    const boost::shared_ptr<Texture> plain = detachedTexture();
    const boost::shared_ptr<Texture> mipmapped = detachedTexture();
    mipmapped->parameters().set(GL_GENERATE_MIPMAP, GL_TRUE);

    worker.decompressImageForTexture(quadrants(300, 200), plain,
                                     gate.admit(ImageMemoryGate::bytesToDecode(300, 200), boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(60)));
    ASSERT_EQ(watcher->waitFor(1).size(), 1u);
    worker.decompressImageForTexture(quadrants(300, 200), mipmapped,
                                     gate.admit(ImageMemoryGate::bytesToDecode(300, 200), boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(60)));
    const std::vector<uint64_t> held = watcher->waitFor(2);

    ASSERT_EQ(held.size(), 2u);
    const uint64_t texture = 512u * 256 * 4;
    EXPECT_EQ(held[0], texture);
    // 512 x 256, then 256 x 128 ... 1 x 1: 4/3 of the image and a little more.
    EXPECT_EQ(held[1] - held[0], texture + 174764u);
    watcher->dropResults();
    // The worker's thread lets go of its own handle just after the hand-over.
    EXPECT_TRUE(eventually([&gate] { return gate.heldBytes() == 0; }));
}

// Nobody holds a texture any more when its page was turned away from before
// its image was converted: converting it would only hold room.
TEST_F(TextureLoaderDecompressionWorkerTest, AnImageWhoseTextureNobodyHoldsIsDroppedWithItsRoom)
{
    ImageMemoryGate gate(1ull << 30);
    const boost::shared_ptr<GatedDelegate> gated = boost::make_shared<GatedDelegate>();
    TextureLoaderDecompressionWorker worker(gated);
    worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());
    ASSERT_EQ(gated->waitForArrivals(1).size(), 1u);
    // Queued while the worker is held in the first hand-over, so that the
    // caller has let its texture go before the worker takes the image.
    worker.decompressImageForTexture(quadrants(300, 200),
                                     boost::make_shared<Texture>(boost::weak_ptr<TextureDelegate>()),
                                     gate.admit(ImageMemoryGate::bytesToDecode(300, 200),
                                                boost::posix_time::microsec_clock::universal_time()
                                                    + boost::posix_time::seconds(60)));
    worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());

    gated->release(1000);
    const std::vector<boost::shared_ptr<BlobLoadingTask>> results = gated->waitForArrivals(2);

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]->width, 2u) << "an image nobody shows was converted";
    EXPECT_TRUE(eventually([&gate] { return gate.heldBytes() == 0; }));
}

TEST_F(TextureLoaderDecompressionWorkerTest, AFailingImageGivesItsRoomBack)
{
    const boost::shared_ptr<HandOverWatcher> watcher = boost::make_shared<HandOverWatcher>();
    TextureLoaderDecompressionWorker worker(watcher);
    const std::shared_ptr<std::atomic<bool>> givenBack = notGivenBack();

    worker.decompressImageForTexture(Magick::Image(), detachedTexture(), watchedPass(givenBack));

    EXPECT_TRUE(eventually([&givenBack] { return givenBack->load(); }));
}

// Not at the end of its batch, nor when the worker next waits: at once, so
// that a decode waiting for room gets it while the worker goes on.
TEST_F(TextureLoaderDecompressionWorkerTest, AFailedConversionGivesItsRoomBackBeforeTheNextImageIsHandedOver)
{
    const boost::shared_ptr<GatedDelegate> gated = boost::make_shared<GatedDelegate>();
    TextureLoaderDecompressionWorker worker(gated);
    worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());
    ASSERT_EQ(gated->waitForArrivals(1).size(), 1u);
    // Queued while the worker is held in the first hand-over: one batch.
    const std::shared_ptr<std::atomic<bool>> givenBack = notGivenBack();
    worker.decompressImageForTexture(Magick::Image(), detachedTexture(), watchedPass(givenBack));
    worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());

    gated->release(1);
    const size_t arrived = gated->waitForArrivals(2).size();
    const bool givenBackMeanwhile = *givenBack;
    gated->release(1000);

    ASSERT_EQ(arrived, 2u);
    EXPECT_TRUE(givenBackMeanwhile) << "the failed image kept its room while the worker went on";
}

TEST_F(TextureLoaderDecompressionWorkerTest, AWorkerToldToStopDropsItsQueuedImagesAndTheirRoomAtOnce)
{
    const boost::shared_ptr<GatedDelegate> gated = boost::make_shared<GatedDelegate>();
    TextureLoaderDecompressionWorker worker(gated);
    worker.decompressImageForTexture(quadrants(2, 2), detachedTexture());
    ASSERT_EQ(gated->waitForArrivals(1).size(), 1u);
    // Queued while the worker is held in the first hand-over.
    const std::vector<std::shared_ptr<std::atomic<bool>>> passes = {notGivenBack(), notGivenBack()};
    for (const std::shared_ptr<std::atomic<bool>>& givenBack : passes)
        worker.decompressImageForTexture(quadrants(2, 2), detachedTexture(), watchedPass(givenBack));

    std::thread stopper([&worker] { worker.stop(); });
    const bool dropped = eventually([&passes] { return *passes[0] && *passes[1]; });
    gated->release(1000);
    stopper.join();

    EXPECT_TRUE(dropped) << "the queued images kept their room while the worker was busy";
    EXPECT_EQ(gated->waitForArrivals(0).size(), 1u) << "a queued image was converted after the stop";
}

// The library's thread limit holds only on the thread that set it; a worker
// that did not set it would start a team of the library's threads for a
// colour conversion, one per processor.
TEST_F(TextureLoaderDecompressionWorkerTest, AConversionOnAWorkerStartsNoThreadOfTheLibrary)
{
    Magick::Image cmyk = quadrants(500, 300);
    cmyk.colorSpace(Magick::CMYKColorspace);
    ASSERT_EQ(cmyk.colorSpace(), Magick::CMYKColorspace);
    const boost::shared_ptr<HandOverWatcher> watcher = boost::make_shared<HandOverWatcher>();
    TextureLoaderDecompressionWorker worker(watcher);
    const size_t before = oxtest::threadsOfThisProcess();

    worker.decompressImageForTexture(cmyk, detachedTexture());

    ASSERT_TRUE(watcher->waitForHandOver());
    EXPECT_EQ(watcher->threadsAtHandOver(), before);
}

} // namespace
