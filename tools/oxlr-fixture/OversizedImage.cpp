#include "tools/oxlr-fixture/OversizedImage.h"
#include "tools/oxlr-fixture/PngStringOutput.h"

#include <png.h>

#include <stdexcept>
#include <vector>

namespace oxlr {
namespace fixture {

namespace {

std::string bigEndian16(uint16_t value)
{
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
}

// A marker segment: the marker, then a 16-bit length that counts itself.
void appendSegment(std::string& out, unsigned char marker, const std::string& body)
{
    out.push_back(static_cast<char>(0xff));
    out.push_back(static_cast<char>(marker));
    out += bigEndian16(static_cast<uint16_t>(body.size() + 2));
    out += body;
}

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
    png_set_write_fn(png, &out, PngStringOutput::append, PngStringOutput::flush);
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

// A baseline JPEG of one grey channel, written marker by marker. Mid grey
// makes every block's coefficients zero, and Huffman tables that each hold one
// code of one bit, "0", make every block two zero bits: a difference of 0 from
// the block before and the end of the block.
std::string OversizedImage::jpeg(uint16_t width, uint16_t height)
{
    std::string out("\xff\xd8", 2);
    // Quantisation table 0: all ones.
    appendSegment(out, 0xdb, std::string(1, '\0') + std::string(64, '\x01'));
    // Start of frame: 8 bits, height, width, one component (id 1, 1 x 1, table 0).
    appendSegment(out, 0xc0,
                  std::string(1, 8) + bigEndian16(height) + bigEndian16(width) + std::string("\x01\x01\x11\x00", 4));
    // Huffman tables: DC 0 and AC 0, one code of length 1 each, for the
    // symbol 0 (a difference of 0; the end of the block).
    const std::string oneCode = std::string(1, 1) + std::string(15, '\0') + std::string(1, '\0');
    appendSegment(out, 0xc4, std::string(1, '\x00') + oneCode);
    appendSegment(out, 0xc4, std::string(1, '\x10') + oneCode);
    // Start of scan: component 1 with tables 0, the whole spectrum.
    appendSegment(out, 0xda, std::string("\x01\x01\x00\x00\x3f\x00", 6));
    const uint64_t blocks = ((static_cast<uint64_t>(width) + 7) / 8) * ((static_cast<uint64_t>(height) + 7) / 8);
    const uint64_t bits = 2 * blocks;
    out.append(static_cast<size_t>(bits / 8), '\0');
    // The last byte is filled up with ones.
    if (bits % 8 != 0)
        out.push_back(static_cast<char>(0xff >> (bits % 8)));
    out.append("\xff\xd9", 2);
    return out;
}

} // namespace fixture
} // namespace oxlr
