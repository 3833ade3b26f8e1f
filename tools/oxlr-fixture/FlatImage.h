#ifndef TOOLS_OXLR_FIXTURE_FLATIMAGE_H
#define TOOLS_OXLR_FIXTURE_FLATIMAGE_H

#include <cstdint>
#include <string>

namespace oxlr {
namespace fixture {

// PNG files of one colour, written row by row through libpng so that no image
// is ever held whole: a 4096 x 4096 image takes a few kilobytes and a few
// milliseconds. A screenshot of one tells at once which image is drawn where.
class FlatImage {
public:
    struct Colour {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;

        uint32_t rgb() const { return (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue; }
        bool operator==(const Colour& other) const { return rgb() == other.rgb(); }
    };

    // 8 bits per sample, RGB: what a scanner's tiles are.
    static std::string rgbPng(uint32_t width, uint32_t height, Colour colour);
    // One bit per pixel through a palette of one colour: the smallest file a
    // large image of one colour can be.
    static std::string palettePng(uint32_t width, uint32_t height, Colour colour);
};

} // namespace fixture
} // namespace oxlr

#endif
