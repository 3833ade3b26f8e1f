#ifndef OXENGINE_MATH_POWEROFTWO_H
#define OXENGINE_MATH_POWEROFTWO_H

#include <cstdint>

namespace oxengine {
namespace math {

// 0 is not a power of two.
bool isPowerOfTwo(uint32_t v);
// Index of the highest set bit; 0 for 0.
unsigned floorLog2(uint32_t v);
// The smallest power of two not below v. Wraps to 0 for 0 and for anything
// above 2^31, which has no 32-bit answer.
uint32_t nextPowerOfTwo(uint32_t v);

} // namespace math
} // namespace oxengine

#endif
