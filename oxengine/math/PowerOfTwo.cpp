#include "oxengine/math/PowerOfTwo.h"

namespace oxengine {
namespace math {

namespace {

// Every bit below the highest set bit set as well.
uint32_t smearHighestBit(uint32_t v)
{
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v;
}

} // namespace

bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

unsigned floorLog2(uint32_t v)
{
    // De Bruijn-like multiply-and-look-up: the product's top five bits are
    // distinct for each smeared value, so a table turns them into the index.
    static const unsigned kHighestBit[32] = {0,  9,  1,  10, 13, 21, 2,  29, 11, 14, 16, 18, 22, 25, 3, 30,
                                             8,  12, 20, 28, 15, 17, 24, 7,  19, 27, 23, 6,  26, 5,  4, 31};
    return kHighestBit[static_cast<uint32_t>(smearHighestBit(v) * 0x07C4ACDDu) >> 27];
}

uint32_t nextPowerOfTwo(uint32_t v) { return smearHighestBit(v - 1) + 1; }

} // namespace math
} // namespace oxengine
