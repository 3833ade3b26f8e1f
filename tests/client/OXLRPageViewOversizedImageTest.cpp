// A document is untrusted input: a small file inside it may claim an image of
// billions of pixels. Such an image is refused like one that does not decode,
// and the rest of the page loads.

#include "client/OXLRPageView.h"

#include "client/OXLRMemoryMapped.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "tests/oxengine/renderer/SceneTestSupport.h"
#include "tools/oxlr-fixture/OversizedImage.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include "PeakMemory.h"
#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

using oxlr::fixture::OversizedImage;
using oxlr::fixture::SampleDocument;
using oxtest::SyslogRecorder;

namespace {

// Far below the gigabytes such an image takes when decoded, well above what
// loading the rest of the page costs.
const uint64_t kSmallPeakGrowth = 128ull * 1024 * 1024;

struct OversizedCase {
    const char* name;
    SampleDocument::Part part;
    std::function<std::string()> bytes;
    const char* error; // what the page view logs for the image it could not load
};

void PrintTo(const OversizedCase& oversized, std::ostream* out)
{
    *out << oversized.name;
}

// One page of 512 x 512 units in tiles of 128 pixels, one zoom level: 16
// tiles, one photo and the thumbnail, each uploaded once when all is well.
SampleDocument::Options pageOptions()
{
    SampleDocument::Options options;
    options.pages = 1;
    options.zoomLevels = 1;
    options.tileSize = 128;
    options.pageWidth = 512;
    options.pageHeight = 512;
    options.photosPerPage = 1;
    return options;
}

class OXLRPageViewOversizedImage : public ::testing::TestWithParam<OversizedCase> {
protected:
    OXLRPageViewOversizedImage()
        : scene(320, 480)
    {
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/pageview-oversized-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
    }

    void TearDown() override
    {
        if (view)
            view->stop();
        std::system(("rm -rf '" + m_directory + "'").c_str());
    }

    void showPage(const oxlr::fixture::DocumentBuilder& builder)
    {
        const std::string path = m_directory + "/document.oxlr";
        std::ofstream(path, std::ios::binary) << builder.build();
        document = boost::make_shared<OXLRMemoryMapped>(
            boost::make_shared<oxengine::core::MemoryMappedFile>(path, "r"), true);
        SyslogRecorder::clear();
        view = boost::make_shared<OXLRPageView>(scene.renderer.get(), document, 0, Eigen::Vector3f(320, 480, 0), 1);
        scene.root->addNode(view);
    }

    // Frames until the given number of textures was uploaded, then a few more
    // for any that should not come; answers the count.
    size_t renderUntilUploads(size_t expected)
    {
        size_t uploads = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int framesAfter = 0;
        while (framesAfter < 10 && std::chrono::steady_clock::now() < deadline) {
            oxplatform::GLESRecorder::clear();
            scene.renderer->onRender();
            uploads += oxplatform::GLESRecorder::callsNamed("glTexImage2D").size();
            if (uploads >= expected)
                ++framesAfter;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return uploads;
    }

    oxtest::Scene scene;
    boost::shared_ptr<OXLRMemoryMapped> document;
    boost::shared_ptr<OXLRPageView> view;

private:
    std::string m_directory;
};

TEST_P(OXLRPageViewOversizedImage, IsRefusedWithItsErrorWhileTheRestOfThePageLoadsInLittleMemory)
{
    const oxlr::fixture::DocumentBuilder builder =
        SampleDocument::withImageReplaced(pageOptions(), GetParam().part, GetParam().bytes());
    ASSERT_TRUE(oxtest::resetPeakResidentBytes());
    const uint64_t before = oxtest::peakResidentBytes();

    showPage(builder);
    // The tiles, the photo and the thumbnail but the one refused.
    EXPECT_EQ(renderUntilUploads(17), 17u);

    EXPECT_LT(oxtest::peakResidentBytes() - before, kSmallPeakGrowth);
    EXPECT_GE(SyslogRecorder::count("Unable to load memory image"), 1u);
    EXPECT_GE(SyslogRecorder::count(GetParam().error), 1u);
}

const char* const kTileError = "Unable to load tile at pos 1.000000, 0.000000";
const char* const kPhotoError = "Unable to load memory image for photo at index 0";
// A preview is handed to the loader even undecoded, and its empty image
// cannot be stretched to a texture.
const char* const kThumbnailError = "Exception starting image decompression task";

std::string png()
{
    return OversizedImage::png(20000, 20000);
}

std::string jpeg()
{
    return OversizedImage::jpeg(60000, 60000);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, OXLRPageViewOversizedImage,
    ::testing::Values(OversizedCase{"TilePng", SampleDocument::Part::Tile, png, kTileError},
                      OversizedCase{"TileJpeg", SampleDocument::Part::Tile, jpeg, kTileError},
                      OversizedCase{"PhotoPng", SampleDocument::Part::Photo, png, kPhotoError},
                      OversizedCase{"PhotoJpeg", SampleDocument::Part::Photo, jpeg, kPhotoError},
                      OversizedCase{"ThumbnailPng", SampleDocument::Part::Thumbnail, png, kThumbnailError},
                      OversizedCase{"ThumbnailJpeg", SampleDocument::Part::Thumbnail, jpeg, kThumbnailError}),
    [](const ::testing::TestParamInfo<OversizedCase>& info) { return info.param.name; });

} // namespace
