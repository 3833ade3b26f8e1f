// Whatever colour model, sample depth or palette an image of a document is
// stored with, its texture holds the same 8-bit RGBA samples as the picture
// it was made from: CMYK print photos included.

#include "oxengine/renderer/TextureLoader.h"

#include "oxengine/core/CommonProperties.h"
#include "oxengine/core/ImageLibrary.h"
#include "oxengine/core/MemoryImage.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/util/LockTimeout.h"
#include "platform/gles-recorder/GLESRecorder.h"

#include <Magick++.h>
#include <boost/make_shared.hpp>
#include <png.h>
#include <boost/thread/locks.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using oxengine::core::CommonProperties;
using oxengine::core::ImageLibrary;
using oxengine::core::MemoryImage;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureLoader;
using oxplatform::GLESRecorder;

namespace {

typedef std::vector<unsigned char> Samples;

const unsigned kSide = 64;
const unsigned kBlock = 16;

// One colour per 16 x 16 block, so that lossy encodings keep each block's
// colour almost exactly: primaries, black, white, greys, a sky and a skin.
const unsigned char kColours[16][3] = {
    {255, 0, 0},    {0, 255, 0},     {0, 0, 255},     {0, 0, 0},      {255, 255, 255}, {47, 148, 237},
    {128, 128, 128}, {64, 64, 64},   {200, 160, 120}, {255, 255, 0},  {0, 255, 255},  {255, 0, 255},
    {30, 60, 90},   {240, 220, 200}, {100, 20, 40},   {10, 200, 100},
};

// The picture as RGBA samples, top row first; alpha only when asked for.
Samples picture(bool translucent)
{
    Samples rgba;
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x) {
            const unsigned block = (y / kBlock) * (kSide / kBlock) + x / kBlock;
            rgba.insert(rgba.end(), kColours[block], kColours[block] + 3);
            rgba.push_back(translucent ? static_cast<unsigned char>(255 - block * 16) : 255);
        }
    return rgba;
}

// The samples' grey version, as the library's luma weighs the primaries.
Samples greyOf(Samples rgba)
{
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const double luma = 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2];
        const unsigned char grey = static_cast<unsigned char>(luma + 0.5);
        std::fill(rgba.begin() + i, rgba.begin() + i + 3, grey);
    }
    return rgba;
}

Samples greyPicture()
{
    return greyOf(picture(false));
}

// The picture's own CMYK samples: black takes what the three inks share, and
// each ink what is left of its colour, so that (1 - ink)(1 - black) gives the
// colour back. The library's own conversion to CMYK leaves black in the inks.
// With alpha, it follows the inks as the picture's own.
Samples cmykSamples(bool translucent = false)
{
    const Samples rgba = picture(translucent);
    Samples cmyk;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int black = 255 - std::max({rgba[i], rgba[i + 1], rgba[i + 2]});
        for (int c = 0; c < 3; ++c) {
            const int ink = black == 255 ? 0 : (255 * (255 - rgba[i + c] - black) + (255 - black) / 2) / (255 - black);
            cmyk.push_back(static_cast<unsigned char>(ink));
        }
        cmyk.push_back(static_cast<unsigned char>(black));
        if (translucent)
            cmyk.push_back(rgba[i + 3]);
    }
    return cmyk;
}

Magick::Image imageOf(const Samples& samples, const char* map)
{
    ImageLibrary::start("");
    return Magick::Image(kSide, kSide, map, Magick::CharPixel, samples.data());
}

// Built from the map, black and alpha would both land in the one channel
// that the library keeps black in; its reader of raw CMYKA samples keeps the
// alpha apart.
Magick::Image cmykaImage(const Samples& samples)
{
    ImageLibrary::start("");
    Magick::Image image;
    image.size(Magick::Geometry(kSide, kSide));
    image.depth(8);
    image.magick("CMYKA");
    image.read(Magick::Blob(samples.data(), samples.size()));
    return image;
}

