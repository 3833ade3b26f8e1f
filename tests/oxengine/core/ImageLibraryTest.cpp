#include "oxengine/core/ImageLibrary.h"

#include "oxengine/core/MemoryBounds.h"
#include "oxengine/core/MemoryImage.h"
#include "tools/oxlr-fixture/OversizedImage.h"

#include "PeakMemory.h"
#include "ProcessThreads.h"
#include "SyslogRecorder.h"

#include <Magick++.h>
#include <gtest/gtest.h>


#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using oxengine::core::ImageLibrary;
using oxengine::core::MemoryBounds;
using oxengine::core::MemoryImage;
using oxlr::fixture::OversizedImage;
using oxtest::SyslogRecorder;

namespace {

// Far below the 3.2 GB that a 20000 x 20000 image takes in the library's
// pixel cache, far above what refusing it costs.
const uint64_t kSmallPeakGrowth = 64ull * 1024 * 1024;

struct ImageCase {
    const char* name;
    std::function<std::string()> bytes;
    bool decodes;
};

void PrintTo(const ImageCase& image, std::ostream* out)
{
    *out << image.name;
}

// The library started with the reader's bounds for the test alone: its limits
// are the whole process's, and other tests of the same process encode images
// over them to see them refused.
class ImageLibraryStarted : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::pair<MagickLib::ResourceType, MagickLib::magick_int64_t>& limit : m_before)
            limit.second = MagickLib::GetMagickResourceLimit(limit.first);
        ImageLibrary::start("");
        SyslogRecorder::clear();
    }

    void TearDown() override
    {
        for (const std::pair<MagickLib::ResourceType, MagickLib::magick_int64_t>& limit : m_before)
            MagickLib::SetMagickResourceLimit(limit.first, limit.second);
    }

private:
    // The thread limit is left: it holds only on the thread that set it, and
    // the library start remembers per thread that it set it.
    std::array<std::pair<MagickLib::ResourceType, MagickLib::magick_int64_t>, 5> m_before{{
        {MagickLib::WidthResource, 0},
        {MagickLib::HeightResource, 0},
        {MagickLib::PixelsResource, 0},
        {MagickLib::MemoryResource, 0},
        {MagickLib::DiskResource, 0},
    }};
};

class ImageLibraryBounds : public ImageLibraryStarted, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageLibraryBounds, AnImageOverTheBoundsFailsToDecodeLikeACorruptOneWithoutTakingMemory)
{
    const std::string bytes = GetParam().bytes();
    ASSERT_TRUE(oxtest::resetPeakResidentBytes());
    const uint64_t before = oxtest::peakResidentBytes();

    const MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));

    EXPECT_LT(oxtest::peakGrowthSince(before), kSmallPeakGrowth);
    EXPECT_EQ(image.isValid(), GetParam().decodes);
    EXPECT_EQ(SyslogRecorder::count("Unable to load memory image"), GetParam().decodes ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageLibraryBounds,
    ::testing::Values(ImageCase{"Png20000x20000", [] { return OversizedImage::png(20000, 20000); }, false},
                      ImageCase{"Jpeg6000x6000", [] { return OversizedImage::jpeg(6000, 6000); }, false},
                      ImageCase{"PngOnePixelTooWide", [] { return OversizedImage::png(4097, 1); }, false},
                      ImageCase{"PngOnePixelTooTall", [] { return OversizedImage::png(1, 4097); }, false},
                      ImageCase{"PngAsWideAsTheLargestTexture", [] { return OversizedImage::png(4096, 1); }, true},
                      ImageCase{"PngAsTallAsTheLargestTexture", [] { return OversizedImage::png(1, 4096); }, true},
                      ImageCase{"JpegOnePixelTooWide", [] { return OversizedImage::jpeg(4097, 1); }, false},
                      ImageCase{"JpegAsWideAsTheLargestTexture", [] { return OversizedImage::jpeg(4096, 1); }, true}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// A palette image: the library's pixel loops over it would start a team of
// threads per image, each contending with the reader's own decoding threads.
std::string paletteTile()
{
    Magick::Image picture;
    picture.size(Magick::Geometry(256, 256));
    picture.read("plasma:fractal");
    picture.quantizeColors(200);
    picture.quantize();
    picture.type(Magick::PaletteType);
    picture.magick("PNG");
    Magick::Blob encoded;
    picture.write(&encoded);
    return std::string(static_cast<const char*>(encoded.data()), encoded.length());
}

// The pixel caches of images of the largest size, opened one after the other
// and held: each is counted whole against the library's memory when it is
// opened, while only the pixel asked for is touched.
class HeldCaches {
public:
    ~HeldCaches()
    {
        for (MagickLib::Image* image : m_images)
            MagickLib::DestroyImage(image);
    }

    bool openOneMore()
    {
        MagickLib::ImageInfo* info = MagickLib::CloneImageInfo(nullptr);
        MagickLib::Image* image = MagickLib::AllocateImage(info);
        MagickLib::DestroyImageInfo(info);
        image->columns = ImageLibrary::kMaxSide;
        image->rows = ImageLibrary::kMaxSide;
        if (MagickLib::SetImagePixels(image, 0, 0, 1, 1) == nullptr) {
            MagickLib::DestroyImage(image);
            return false;
        }
        m_images.push_back(image);
        return true;
    }

    static uint64_t bytesEach() { return ImageLibrary::kMaxPixels * MemoryBounds::kLibraryBytesPerPixel; }
    uint64_t bytes() const { return m_images.size() * bytesEach(); }

private:
    std::vector<MagickLib::Image*> m_images;
};

// Past its memory limit the library would move pixels to a cache on disk; it
// must refuse them instead, and the limit is what the bounds say.
class ImageLibraryLimits : public ImageLibraryStarted {};

TEST_F(ImageLibraryLimits, ImagesHeldBeyondTheLibrarysMemoryFailRatherThanMoveToDisk)
{
    const uint64_t limit = MemoryBounds::kLibraryMemoryBytes;
    HeldCaches caches;
    bool refused = false;
    while (!refused && caches.bytes() <= 2 * limit)
        refused = !caches.openOneMore();

    EXPECT_TRUE(refused) << caches.bytes() << " bytes of pixels held";
    EXPECT_LE(caches.bytes(), limit);
    // Refused only once the next one would not fit.
    EXPECT_GT(caches.bytes() + HeldCaches::bytesEach(), limit);
}

class ImageLibraryThreads : public ImageLibraryStarted {};

TEST_F(ImageLibraryThreads, ADecodeOnAThreadOfItsOwnStartsNoThreadOfTheLibrary)
{
    const std::string bytes = paletteTile();
    size_t during = 0;
    size_t before = 0;
    bool valid = false;
    std::thread decoder([&] {
        before = oxtest::threadsOfThisProcess();
        const MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));
        Magick::Image decoded = image.image();
        decoded.sample(Magick::Geometry(512, 512));
        valid = image.isValid();
        during = oxtest::threadsOfThisProcess();
    });
    decoder.join();
    EXPECT_TRUE(valid);
    EXPECT_EQ(during, before);
}

} // namespace
