#include "oxengine/core/CommonProperties.h"
#include "oxengine/core/ImageLibrary.h"
#include "oxengine/core/MemoryImage.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/TextureLoader.h"
#include "oxengine/renderer/TextureParameters.h"
#include "oxengine/util/LockTimeout.h"
#include "platform/gles-recorder/GLESRecorder.h"

#include "PeakMemory.h"
#include "SyslogRecorder.h"

#include <Magick++.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using oxengine::core::CommonProperties;
using oxengine::core::ImageLibrary;
using oxengine::core::MemoryImage;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureLoader;
using oxengine::renderer::TextureParameters;
using oxplatform::GLESRecorder;
using oxtest::SyslogRecorder;

namespace {

// Bounds every wait: far beyond what a sanitizer build needs.
const std::chrono::seconds kPatience(90);


void setProcessors(const std::string& count)
{
    CommonProperties* properties = CommonProperties::getInstance();
    boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), oxengine::util::lockDeadline());
    ASSERT_TRUE(lock.owns_lock());
    properties->put(CommonProperties::kNumConfProcessorsKey, count);
}

std::string encoded(const char* format, size_t width, size_t height, bool cmyk = false)
{
    Magick::Image picture(Magick::Geometry(width, height), Magick::Color("#336699"));
    if (cmyk)
        picture.colorSpace(Magick::CMYKColorspace);
    picture.magick(format);
    Magick::Blob blob;
    picture.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// Images of the largest texture's size, one for each of four decoding
// threads: as many as decode at once in the reader (page views' workers, the
// drawing thread with its thumbnails).
const std::vector<std::string>& largestImages()
{
    static const std::string png = encoded("PNG", 4096, 4096);
    static const std::string jpeg = encoded("JPEG", 4096, 4096);
    static const std::vector<std::string> images = {png, jpeg, png, jpeg};
    return images;
}

// Each conversion of these copies the pixels besides the decoded ones (CMYK to
// RGB): two workers at once hold twice what their decodes were charged. Two
// of them fit the account at once, so that none waits for room, which a
// sanitizer's slowness could stretch past the lock time-out.
const std::vector<std::string>& largestCmykImages()
{
    static const std::string cmyk = encoded("JPEG", 4096, 4096, true);
    static const std::vector<std::string> images = {cmyk, cmyk};
    return images;
}

// What a page view does with each tile: read its size, decode it, hand it
// to the loader with its room in memory.
class PageViewLikeThread {
public:
    PageViewLikeThread(const boost::shared_ptr<TextureLoader>& loader, const std::string& bytes)
        : m_thread([this, loader, &bytes] { p_run(*loader, bytes); })
    {
    }

    void join() { m_thread.join(); }
    const std::vector<boost::shared_ptr<Texture>>& textures() const { return m_textures; }
    unsigned failures() const { return m_failures; }

private:
    void p_run(TextureLoader& loader, const std::string& bytes)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        const bool sized = MemoryImage::readSize(bytes.data(), static_cast<int32_t>(bytes.size()), width, height);
        const MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!sized || !image.isValid()) {
            ++m_failures;
            return;
        }
        m_textures.push_back(loader.load(image.image(), TextureParameters(), image.memoryPass()));
    }

    std::vector<boost::shared_ptr<Texture>> m_textures;
    std::atomic<unsigned> m_failures{0};
    std::thread m_thread;
};

class TextureLoaderLargeImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageLibrary::start("");
        largestImages();
        setProcessors("2");
        SyslogRecorder::clear();
        GLESRecorder::clear();
    }
};

std::string errors()
{
    std::string text;
    for (const std::string& message : SyslogRecorder::messages())
        if (message.find("Error:") != std::string::npos)
            text += message + "\n";
    return text;
}

// Drives frames, as the drawing thread does, until every texture is loaded;
// the recorded uploads are let go frame by frame.
bool uploadAll(TextureLoader& loader, const std::vector<boost::shared_ptr<Texture>>& textures)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        loader.onTextureLoad();
        GLESRecorder::clear();
        bool loaded = true;
        for (const boost::shared_ptr<Texture>& texture : textures)
            loaded = loaded && texture && texture->isLoaded();
        if (loaded)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class TextureLoaderLargeImagesSetTest : public TextureLoaderLargeImagesTest,
                                        public ::testing::WithParamInterface<const std::vector<std::string>* (*)()> {};

TEST_P(TextureLoaderLargeImagesSetTest, ImagesWithinTheBoundDecodedAndConvertedAtOnceAllBecomeTextures)
{
    const std::vector<std::string>& images = *GetParam()();
    ASSERT_TRUE(oxtest::resetPeakResidentBytes());
    const uint64_t before = oxtest::peakResidentBytes();
    boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    loader->init();

    std::vector<std::unique_ptr<PageViewLikeThread>> threads;
    for (const std::string& bytes : images)
        threads.emplace_back(new PageViewLikeThread(loader, bytes));
    std::vector<boost::shared_ptr<Texture>> textures;
    unsigned failures = 0;
    for (const std::unique_ptr<PageViewLikeThread>& thread : threads) {
        thread->join();
        textures.insert(textures.end(), thread->textures().begin(), thread->textures().end());
        failures += thread->failures();
    }
    const bool uploaded = uploadAll(*loader, textures);
    loader->stopWorkers();
    const uint64_t growth = oxtest::peakGrowthSince(before);
    RecordProperty("PeakGrowthMiB", std::to_string(growth >> 20));

    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(textures.size(), images.size() - failures);
    EXPECT_TRUE(uploaded) << "not every texture was loaded";
    EXPECT_EQ(SyslogRecorder::count("Error:"), 0u) << errors();
}

const std::vector<std::string>* rgbImages()
{
    return &largestImages();
}

const std::vector<std::string>* cmykImages()
{
    return &largestCmykImages();
}

INSTANTIATE_TEST_SUITE_P(Sets, TextureLoaderLargeImagesSetTest, ::testing::Values(&rgbImages, &cmykImages),
                         [](const ::testing::TestParamInfo<const std::vector<std::string>* (*)()>& info) {
                             return info.index == 0 ? std::string("PngAndJpeg") : std::string("CmykJpeg");
                         });

} // namespace
