#include "tools/oxlr-fixture/OversizedImage.h"

#include "tools/oxlr-fixture/ImageFactory.h"

#include <Magick++.h>

#include <png.h>

#include <stdexcept>
#include <vector>

namespace oxlr {
namespace fixture {

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

} // namespace

// One bit per pixel, greyscale, written row after row so that the rows are
// never all in memory.
std::string OversizedImage::png(uint32_t width, uint32_t height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng could not start a PNG");
    }
    std::string out;
    const std::vector<png_byte> row((static_cast<size_t>(width) + 7) / 8, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the PNG");
    }
    png_set_write_fn(png, &out, appendToString, flushNothing);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string OversizedImage::jpeg(uint16_t width, uint16_t height)
{
    const ImageFactory startsTheLibrary;
    Magick::Image small(Magick::Geometry(16, 16), Magick::Color("red"));
    small.magick("JPEG");
    Magick::Blob blob;
    small.write(&blob);
    std::string bytes(static_cast<const char*>(blob.data()), blob.length());
    // Markers after the start of image: 0xFF, the marker, a 16-bit length
    // that counts itself. A start of frame holds the precision, then the
    // height and the width.
    size_t at = 2;
    while (at + 9 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xff) {
        const unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
        const size_t length = (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
        if (marker >= 0xc0 && marker <= 0xc2) {
            bytes[at + 5] = static_cast<char>(height >> 8);
            bytes[at + 6] = static_cast<char>(height & 0xff);
            bytes[at + 7] = static_cast<char>(width >> 8);
            bytes[at + 8] = static_cast<char>(width & 0xff);
            return bytes;
        }
        at += 2 + length;
    }
    throw std::runtime_error("no frame header in the JPEG written");
}

} // namespace fixture
} // namespace oxlr