std::string encode(Magick::Image image, const char* format, const std::function<void(Magick::Image&)>& setUp)
{
    image.magick(format);
    // The best quality also keeps the colour at full resolution.
    if (std::string(format) == "JPEG")
        image.quality(100);
    setUp(image);
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

void appendToString(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// The translucent picture as a palette of its sixteen colours, each entry
// with its own alpha in the transparency chunk. Written with libpng: the
// library writes such a picture as RGBA samples, and its 8-bit palette
// format as one it cannot read back.
std::string paletteWithTransparencyPng()
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string out;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the palette PNG";
        return out;
    }
    png_set_write_fn(png, &out, appendToString, flushNothing);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const Samples rgba = picture(true);
    std::vector<png_color> palette(16);
    std::vector<png_byte> alpha(16);
    std::vector<png_byte> indices(kSide * kSide);
    for (unsigned pixel = 0; pixel < kSide * kSide; ++pixel) {
        const unsigned block = ((pixel / kSide) / kBlock) * (kSide / kBlock) + (pixel % kSide) / kBlock;
        palette[block] = png_color{rgba[4 * pixel], rgba[4 * pixel + 1], rgba[4 * pixel + 2]};
        alpha[block] = rgba[4 * pixel + 3];
        indices[pixel] = static_cast<png_byte>(block);
    }
    png_set_PLTE(png, info, palette.data(), 16);
    png_set_tRNS(png, info, alpha.data(), 16, nullptr);
    png_write_info(png, info);
    for (unsigned y = 0; y < kSide; ++y)
        png_write_row(png, &indices[y * kSide]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void asIs(Magick::Image&) {}

void sixteenBits(Magick::Image& image)
{
    image.depth(16);
}

struct Encoding {
    const char* name;
    std::function<std::string()> bytes;
    std::function<Samples()> expected;
    int tolerance; // per sample, for what a lossy encoding may change
    // Documents carry only JPEG and PNG, which reach the loader as a page
    // view decodes them; the loader converts any image it is given, such as
    // CMYK with 16-bit inks or alpha, which only other formats hold.
    bool documentFormat = true;
};

void PrintTo(const Encoding& encoding, std::ostream* out)
{
    *out << encoding.name;
}

// Writes or removes the processor count as the shell's start-up would.
void configureProcessors(const char* value)
{
    CommonProperties* properties = CommonProperties::getInstance();
    boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), oxengine::util::lockDeadline());
    ASSERT_TRUE(lock.owns_lock());
    if (value)
        properties->put(CommonProperties::kNumConfProcessorsKey, std::string(value));
    else if (boost::optional<boost::property_tree::ptree&> system = properties->get_child_optional("system"))
        system->erase("num_conf_processors");
}

class TextureLoaderColour : public ::testing::TestWithParam<Encoding> {
protected:
    void SetUp() override
    {
        ImageLibrary::start("");
        GLESRecorder::clear();
        configureProcessors("1");
    }
    void TearDown() override { configureProcessors(nullptr); }

