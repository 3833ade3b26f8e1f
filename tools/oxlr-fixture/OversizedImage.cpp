#include "tools/oxlr-fixture/OversizedImage.h"

#include "tools/oxlr-fixture/ImageFactory.h"

#include <Magick++.h>

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace oxlr {
namespace fixture {

namespace {

void appendBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void appendChunk(std::string& out, const char* type, const std::string& data)
{
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    appendBigEndian(out, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// Row after row of zeros (filter type 0, then the samples), compressed as it
// goes so that the rows are never all in memory.
std::string compressedBlackRows(uint32_t width, uint32_t height)
{
    const std::vector<Bytef> row(1 + (static_cast<size_t>(width) + 7) / 8, 0);
    std::vector<Bytef> buffer(64 * 1024);
    std::string out;
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string OversizedImage::png(uint32_t width, uint32_t height)
{
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Bit depth 1, greyscale, deflate, adaptive filtering, no interlace.
    header += std::string("\x01\x00\x00\x00\x00", 5);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", compressedBlackRows(width, height));
    appendChunk(out, "IEND", "");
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
