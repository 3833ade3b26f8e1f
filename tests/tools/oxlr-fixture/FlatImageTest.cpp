/*
 * Checks the fixture's FlatImage encoders. Each parameterised case encodes a single-colour PNG,
 * decodes it through PngProbe and compares its size and the colour at nine points; a separate test
 * checks that a 4096×4096 palette image stays under 8 KiB while its header still states the full
 * size. The ImageFactory member is built before each parameterised test.
 */
#include "tools/oxlr-fixture/FlatImage.h"
#include "tools/oxlr-fixture/ImageFactory.h"

#include "PngProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace oxtest {
namespace {

using oxlr::fixture::FlatImage;

struct FlatCase {
    const char* name;
    std::function<std::string(uint32_t, uint32_t, FlatImage::Colour)> encode;
    uint32_t width;
    uint32_t height;
    FlatImage::Colour colour;
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const FlatCase& flat, std::ostream* out)
{
    *out << flat.name;
}

class FlatImageEncoding : public ::testing::TestWithParam<FlatCase> {
protected:
    // Starts GraphicsMagick as the fixture does.
    oxlr::fixture::ImageFactory library;
};

TEST_P(FlatImageEncoding, DecodesToTheSizeAndColourAskedForInEveryCorner)
{
    const FlatCase& flat = GetParam();
    Magick::Image image = PngProbe::decode(flat.encode(flat.width, flat.height, flat.colour));

    ASSERT_EQ(image.columns(), flat.width);
    ASSERT_EQ(image.rows(), flat.height);
    // Left edge, middle and right edge each way: 13×5 probes x at 0, 6 and 12 and y at 0, 2 and 4,
    // while for 1×1 all nine points are the same pixel.
    for (unsigned x : {0u, flat.width / 2, flat.width - 1})
        for (unsigned y : {0u, flat.height / 2, flat.height - 1})
            EXPECT_EQ(PngProbe::rgbAt(image, x, y), flat.colour.rgb()) << x << ", " << y;
}

// The last argument names each instance after its case, so those names must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Images, FlatImageEncoding,
    ::testing::Values(FlatCase{"RgbPixel", FlatImage::rgbPng, 1, 1, {40, 90, 200}},
                      FlatCase{"RgbEdgeTile", FlatImage::rgbPng, 176, 256, {16, 240, 112}},
                      FlatCase{"RgbMagenta", FlatImage::rgbPng, 96, 135, {255, 0, 255}},
                      FlatCase{"PaletteTile", FlatImage::palettePng, 256, 97, {200, 150, 40}},
                      FlatCase{"PaletteOddWidth", FlatImage::palettePng, 13, 5, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<FlatCase>& info) { return info.param.name; });

// The hostile documents' point: an image of 16 million pixels in a few
// kilobytes, which a reader must not take at its word.
TEST(FlatImageSize, ALargePaletteImageIsAFewKilobytesAndClaimsItsFullSize)
{
    const std::string bytes = FlatImage::palettePng(4096, 4096, {40, 90, 200});

    EXPECT_LT(bytes.size(), 8u * 1024);
    uint32_t width = 0;
    uint32_t height = 0;
    // Only the header is read here; the image itself is never decoded.
    ASSERT_TRUE(PngProbe::headerSize(bytes, width, height));
    EXPECT_EQ(width, 4096u);
    EXPECT_EQ(height, 4096u);
}

} // namespace
} // namespace oxtest