    // Decodes the bytes as a page view does (or, in a format that documents
    // may not carry, as the library reads any image), loads them and drives frames
    // until the texture is uploaded; answers the samples uploaded.
    static Samples uploaded(const std::string& bytes, bool documentFormat)
    {
        const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
        loader->init();
        boost::shared_ptr<Texture> texture;
        if (documentFormat) {
            const MemoryImage image(bytes.data(), static_cast<int32_t>(bytes.size()));
            EXPECT_TRUE(image.isValid());
            texture = loader->load(image.image());
        } else {
            texture = loader->load(Magick::Image(Magick::Blob(bytes.data(), bytes.size())));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!texture->isLoaded() && std::chrono::steady_clock::now() < deadline) {
            loader->onTextureLoad();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loader->stopWorkers();
        const std::vector<oxplatform::GLESCall> uploads = GLESRecorder::callsNamed("glTexImage2D");
        return uploads.empty() ? Samples() : uploads.back().bytes;
    }
};

TEST_P(TextureLoaderColour, UploadsThePicturesOwnRgbaSamples)
{
    const Samples expected = GetParam().expected();
    const Samples actual = uploaded(GetParam().bytes(), GetParam().documentFormat);

    ASSERT_EQ(actual.size(), expected.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        const int difference = std::abs(static_cast<int>(actual[i]) - static_cast<int>(expected[i]));
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, GetParam().tolerance)
        << "pixel " << worstAt / 4 << ", sample " << worstAt % 4 << ": " << int(actual[worstAt]) << " for "
        << int(expected[worstAt]);
}

const int kLossless = 0;
// Inks of 8 bits cannot hold every colour exactly.
const int kInkRounding = 1;
const int kLossy = 3;

Samples opaque()
{
    return picture(false);
}

// Without an alpha channel.
std::string rgb(const char* format, const std::function<void(Magick::Image&)>& setUp)
{
    Magick::Image image = imageOf(opaque(), "RGBA");
    image.matte(false);
    return encode(image, format, setUp);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, TextureLoaderColour,
    ::testing::Values(
        Encoding{"RgbPng", [] { return rgb("PNG", asIs); }, opaque, kLossless},
        Encoding{"RgbaPng", [] { return encode(imageOf(picture(true), "RGBA"), "PNG", asIs); },
                 [] { return picture(true); }, kLossless},
        Encoding{"PalettePng",
                 [] { return rgb("PNG", [](Magick::Image& image) { image.type(Magick::PaletteType); }); }, opaque,
                 kLossless},
        // The library would write 8 bits where they keep every sample, unless
        // told the format of 16-bit samples, which its PNG coder registers
        // when it is first looked up.
        Encoding{"SixteenBitPng",
                 [] {
                     const Magick::CoderInfo png("PNG");
                     return rgb("PNG48", asIs);
                 },
                 opaque, kLossless},
        Encoding{"GreyPng", [] { return encode(imageOf(greyPicture(), "RGBA"), "PNG", [](Magick::Image& image) {
                                      image.type(Magick::GrayscaleType);
                                  }); },
                 greyPicture, kLossless},
        Encoding{"BaselineJpeg", [] { return rgb("JPEG", asIs); }, opaque, kLossy},
        Encoding{"ProgressiveJpeg",
                 [] { return rgb("JPEG", [](Magick::Image& image) { image.interlaceType(Magick::LineInterlace); }); },
                 opaque, kLossy},
        Encoding{"GreyJpeg", [] { return encode(imageOf(greyPicture(), "RGBA"), "JPEG", [](Magick::Image& image) {
                                       image.type(Magick::GrayscaleType);
                                   }); },
                 greyPicture, kLossy},
        Encoding{"CmykJpeg", [] { return encode(imageOf(cmykSamples(), "CMYK"), "JPEG", asIs); }, opaque, kLossy},
        Encoding{"CmykTiff", [] { return encode(imageOf(cmykSamples(), "CMYK"), "TIFF", asIs); }, opaque,
                 kInkRounding, false},
        // Inks of 8 bits widened to 16 keep their values exactly.
        Encoding{"SixteenBitCmykTiff",
                 [] { return encode(imageOf(cmykSamples(), "CMYK"), "TIFF", sixteenBits); }, opaque,
                 kInkRounding, false},
        Encoding{"CmykAlphaTiff",
                 [] {
                     return encode(cmykaImage(cmykSamples(true)), "TIFF", [](Magick::Image& image) {
                         image.defineValue("tiff", "alpha", "unassociated");
                     });
                 },
                 [] { return picture(true); }, kInkRounding, false},
        Encoding{"GreyAlphaPng",
                 [] { return encode(imageOf(greyOf(picture(true)), "RGBA"), "PNG", [](Magick::Image& image) {
                     image.type(Magick::GrayscaleMatteType);
                 }); },
                 [] { return greyOf(picture(true)); }, kLossless},
        Encoding{"PaletteAlphaPng", paletteWithTransparencyPng, [] { return picture(true); }, kLossless}),
    [](const ::testing::TestParamInfo<Encoding>& info) { return info.param.name; });

} // namespace
