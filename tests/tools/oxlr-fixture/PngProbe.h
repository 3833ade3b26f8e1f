#ifndef TESTS_TOOLS_OXLR_FIXTURE_PNGPROBE_H
#define TESTS_TOOLS_OXLR_FIXTURE_PNGPROBE_H

#include <Magick++.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace oxtest {

// What a test needs to know of an encoded image written by the fixture.
struct PngProbe {
    // The size a PNG's header claims, read without decoding its pixels:
    // signature (8 bytes), chunk length (4), "IHDR" (4), then width and
    // height, big-endian.
    static bool headerSize(const std::string& bytes, uint32_t& width, uint32_t& height)
    {
        if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
            return false;
        auto word = [&bytes](size_t at) {
            uint32_t value = 0;
            for (size_t i = 0; i < 4; ++i)
                value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
            return value;
        };
        width = word(16);
        height = word(20);
        return true;
    }

    // 0xRRGGBB of one decoded pixel, 8 bits a channel.
    static uint32_t rgbAt(Magick::Image& image, unsigned x, unsigned y)
    {
        const Magick::ColorRGB colour = image.pixelColor(x, y);
        auto channel = [](double value) { return static_cast<uint32_t>(std::lround(value * 255)); };
        return channel(colour.red()) << 16 | channel(colour.green()) << 8 | channel(colour.blue());
    }

    static Magick::Image decode(const std::string& bytes)
    {
        Magick::Image image;
        image.read(Magick::Blob(bytes.data(), bytes.size()));
        return image;
    }
};

} // namespace oxtest

#endif
