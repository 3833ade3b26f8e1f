#ifndef TOOLS_OXLR_FIXTURE_OVERSIZEDIMAGE_H
#define TOOLS_OXLR_FIXTURE_OVERSIZEDIMAGE_H

#include <cstdint>
#include <string>

namespace oxlr {
namespace fixture {

// Small files that claim enormous images, as a hostile document would carry
// them. Neither is ever held as pixels while it is written.
class OversizedImage {
public:
    // A well-formed PNG of one bit per pixel, every pixel black: a few hundred
    // bytes per million pixels, since its rows compress to almost nothing.
    static std::string png(uint32_t width, uint32_t height);
    // A small JPEG whose frame header claims width x height (each below
    // 65536): a decoder that believes it sizes the whole image and fills
    // what the data lacks.
    static std::string jpeg(uint16_t width, uint16_t height);
};

} // namespace fixture
} // namespace oxlr

#endif
