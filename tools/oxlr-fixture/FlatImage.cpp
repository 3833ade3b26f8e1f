/*
 * Encodes one-colour PNGs with libpng into a std::string. The caller builds a single row, and
 * encode() sets the header and palette, then writes that row height times through
 * PngStringOutput's callbacks. A libpng error longjmps back to a setjmp that turns it into an
 * exception. encode() destroys the libpng structures before rethrowing.
 */
#include "tools/oxlr-fixture/FlatImage.h"
#include "tools/oxlr-fixture/PngStringOutput.h"

#include <png.h>

#include <stdexcept>
#include <vector>

namespace oxlr {
namespace fixture {

namespace {

// Every row is the same; libpng's setjmp error path lives here alone, with
// nothing on this frame that needs destroying.
void writeRows(png_structp png, png_infop info, std::string& out, const std::vector<png_byte>& row, uint32_t height)
{
    // A longjmp from any png_write call below returns here with a nonzero value and throws.
    if (setjmp(png_jmpbuf(png)))
        throw std::runtime_error("libpng could not write the PNG");
    png_set_write_fn(png, &out, PngStringOutput::append, PngStringOutput::flush);
    // Maximum zlib compression; a flat image costs little time and shrinks to a few kilobytes.
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
}

std::string encode(uint32_t width, uint32_t height, int bitDepth, int colourType, const std::vector<png_byte>& row,
                   const png_color* palette)
{
    // If png could not be made, info stays null too, so both failures take the one branch below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng could not start a PNG");
    }
    std::string out;
    try {
        // Catches libpng errors from png_set_IHDR and png_set_PLTE.
        if (setjmp(png_jmpbuf(png)))
            throw std::runtime_error("libpng refused the PNG's header");
        png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (palette != nullptr)
            png_set_PLTE(png, info, palette, 1);
        writeRows(png, info, out, row, height);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

std::string FlatImage::rgbPng(uint32_t width, uint32_t height, Colour colour)
{
    // Three bytes a pixel, red then green then blue, as PNG_COLOR_TYPE_RGB at depth 8 expects.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    for (size_t x = 0; x < width; ++x) {
        row[3 * x] = colour.red;
        row[3 * x + 1] = colour.green;
        row[3 * x + 2] = colour.blue;
    }
    return encode(width, height, 8, PNG_COLOR_TYPE_RGB, row, nullptr);
}

std::string FlatImage::palettePng(uint32_t width, uint32_t height, Colour colour)
{
    const png_color entry = {colour.red, colour.green, colour.blue};
    // One bit a pixel, rounded up to whole bytes: width 100 needs (100 + 7) / 8 = 13 zero bytes,
    // all pixels palette entry 0.
    const std::vector<png_byte> row((static_cast<size_t>(width) + 7) / 8, 0);
    return encode(width, height, 1, PNG_COLOR_TYPE_PALETTE, row, &entry);
}

} // namespace fixture
} // namespace oxlr
