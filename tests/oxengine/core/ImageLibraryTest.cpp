#include "oxengine/core/ImageLibrary.h"

#include "oxengine/core/MemoryBounds.h"
#include "oxengine/core/MemoryImage.h"
#include "tools/oxlr-fixture/OversizedImage.h"

#include "PeakMemory.h"
#include "ProcessThreads.h"
#include "SyslogRecorder.h"

#include <Magick++.h>
#include <gtest/gtest.h>


#include <functional>
#include <ostream>
#include <string>
#include <thread>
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

class ImageLibraryBounds : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override
    {
        ImageLibrary::start("");
        SyslogRecorder::clear();
    }
};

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
TEST(ImageLibraryLimits, ImagesHeldBeyondTheLibrarysMemoryFailRatherThanMoveToDisk)
{
    ImageLibrary::start("");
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

TEST(ImageLibraryThreads, ADecodeOnAThreadOfItsOwnStartsNoThreadOfTheLibrary)
{
    ImageLibrary::start("");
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
