#ifndef TOOLS_OXLR_FIXTURE_OVERSIZEDIMAGE_H
#define TOOLS_OXLR_FIXTURE_OVERSIZEDIMAGE_H

#include <cstdint>
#include <string>

namespace oxlr {
namespace fixture {

// Small files of enormous images, as a hostile document would carry them.
// Neither is ever held as pixels while it is written.
class OversizedImage {
public:
    // A well-formed PNG of one bit per pixel, every pixel black: a few hundred
    // bytes per million pixels, since its rows compress to almost nothing.
    static std::string png(uint32_t width, uint32_t height);
    // A complete baseline JPEG of width x height pixels of mid grey: two bits
    // per 8 x 8 block, some 140 KB for 6000 x 6000, so that only a bound on
    // the size keeps a decoder from decoding all of it.
    static std::string jpeg(uint16_t width, uint16_t height);
};

} // namespace fixture
} // namespace oxlr

#endif
